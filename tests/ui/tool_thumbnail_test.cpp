// The thumbnail panel: filling from the frame list, six frames a page, paging, check boxes, the
// current frame by click and its settings, and the painting of the slots.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "tool_support.h"
#include "ui/thumbnail_panel.h"
#include "ui/tool_commands.h"

namespace {

class ThumbnailTest : public tooltest::ToolTest {
protected:
    void TearDown() override
    {
        if (host)
            host->Destroy();
        uitest::Pump(10);
        ToolTest::TearDown();
    }
    void Make()
    {
        host = new tooltest::HostFrame;
        host->Show();
        panel = new OrvikDialogThumbnailPanel(host);
        panel->Show();
        uitest::Pump(20);
    }
    // Frames at device frame indices 0 .. n-1, each from its own picture and with its own scan
    // resolution (100 + index) and speed mode (odd frames).
    void AddFrames(int n)
    {
        for (int i = 0; i < n; ++i) {
            WriteBasePicture(48, 36, 10 + i);
            g_nDPI = 100 + i;
            g_nSpeedMode = i % 2;
            panel->AddFrame(i, 48, 36, 8);
        }
    }
    // Check box labels of the page ("" for an empty slot) and their enabled state.
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> out;
        for (int s = 0; s < 6; ++s) {
            wxCheckBox* box = panel->GetCheckBox(s);
            out.push_back(box->IsEnabled() ? box->GetLabel().utf8_string() : "-" + box->GetLabel().utf8_string());
        }
        return out;
    }
    tooltest::HostFrame* host = nullptr;
    OrvikDialogThumbnailPanel* panel = nullptr;
};

TEST_F(ThumbnailTest, EmptyPanel)
{
    Make();
    EXPECT_EQ(panel->GetTotalField()->GetValue(), "0");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(panel->GetTitle(), "Thumbnails");
    EXPECT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_NextPage));
    EXPECT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_PreviousPage));
    EXPECT_EQ(g_nCurrentFrame, -1);
    EXPECT_TRUE(uitest::Screenshot(panel, "screenshot_thumbnail_empty.png"));
}

TEST_F(ThumbnailTest, SevenFramesTwoPages)
{
    Make();
    AddFrames(7);
    EXPECT_EQ(panel->GetTotalField()->GetValue(), "7");
    EXPECT_EQ(g_nCurrentFrame, 6);  // the last frame added is current
    EXPECT_EQ(Labels(), (std::vector<std::string>{"7", "-", "-", "-", "-", "-"}));

    g_nCurrentFrame = 3;
    panel->RefreshPanel();
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    ASSERT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_PreviousPage));
    EXPECT_EQ(g_nCurrentFrame, 0);
    ASSERT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_NextPage));
    EXPECT_EQ(g_nCurrentFrame, 6);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"7", "-", "-", "-", "-", "-"}));
    ASSERT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_NextPage));
    EXPECT_EQ(g_nCurrentFrame, 6);  // stays within the list

    // A frame reported again is renewed, not added.
    WriteBasePicture(48, 36, 99);
    panel->AddFrame(2, 48, 36, 8);
    EXPECT_EQ(g_lstFrames.size(), 7u);
    EXPECT_EQ(panel->GetTotalField()->GetValue(), "7");
}

TEST_F(ThumbnailTest, CheckBoxesMarkFramesForScanning)
{
    Make();
    AddFrames(8);
    g_nCurrentFrame = 0;
    panel->RefreshPanel();
    auto click = [&](int slot, bool value) {
        wxCheckBox* box = panel->GetCheckBox(slot);
        box->SetValue(value);
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(value);
        box->ProcessWindowEvent(e);
    };
    click(2, false);
    EXPECT_EQ(g_lstFrames[2]->m_bSelected, 0);
    EXPECT_EQ(g_lstFrames[1]->m_bSelected, 1);

    ASSERT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_ClearAll));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g_lstFrames[i]->m_bSelected, i < 6 ? 0 : 1) << i;  // only the page's frames
    for (int s = 0; s < 6; ++s)
        EXPECT_FALSE(panel->GetCheckBox(s)->GetValue());

    click(4, true);
    EXPECT_EQ(g_lstFrames[4]->m_bSelected, 1);

    // The boxes of the next page show the frames' flags.
    ASSERT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_NextPage));
    EXPECT_TRUE(panel->GetCheckBox(0)->GetValue());
    click(1, false);
    EXPECT_EQ(g_lstFrames[7]->m_bSelected, 0);
    ASSERT_TRUE(uitest::ClickButton(panel, OrvikDialogThumbnailPanel::ID_TP_TickAll));
    EXPECT_EQ(g_lstFrames[6]->m_bSelected, 1);
    EXPECT_EQ(g_lstFrames[7]->m_bSelected, 1);
    EXPECT_EQ(g_lstFrames[0]->m_bSelected, 0);
    EXPECT_FALSE(panel->GetCheckBox(2)->GetValue());  // empty slot
}

