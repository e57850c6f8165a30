// The active-frame settings window against the simulated scanner: resolutions, colour depth and
// speed mode written to the settings and the frame records (and to every frame), the custom
// resolution, the fast mode of model code 81, the exposure scale, the information lines in the
// three ruler units, loading a frame, and copying the current frame's geometry to the others.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <algorithm>
#include <filesystem>

#include "framedlg_fixture.h"
#include "image/edits.h"
#include "settings/settings.h"
#include "ui/dialog_active_frame.h"
#include "ui/tool_status.h"
#include "ui/tool_tables.h"

using namespace framedlg;

namespace {

class ActiveFrameTest : public DialogTest {
protected:
    void TearDown() override
    {
        FrameDialogLinks() = OrvikFrameDialogLinks();
        if (m_pWindow)
            m_pWindow->Destroy();
        m_pWindow = nullptr;
        DialogTest::TearDown();
    }
    OrvikDialogActiveFrameSetting* MakeWindow()
    {
        m_pWindow = new OrvikDialogActiveFrameSetting(MainWindow());
        m_pWindow->Show();
        uitest::Pump(20);
        return m_pWindow;
    }
    wxComboBox* Box(int id) { return Find<wxComboBox>(m_pWindow, id); }
    wxTextCtrl* Text(int id) { return Find<wxTextCtrl>(m_pWindow, id); }
    OrvikDialogActiveFrameSetting* m_pWindow = nullptr;
};

TEST_F(ActiveFrameTest, ResolutionDepthAndSpeedReachTheFrameAndApplyToAllCopiesThem)
{
    OpenDevice(77);  // resolutions 300, 600, 1200, 3600, 4800, 7200
    g_strSaveDir = "/home/user/Pictures/Quorin/";
    g_nDPI = g_nOutputDPI = 600;
    OrvikImage* current = AddFrame(60, 40, 100, 0, 0, 60, 40);
    OrvikImage* other = AddFrame(60, 40, 100, 0, 0, 60, 40);
    other->m_nScanDPI = other->m_nOutputDPI = 300;
    MakeWindow();
    EXPECT_EQ(m_pWindow->GetTitle(), "Frame settings");
    EXPECT_EQ(Box(ID_AFS_ScanDPI)->GetStringSelection(), "600");
    EXPECT_FALSE(Text(ID_AFS_ScanCustom)->IsShown());

    ChooseText(m_pWindow, ID_AFS_ScanDPI, "1200");
    EXPECT_EQ(g_nDPI, 1200);
    EXPECT_EQ(g_nOutputDPI, 1200);  // the output follows the scan resolution
    EXPECT_EQ(Box(ID_AFS_OutputDPI)->GetStringSelection(), "1200");
    EXPECT_EQ(current->m_nScanDPI, 1200);
    EXPECT_EQ(current->m_nOutputDPI, 1200);
    EXPECT_EQ(other->m_nScanDPI, 300);  // only the current frame so far

    ChooseText(m_pWindow, ID_AFS_OutputDPI, "300");
    EXPECT_EQ(g_nOutputDPI, 300);
    EXPECT_EQ(g_nDPI, 1200);
    EXPECT_EQ(current->m_nOutputDPI, 300);

    ChooseText(m_pWindow, ID_AFS_ColorDepth, "16 bit");
    EXPECT_EQ(g_nColorDepth, 1);
    EXPECT_EQ(current->m_nColorDepth, 1);

    ChooseText(m_pWindow, ID_AFS_SpeedMode, "High quality");
    EXPECT_EQ(g_nSpeedMode, 1);
    EXPECT_EQ(g_nScanMode, 3);
    EXPECT_EQ(current->m_nSpeedMode, 1);

    uitest::Pump(100);
    EXPECT_TRUE(uitest::Screenshot(m_pWindow, "screenshot_active_frame_large.png"));
    EXPECT_TRUE(uitest::ClickButton(m_pWindow, ID_AFS_ApplyToAll));
    for (const auto& frame : g_lstFrames) {
        EXPECT_EQ(frame->m_nScanDPI, 1200);
        EXPECT_EQ(frame->m_nOutputDPI, 300);
        EXPECT_EQ(frame->m_nColorDepth, 1);
        EXPECT_EQ(frame->m_nSpeedMode, 1);
    }

    // The toggle hides the lower panel and shrinks the window, and back.
    auto* toggle = Find<wxButton>(m_pWindow, ID_AFS_Toggle);
    EXPECT_EQ(toggle->GetLabel(), "Basic");
    EXPECT_TRUE(uitest::ClickButton(m_pWindow, ID_AFS_Toggle));
    EXPECT_FALSE(m_pWindow->IsAdvanced());
    EXPECT_EQ(toggle->GetLabel(), "Advanced");
    // The heights are fixed; the width is at least the fixed one, wider where a text needs it.
    EXPECT_EQ(m_pWindow->GetSize().y, OrvikDialogActiveFrameSetting::kSmallSize.y);
    EXPECT_GE(m_pWindow->GetSize().x, OrvikDialogActiveFrameSetting::kSmallSize.x);
    EXPECT_FALSE(Box(ID_AFS_OutputDPI)->IsShownOnScreen());
    uitest::Pump(100);
    EXPECT_TRUE(uitest::Screenshot(m_pWindow, "screenshot_active_frame_small.png"));
    EXPECT_TRUE(uitest::ClickButton(m_pWindow, ID_AFS_Toggle));
    EXPECT_EQ(m_pWindow->GetSize().y, OrvikDialogActiveFrameSetting::kLargeSize.y);
    EXPECT_GE(m_pWindow->GetSize().x, OrvikDialogActiveFrameSetting::kLargeSize.x);
    EXPECT_EQ(toggle->GetLabel(), "Basic");
}

TEST_F(ActiveFrameTest, CustomResolutionIsClampedToTheOpticalResolution)
{
    OpenDevice(77);  // optical 7200
    g_nDPI = g_nOutputDPI = 600;
    OrvikImage* frame = AddFrame(60, 40, 100, 0, 0, 60, 40);
    MakeWindow();
    const int custom = static_cast<int>(Box(ID_AFS_ScanDPI)->GetCount()) - 1;
    EXPECT_EQ(Box(ID_AFS_ScanDPI)->GetString(custom), "Custom");
    Choose(m_pWindow, ID_AFS_ScanDPI, custom);
    EXPECT_TRUE(Text(ID_AFS_ScanCustom)->IsShown());
    // Beside the custom field the box is at least 120 wide and shows its entries whole.
    EXPECT_GE(Box(ID_AFS_ScanDPI)->GetSize().x, std::max(120, Box(ID_AFS_ScanDPI)->GetBestSize().x));
    EXPECT_GT(Text(ID_AFS_ScanCustom)->GetPosition().x, Box(ID_AFS_ScanDPI)->GetRect().GetRight());

    const struct {
        const char* typed;
        int dpi;
        const char* shown;
    } cases[] = {
        {"5000", 5000, "5000"},
        {"9000", 7200, "7200"},  // rewritten when clamped
        {"abc", 0, "abc"},       // not a number reads as 0
        {"99999999999", 7200, "7200"},
        {"250", 250, "250"},
    };
    for (const auto& c : cases) {
        Type(m_pWindow, ID_AFS_ScanCustom, c.typed);
        EXPECT_EQ(g_nDPI, c.dpi) << c.typed;
        EXPECT_EQ(g_nOutputDPI, c.dpi) << c.typed;
        EXPECT_EQ(Text(ID_AFS_ScanCustom)->GetValue(), c.shown) << c.typed;
        EXPECT_EQ(Text(ID_AFS_OutputCustom)->GetValue(), wxString::Format("%d", c.dpi)) << c.typed;
        EXPECT_EQ(frame->m_nScanDPI, c.dpi) << c.typed;
        EXPECT_EQ(frame->m_nOutputDPI, c.dpi) << c.typed;
    }

    // The output box shows what the typed value made OutputDPI, even after it was set to an entry.
    ChooseText(m_pWindow, ID_AFS_OutputDPI, "300");
    Type(m_pWindow, ID_AFS_ScanCustom, "5000");
    EXPECT_EQ(g_nOutputDPI, 5000);
    EXPECT_EQ(Box(ID_AFS_OutputDPI)->GetStringSelection(), "Custom");
    EXPECT_TRUE(Text(ID_AFS_OutputCustom)->IsShown());
    EXPECT_EQ(Text(ID_AFS_OutputCustom)->GetValue(), "5000");
    Type(m_pWindow, ID_AFS_ScanCustom, "1200");
    EXPECT_EQ(Box(ID_AFS_OutputDPI)->GetStringSelection(), "1200");
    EXPECT_FALSE(Text(ID_AFS_OutputCustom)->IsShown());

    // Back to a list entry: the custom text hides and the box widens again.
    ChooseText(m_pWindow, ID_AFS_ScanDPI, "3600");
    EXPECT_FALSE(Text(ID_AFS_ScanCustom)->IsShown());
    EXPECT_EQ(Box(ID_AFS_ScanDPI)->GetSize().x, 180);
    EXPECT_EQ(g_nDPI, 3600);
}

TEST_F(ActiveFrameTest, SpeedModeSetsScanModeAndModel81FastModeLocksTheResolution)
{
    OpenDevice(81);  // resolutions 150, 300, 600, 1800, 2400, 3600
    g_nDPI = g_nOutputDPI = 300;
    g_nSpeedMode = 1;
    int refreshes = 0;
    FrameDialogLinks().speedModeChanged = [&] { ++refreshes; };
    OrvikImage* frame = AddFrame(60, 40, 100, 0, 0, 60, 40);
    MakeWindow();
    ASSERT_EQ(Box(ID_AFS_SpeedMode)->GetCount(), 3u);
    // The small window: the fast mode locks the toggle, so the lower panel must come back first.
    EXPECT_TRUE(uitest::ClickButton(m_pWindow, ID_AFS_Toggle));
    ASSERT_FALSE(m_pWindow->IsAdvanced());

    Choose(m_pWindow, ID_AFS_SpeedMode, 0);  // fast
    EXPECT_EQ(g_nSpeedMode, 0);
    EXPECT_EQ(g_nScanMode, 0);
    EXPECT_EQ(g_nDPI, 1800);
    EXPECT_EQ(Box(ID_AFS_ScanDPI)->GetStringSelection(), "1800");
    EXPECT_EQ(frame->m_nSpeedMode, 0);
    for (int id : {ID_AFS_ScanDPI, ID_AFS_ScanCustom, ID_AFS_ApplyToAll, ID_AFS_Toggle})
        EXPECT_FALSE(m_pWindow->FindWindow(id)->IsEnabled()) << id;
    EXPECT_TRUE(m_pWindow->IsAdvanced());
    EXPECT_EQ(m_pWindow->GetSize().y, OrvikDialogActiveFrameSetting::kLargeSize.y);
    EXPECT_GE(m_pWindow->GetSize().x, OrvikDialogActiveFrameSetting::kLargeSize.x);
    EXPECT_EQ(refreshes, 1);

    Choose(m_pWindow, ID_AFS_SpeedMode, 2);  // quality
    EXPECT_EQ(g_nSpeedMode, 2);
    EXPECT_EQ(g_nScanMode, 3);
    EXPECT_EQ(Text(ID_AFS_ScanCustom)->GetValue(), "600");  // entry 2 of the list
    for (int id : {ID_AFS_ScanDPI, ID_AFS_ScanCustom, ID_AFS_ApplyToAll, ID_AFS_Toggle})
        EXPECT_TRUE(m_pWindow->FindWindow(id)->IsEnabled()) << id;
    EXPECT_EQ(refreshes, 2);
    m_pWindow->Destroy();
    m_pWindow = nullptr;

    // A window built in the fast mode starts locked.
    g_nSpeedMode = 0;
    MakeWindow();
    EXPECT_FALSE(Box(ID_AFS_ScanDPI)->IsEnabled());
    EXPECT_EQ(g_nDPI, 1800);
}

TEST_F(ActiveFrameTest, FastModeWithout1800LeavesTheResolutionAlone)
{
    OrvikScanner& s = OpenDevice(81);
    s.m_inquiry.awResolutions[3] = 2000;  // no 1800 entry
    g_nDPI = g_nOutputDPI = 300;
    g_nSpeedMode = 1;
    MakeWindow();
    Choose(m_pWindow, ID_AFS_SpeedMode, 0);
    EXPECT_EQ(g_nDPI, 300);
    EXPECT_EQ(Box(ID_AFS_ScanDPI)->GetStringSelection(), "300");
    EXPECT_EQ(g_nScanMode, 0);
}

TEST_F(ActiveFrameTest, OtherModelsOfferNormalAndQuality)
{
    OrvikScanner& s = OpenDevice(77);
    s.m_functionInfo.byFilmIndex = 0;  // no frame index: the scan-settings title
    MakeWindow();
    EXPECT_EQ(m_pWindow->GetTitle(), DeviceText("Dialog_Preference_ScanSetting"));
    EXPECT_NE(m_pWindow->GetTitle(), "Dialog_Preference_ScanSetting");
    ASSERT_EQ(Box(ID_AFS_SpeedMode)->GetCount(), 2u);
    Choose(m_pWindow, ID_AFS_SpeedMode, 0);
    EXPECT_EQ(g_nSpeedMode, 0);
    EXPECT_EQ(g_nScanMode, 1);
    EXPECT_TRUE(Box(ID_AFS_ScanDPI)->IsEnabled());
}

TEST_F(ActiveFrameTest, ExposureSliderSpinAndReset)
{
    OpenDevice(77);
    AddFrame(60, 40, 100, 0, 0, 60, 40);
    int redraws = 0;
    FrameDialogLinks().redrawFrame = [&] { ++redraws; };
    // The status strip's exposure field follows every change, as the main window links it.
    auto* status = new OrvikToolStatus(MainWindow());
    FrameDialogLinks().refreshStatus = [status] { status->UpdateExposure(); };
    auto shown = [status] { return status->GetField(OrvikToolStatus::Exposure)->GetValue(); };
    g_nExposureR = g_nExposureG = g_nExposureB = 150;
    MakeWindow();
    // The window starts in the reset state.
    EXPECT_EQ(g_nExposureR, 100);
    EXPECT_EQ(g_nExposureG, 101);
    EXPECT_EQ(g_nExposureB, 101);
    m_pWindow->LoadCurrentFrame();
    ASSERT_TRUE(m_pWindow->FindWindow(ID_AFS_ExposureSlider)->IsEnabled());

    const struct {
        bool spin;
        int step, exposure, red, greenBlue;
    } cases[] = {
        {false, 1, 100, 100, 101}, {false, 100, 228, 228, 230}, {true, 50, 163, 163, 164}, {true, 2, 101, 101, 102},
    };
    for (const auto& c : cases) {
        redraws = 0;
        if (c.spin)
            SetSpin(m_pWindow, ID_AFS_ExposureSpin, c.step);
        else
            MoveSlider(m_pWindow, ID_AFS_ExposureSlider, c.step);
        EXPECT_EQ(Find<wxSlider>(m_pWindow, ID_AFS_ExposureSlider)->GetValue(), c.step);
        EXPECT_EQ(Find<wxSpinCtrl>(m_pWindow, ID_AFS_ExposureSpin)->GetValue(), c.step);
        EXPECT_EQ(g_nExposurePercent, c.exposure) << c.step;
        EXPECT_EQ(g_nExposureR, c.red) << c.step;
        EXPECT_EQ(g_nExposureG, c.greenBlue) << c.step;
        EXPECT_EQ(g_nExposureB, c.greenBlue) << c.step;
        EXPECT_EQ(redraws, 1);
        EXPECT_EQ(shown(), StatusExposureText(c.red, c.greenBlue, c.greenBlue)) << c.step;
    }
    EXPECT_TRUE(LogHas("!UpdateExposureSetting"));

    EXPECT_TRUE(uitest::ClickButton(m_pWindow, ID_AFS_ExposureReset));
    EXPECT_EQ(Find<wxSlider>(m_pWindow, ID_AFS_ExposureSlider)->GetValue(), 1);
    EXPECT_EQ(Find<wxSpinCtrl>(m_pWindow, ID_AFS_ExposureSpin)->GetValue(), 1);
    EXPECT_EQ(g_nExposurePercent, 100);
    EXPECT_EQ(g_nExposureR, 100);
    EXPECT_EQ(g_nExposureG, 101);
    EXPECT_EQ(shown(), StatusExposureText(100, 101, 101));
    status->Destroy();
}

TEST_F(ActiveFrameTest, ExposureControlsWaitForAFrame)
{
    OpenDevice(77);
    MakeWindow();
    EXPECT_FALSE(m_pWindow->FindWindow(ID_AFS_ExposureSlider)->IsEnabled());
    m_pWindow->LoadCurrentFrame();  // no frame: nothing happens
    EXPECT_FALSE(m_pWindow->FindWindow(ID_AFS_ExposureSlider)->IsEnabled());
}

TEST_F(ActiveFrameTest, WithoutADeviceOnlyTheCustomResolutionIsOffered)
{
    g_nDPI = g_nOutputDPI = 600;
    OrvikImage* frame = AddFrame(60, 40, 100, 0, 0, 60, 40);
    MakeWindow();
    EXPECT_EQ(m_pWindow->GetTitle(), DeviceText("Dialog_Preference_ScanSetting"));
    ASSERT_EQ(Box(ID_AFS_ScanDPI)->GetCount(), 1u);
    EXPECT_EQ(Box(ID_AFS_ScanDPI)->GetStringSelection(), "Custom");
    Type(m_pWindow, ID_AFS_ScanCustom, "12000");  // nothing to clamp to
    EXPECT_EQ(g_nDPI, 12000);
    EXPECT_EQ(frame->m_nScanDPI, 12000);
    m_pWindow->LoadCurrentFrame();
    EXPECT_EQ(m_pWindow->InformationLines()[2], "Width : 7200 pxl");
}

TEST_F(ActiveFrameTest, InformationLinesInEachRulerUnit)
{
    OpenDevice(77);
    g_nDPI = g_nOutputDPI = 600;
    // 100 ppi picture; selection 100 x 50 pixels (1 x 0.5 inch) at (10, 20).
    AddFrame(300, 200, 100, 10, 20, 110, 70);
    MakeWindow();
    const struct {
        int unit, depth;
        std::vector<std::string> lines;
    } cases[] = {
        {0, 0, {"Left : 60", "Top : 120", "Width : 600 pxl", "Height : 300 pxl", "Size : 0.51 MB"}},
        {1, 0, {"Left : 60", "Top : 120", "Width : 2.54 cm", "Height : 1.27 cm", "Size : 0.51 MB"}},
        {2, 1, {"Left : 60", "Top : 120", "Width : 1.00 inch", "Height : 0.50 inch", "Size : 1.03 MB"}},
    };
    for (const auto& c : cases) {
        g_nUnit = c.unit;
        Choose(m_pWindow, ID_AFS_ColorDepth, c.depth);  // refreshes the lines
        std::vector<std::string> shown;
        for (const wxString& line : m_pWindow->InformationLines())
            shown.push_back(line.utf8_string());
        EXPECT_EQ(shown, c.lines) << "unit " << c.unit;
    }
    // Japanese shows plain labels followed by the values.
    ApplyLanguageChoice(7);
    g_nUnit = 0;
    Choose(m_pWindow, ID_AFS_ColorDepth, 0);
    const std::vector<wxString> lines = m_pWindow->InformationLines();
    EXPECT_EQ(lines[0], wxString::FromUTF8("\xe5\xb7\xa6 : 60"));
    EXPECT_EQ(lines[4], wxString::FromUTF8("\xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xba : 0.51 MB"));
}

TEST_F(ActiveFrameTest, InformationWithoutAFrameDescribesTheWholeScanAreaAndOutputSize)
{
    OpenDevice(77);  // scan area 11520 x 7920 at 7200 ppi
    g_nDPI = 600;
    g_nOutputDPI = 300;
    g_nUnit = 0;
    MakeWindow();
    const std::vector<wxString> lines = m_pWindow->InformationLines();
    EXPECT_EQ(lines[0], "Left : 0");
    EXPECT_EQ(lines[2], "Width : 960 pxl");
    EXPECT_EQ(lines[3], "Height : 660 pxl");
    // The output sizes: the whole area at the output resolution; three decimals in cm and inches.
    wxWindow* lower = m_pWindow->FindWindow(ID_AFS_OutputDPI)->GetParent();
    auto texts = [&] {
        std::vector<wxString> out;
        for (wxWindow* child : lower->GetChildren())
            if (auto* t = dynamic_cast<wxStaticText*>(child))
                out.push_back(t->GetLabel());
        return out;
    };
    std::vector<wxString> shown = texts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "480"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "330"), shown.end());
    g_nUnit = 2;
    m_pWindow->RefreshInformation();
    shown = texts();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "1.600"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "1.100"), shown.end());
}

