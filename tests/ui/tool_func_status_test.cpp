// The function tool column (select mode, zoom limits, rotate and flip commands, revert) and the
// status strip (fields, their places on resize, texts in a CJK language).
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "image/edits.h"
#include "tool_support.h"
#include "ui/tool_commands.h"
#include "ui/tool_func.h"
#include "ui/tool_status.h"

namespace {

// Builds the function column and the status strip side by side in one host frame; the base fixture
// resets all program state around each test.
class FuncStatusTest : public tooltest::ToolTest {
protected:
    void TearDown() override
    {
        // The host is destroyed and events are pumped before the base TearDown, so the windows are
        // gone before ResetAll clears the globals and links they use.
        if (host)
            host->Destroy();
        uitest::Pump(10);
        ToolTest::TearDown();
    }
    void Make()
    {
        host = new tooltest::HostFrame;
        host->SetSize(1120, 320);
        // The function column is 32 x 256 at the left and the status strip is 1100 x 21 at y 260,
        // both inside the 1120 x 320 host.
        func = new OrvikToolFunc(host);
        func->SetSize(0, 0, 32, 256);
        status = new OrvikToolStatus(host);
        status->SetSize(0, 260, 1100, 21);
        // As the main window links them: the zoom buttons reach the status strip.
        WindowLinks().showZoom = [this] { status->UpdateZoom(); };
        host->Show();
        uitest::Pump(20);
    }
    wxString Field(OrvikToolStatus::Field f) const { return status->GetField(f)->GetValue(); }
    tooltest::HostFrame* host = nullptr;
    OrvikToolFunc* func = nullptr;
    OrvikToolStatus* status = nullptr;
};

TEST_F(FuncStatusTest, ZoomStopsAtItsLimitsAndShowsInTheStatusStrip)
{
    Make();
    // Zoom starts at level 1, which is shown as 100%.
    EXPECT_EQ(Field(OrvikToolStatus::Zoom), "Zoom: 100%");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(uitest::ClickButton(func, OrvikToolFunc::ID_TF_ZoomIn));
    EXPECT_EQ(g_nZoomLevel, 3);
    EXPECT_EQ(Field(OrvikToolStatus::Zoom), "Zoom: 300%");
    // Zooming in goes from level 1 to 2 to 3, and the third click stays at 3, so only two
    // refreshes are sent.
    EXPECT_EQ(host->Count(ID_Req_ViewRefresh), 2);  // the third click changed nothing
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(uitest::ClickButton(func, OrvikToolFunc::ID_TF_ZoomOut));
    EXPECT_EQ(g_nZoomLevel, 1);
    EXPECT_EQ(Field(OrvikToolStatus::Zoom), "Zoom: 100%");
    // Zooming out goes from 3 to 2 to 1, and the third click stays at 1, which adds two refreshes
    // for a total of 4.
    EXPECT_EQ(host->Count(ID_Req_ViewRefresh), 4);
}

TEST_F(FuncStatusTest, SelectTogglesAndGeometryButtonsSendTheMenuCommands)
{
    Make();
    ASSERT_TRUE(uitest::ClickButton(func, OrvikToolFunc::ID_TF_Select));
    // ResetAll starts crop editing at 1, so the first click clears it and the second click sets it
    // again.
    EXPECT_EQ(g_bCropEditing, 0);
    ASSERT_TRUE(uitest::ClickButton(func, OrvikToolFunc::ID_TF_Select));
    EXPECT_EQ(g_bCropEditing, 1);
    for (int id : {OrvikToolFunc::ID_TF_RotateLeft, OrvikToolFunc::ID_TF_RotateRight,
                   OrvikToolFunc::ID_TF_FlipHorizontal, OrvikToolFunc::ID_TF_FlipVertical})
        ASSERT_TRUE(uitest::ClickButton(func, id));
    // The four geometry buttons reach the host as menu commands in the order they were clicked.
    EXPECT_EQ(host->commands, (std::vector<int>{1403, 1404, 1405, 1406}));
    EXPECT_TRUE(uitest::Screenshot(func, "screenshot_tool_func.png"));
}

TEST_F(FuncStatusTest, RevertUndoesEditsAndZoom)
{
    Make();
    // Without a frame, revert only asks for a redraw.
    ASSERT_TRUE(uitest::ClickButton(func, OrvikToolFunc::ID_TF_Revert));
    EXPECT_EQ(host->commands, std::vector<int>{ID_Req_ViewRefresh});

    // This writes the 40 x 30 preview picture with seed 3, and the frame below is built from it.
    WriteBasePicture(40, 30, 3);
    AddOrRenewFrame(0, 40, 30, 8);
    OrvikImage* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    // A copy is taken before the edit so the reverted bytes can be compared afterwards.
    const OrvikPicture before = frame->m_imgBase.Copy();
    frame->AddEdit(std::make_unique<OrvikImageModify_RotateL>());
    // Rotating left swaps the sides, so the width of 30 proves the edit was applied.
    ASSERT_EQ(frame->m_imgBase.GetWidth(), 30);
    ASSERT_TRUE(uitest::ClickButton(func, OrvikToolFunc::ID_TF_ZoomIn));
    // The commands list is cleared so that only the commands sent by revert are counted.
    host->commands.clear();

    ASSERT_TRUE(uitest::ClickButton(func, OrvikToolFunc::ID_TF_Revert));
    EXPECT_EQ(g_nZoomLevel, 1);
    EXPECT_TRUE(frame->m_lstEdits.empty());
    EXPECT_EQ(frame->m_imgBase.GetWidth(), 40);
    // The pictures are compared as 40 * 30 * 3 = 3600 RGB bytes.
    EXPECT_EQ(memcmp(frame->m_imgBase.GetData(), before.GetData(), 40 * 30 * 3), 0);
    EXPECT_EQ(Field(OrvikToolStatus::Zoom), "Zoom: 100%");
    EXPECT_EQ(host->Count(ID_Req_FrameSettingsReload), 1);
    EXPECT_EQ(host->Count(ID_Req_ViewRefresh), 1);
}

TEST_F(FuncStatusTest, StatusFieldsStartAtZeroAndKeepTheirPlaces)
{
    // The exposures are set before Make so the strip's first exposure text shows them, while every
    // other field starts at zero.
    g_nExposureR = 100;
    g_nExposureG = 101;
    g_nExposureB = 101;
    Make();
    EXPECT_EQ(Field(OrvikToolStatus::Color), "R:0 G:0 B:0");
    EXPECT_EQ(Field(OrvikToolStatus::Mouse), "X:0 Y:0");
    EXPECT_EQ(Field(OrvikToolStatus::Exposure), "Exposure R:100% G:101% B:101%");
    EXPECT_EQ(Field(OrvikToolStatus::Location), "Frame: 0");
    EXPECT_EQ(Field(OrvikToolStatus::Selection), "Selections: 0");

    // Each field is as wide as its widest text needs; the first three stand from the left edge and
    // the others keep their distances from the right edge while there is room (the selection field
    // ends at the right edge); a narrower strip puts them side by side. No field covers another.
    for (int width : {1400, 1000, 800, 700}) {
        status->SetSize(width, 21);
        uitest::Pump(10);
        // end holds the previous field's right edge; GetRight is x + width - 1, so r.x >= end + 2
        // leaves at least one empty pixel between fields.
        int end = 0;
        for (int f = 0; f < OrvikToolStatus::FieldCount; ++f) {
            wxTextCtrl* field = status->GetField(static_cast<OrvikToolStatus::Field>(f));
            const wxRect r = field->GetRect();
            EXPECT_GE(r.x, end + 2) << f << " at width " << width;
            EXPECT_GE(r.width, field->GetSizeFromTextSize(field->GetTextExtent(field->GetValue())).x) << f;
            end = r.GetRight();
        }
        // The colour field stays at x 34 at every width.
        EXPECT_EQ(status->GetField(OrvikToolStatus::Color)->GetPosition().x, 34);
        if (width >= status->NeededWidth()) {
            // At 1400 the selection field ends at pixel 1399.
            EXPECT_EQ(end, width - 1) << width;
        }
        if (width == 1400) {
            EXPECT_EQ(status->GetField(OrvikToolStatus::Mouse)->GetPosition().x, 236);
            EXPECT_EQ(status->GetField(OrvikToolStatus::Exposure)->GetSize().x, 250);
        }
    }

    // The updates other windows call.
    WriteBasePicture(40, 30, 5);
    // Frame index 4 is shown as "Frame: 5", and this one frame makes the selection count 1.
    AddOrRenewFrame(4, 40, 30, 8);
    status->UpdateLocation();
    status->UpdateSelection();
    status->UpdateColor(255, 128, 0);
    status->UpdateMouse(12, 34);
    // Only the green exposure changes, from 101 to 90.
    g_nExposureG = 90;
    status->UpdateExposure();
    EXPECT_EQ(Field(OrvikToolStatus::Location), "Frame: 5");
    EXPECT_EQ(Field(OrvikToolStatus::Selection), "Selections: 1");
    EXPECT_EQ(Field(OrvikToolStatus::Color), "R:255 G:128 B:0");
    EXPECT_EQ(Field(OrvikToolStatus::Mouse), "X:12 Y:34");
    EXPECT_EQ(Field(OrvikToolStatus::Exposure), "Exposure R:100% G:90% B:101%");
}

TEST_F(FuncStatusTest, StatusStripInCjkLanguages)
{
    // Each language has its screenshot name and the expected exposure, zoom and location texts.
    const struct {
        const char *language, *shot, *exposure, *zoom, *location;
    } cases[] = {
        {"Japanese", "screenshot_tool_status_ja.png", "露出: R:100% G:101% B:101%", "ズーム:200%", "コマ:3"},
        {"Simplified Chinese", "screenshot_tool_status_zh.png", "曝光: R:100% G:101% B:101%", "缩放:200%", "画面:3"},
    };
    g_nExposureR = 100;
    g_nExposureG = 101;
    g_nExposureB = 101;
    // The shared state is set once for both languages: zoom level 2 shows 200%, and frame index 2
    // shows as 3.
    g_nZoomLevel = 2;
    WriteBasePicture(40, 30, 7);
    AddOrRenewFrame(2, 40, 30, 8);
    for (const auto& c : cases) {
        tooltest::UseLanguage(c.language);
        // Make runs after the language switch so the new strip builds its texts in that language.
        Make();
        status->UpdateLocation();
        EXPECT_EQ(Field(OrvikToolStatus::Exposure), wxString::FromUTF8(c.exposure));
        EXPECT_EQ(Field(OrvikToolStatus::Zoom), wxString::FromUTF8(c.zoom));
        EXPECT_EQ(Field(OrvikToolStatus::Location), wxString::FromUTF8(c.location));
        EXPECT_TRUE(uitest::Screenshot(status, c.shot));
        // The host is cleared for each language so the next Make builds a fresh one and TearDown
        // does not destroy it a second time.
        host->Destroy();
        host = nullptr;
        uitest::Pump(10);
    }
}

}  // namespace