TEST_F(ThumbnailTest, ClickMakesFrameCurrentWithItsSettings)
{
    Make();
    AddFrames(5);
    host->commands.clear();
    const wxRect slot3 = OrvikDialogThumbnailPanel::SlotRect(3);
    panel->ClickAt(wxPoint(slot3.x + 30, slot3.y + 30));
    EXPECT_EQ(g_nCurrentFrame, 3);
    EXPECT_EQ(g_nDPI, 103);
    EXPECT_EQ(g_nSpeedMode, 1);
    EXPECT_EQ(g_nScanMode, 3);
    EXPECT_EQ(host->Count(ID_Req_FrameSettingsReload), 1);
    EXPECT_EQ(host->Count(ID_Req_ViewRefresh), 1);

    panel->ClickAt(wxPoint(OrvikDialogThumbnailPanel::SlotRect(2).x + 5, slot3.y + 5));
    EXPECT_EQ(g_nCurrentFrame, 2);
    EXPECT_EQ(g_nDPI, 102);
    EXPECT_EQ(g_nScanMode, 1);

    // Empty slots and the space between slots do nothing.
    panel->ClickAt(wxPoint(OrvikDialogThumbnailPanel::SlotRect(5).x + 5, slot3.y + 5));
    panel->ClickAt(wxPoint(slot3.x + 73, slot3.y + 5));
    EXPECT_EQ(g_nCurrentFrame, 2);
}

// The slots are painted: a red frame around the current frame, black around the others, grey
// inside empty slots, the thumbnail inside the others.
TEST_F(ThumbnailTest, PaintedSlots)
{
    Make();
    AddFrames(4);
    g_nCurrentFrame = 1;
    panel->RefreshPanel();
    uitest::Pump(50);
    ASSERT_TRUE(uitest::Screenshot(panel, "screenshot_thumbnail_panel.png"));
    wxImage shot("screenshot_thumbnail_panel.png", wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(shot.IsOk());
    auto pixel = [&](wxPoint p) { return std::vector<int>{shot.GetRed(p.x, p.y), shot.GetGreen(p.x, p.y), shot.GetBlue(p.x, p.y)}; };
    const wxRect current = OrvikDialogThumbnailPanel::SlotRect(1);
    const wxRect other = OrvikDialogThumbnailPanel::SlotRect(0);
    const wxRect empty = OrvikDialogThumbnailPanel::SlotRect(5);
    EXPECT_EQ(pixel(wxPoint(current.x + 20, current.y)), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(wxPoint(other.x + 20, other.y)), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(wxPoint(empty.x + 20, empty.y)), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(wxPoint(empty.x + 20, empty.y + 20)), (std::vector<int>{128, 128, 128}));
    // The thumbnail of frame 1 fills its slot one pixel inside the rectangle.
    const OrvikPicture& thumb = g_lstFrames[1]->m_pThumbnail->Picture();
    EXPECT_EQ(pixel(wxPoint(current.x + 1 + 35, current.y + 1 + 30)),
              (std::vector<int>{thumb.GetRed(35, 30), thumb.GetGreen(35, 30), thumb.GetBlue(35, 30)}));
}

TEST_F(ThumbnailTest, ClearFramesEmptiesEverything)
{
    Make();
    AddFrames(3);
    panel->ClearFrames();
    EXPECT_TRUE(g_lstFrames.empty());
    EXPECT_EQ(g_nCurrentFrame, -1);
    EXPECT_EQ(panel->GetTotalField()->GetValue(), "0");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"-", "-", "-", "-", "-", "-"}));
    EXPECT_FALSE(host->GetMenuBar()->IsEnabled(1500));

    // Its close box hides it; the main window keeps it.
    panel->Close();
    uitest::Pump(20);
    EXPECT_EQ(OrvikDialogThumbnailPanel::g_pMain, panel);
    EXPECT_FALSE(panel->IsShown());
}

// On model code 81 the main window's speed-mode rule decides the image adjustment controls when
// the first frame comes; the panel asks for it once instead of enabling them itself.
TEST_F(ThumbnailTest, Model81LeavesTheFirstFrameToTheSpeedModeRule)
{
    g_nModelCode = 81;
    Make();
    AddFrames(2);
    EXPECT_EQ(host->Count(ID_Req_SpeedModeRefresh), 1);
    EXPECT_FALSE(host->GetMenuBar()->IsEnabled(1500));
    // The frames' speed modes give model 81's scan modes: 3 when set, else 0.
    g_nCurrentFrame = 0;
    panel->RefreshPanel();
    EXPECT_EQ(g_nScanMode, 0);
    g_nCurrentFrame = 1;
    panel->RefreshPanel();
    EXPECT_EQ(g_nScanMode, 3);
}

}  // namespace