TEST_F(ActiveFrameTest, LoadCurrentFrameShowsTheFramesOwnValues)
{
    OpenDevice(77);
    g_nDPI = g_nOutputDPI = 600;
    OrvikImage* frame = AddFrame(60, 40, 100, 0, 0, 60, 40);
    MakeWindow();
    frame->m_nScanDPI = 5000;  // not in the list
    frame->m_nOutputDPI = 1200;
    frame->m_nColorDepth = 1;
    frame->m_nSpeedMode = 1;
    MoveSlider(m_pWindow, ID_AFS_ExposureSlider, 40);
    m_pWindow->LoadCurrentFrame();
    EXPECT_EQ(g_nDPI, 5000);
    EXPECT_EQ(Box(ID_AFS_ScanDPI)->GetStringSelection(), "Custom");
    EXPECT_TRUE(Text(ID_AFS_ScanCustom)->IsShown());
    EXPECT_EQ(Text(ID_AFS_ScanCustom)->GetValue(), "5000");
    EXPECT_EQ(g_nOutputDPI, 1200);
    EXPECT_EQ(Box(ID_AFS_OutputDPI)->GetStringSelection(), "1200");
    EXPECT_FALSE(Text(ID_AFS_OutputCustom)->IsShown());
    EXPECT_EQ(g_nColorDepth, 1);
    EXPECT_EQ(g_nSpeedMode, 1);
    EXPECT_EQ(g_nScanMode, 3);
    EXPECT_EQ(Find<wxSlider>(m_pWindow, ID_AFS_ExposureSlider)->GetValue(), 1);  // exposure reset
    EXPECT_EQ(g_nExposurePercent, 100);
}

TEST_F(ActiveFrameTest, ApplyToAllGivesEveryFrameTheCurrentGeometry)
{
    OpenDevice(77);
    OrvikImage* current = AddFrame(6, 4, 100, 0, 0, 6, 4);
    OrvikImage* flipped = AddFrame(6, 4, 100, 0, 0, 6, 4);
    OrvikImage* plain = AddFrame(6, 4, 100, 0, 0, 6, 4);
    current->AddEdit(std::make_unique<OrvikImageModify_RotateL>());
    flipped->AddEdit(std::make_unique<OrvikImageModify_MirrorX>());
    flipped->AddEdit(std::make_unique<OrvikImageModify_RotateR>());
    int thumbnailRefreshes = 0;
    FrameDialogLinks().refreshThumbnails = [&] { ++thumbnailRefreshes; };
    MakeWindow();
    // The other frames are redrawn from their corrected pictures: the display corrections, which
    // write the current holder frame's gamma table the scan reads, do not run for them.
    const auto gammaTables = [](bool remove) {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(g_strWorkDir.ToStdString()))
            if (e.path().filename().string().rfind("gammacurve_", 0) == 0) {
                ++n;
                if (remove)
                    std::filesystem::remove(e.path());
            }
        return n;
    };
    gammaTables(true);  // the current frame's own refreshes wrote it
    EXPECT_TRUE(uitest::ClickButton(m_pWindow, ID_AFS_ApplyToAll));
    EXPECT_EQ(gammaTables(false), 0);
    for (OrvikImage* other : {flipped, plain}) {
        ASSERT_EQ(other->m_lstEdits.size(), 1u);
        EXPECT_NE(dynamic_cast<OrvikImageModify_RotateL*>(other->m_lstEdits[0].get()), nullptr);
        EXPECT_EQ(other->m_imgBase.GetWidth(), 4);  // turned once from 6 x 4
        EXPECT_EQ(other->m_imgBase.GetHeight(), 6);
        EXPECT_EQ(other->m_imgDisplay.GetWidth(), 4);  // the corrected picture drawn turned
        EXPECT_EQ(other->m_imgDisplay.GetHeight(), 6);
    }
    EXPECT_EQ(current->m_lstEdits.size(), 1u);
    EXPECT_EQ(thumbnailRefreshes, 1);

    // A current frame without edits puts every other frame back to its unedited picture; the
    // zoom level the current frame is shown at stays, and the others are drawn at it.
    current->Revert();
    g_nZoomLevel = 2;
    current->Refresh(2);
    gammaTables(true);
    EXPECT_TRUE(uitest::ClickButton(m_pWindow, ID_AFS_ApplyToAll));
    EXPECT_EQ(gammaTables(false), 0);
    EXPECT_EQ(g_nZoomLevel, 2);
    for (OrvikImage* other : {flipped, plain}) {
        EXPECT_TRUE(other->m_lstEdits.empty());
        EXPECT_EQ(other->m_imgBase.GetWidth(), 6);
        EXPECT_EQ(other->m_imgDisplay.GetWidth(), 2 * other->m_imgDisplaySource.GetWidth());
    }
    g_nZoomLevel = 1;
}

TEST_F(ActiveFrameTest, AutoContrastBoxWritesTheSettingOfTheFilmType)
{
    OpenDevice(77);
    g_nFilmType = 1;
    g_bAutoContrast[1] = 0;
    MakeWindow();
    Check(m_pWindow, ID_AFS_AutoContrast, true);
    EXPECT_EQ(g_bAutoContrast[1], 1);
    m_pWindow->SetAutoContrast(false);  // the adjust dialog's mirror raises the box's event
    EXPECT_EQ(g_bAutoContrast[1], 0);
    EXPECT_FALSE(m_pWindow->GetAutoContrast());
}

}  // namespace
