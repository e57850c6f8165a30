// The modal frame, film and device dialogs against the simulated scanner: exposure values reaching
// the device, the adjust levels and their automatic-contrast mirror, the film index, film moves
// (arrived, cancelled, failed), the multi-prescan frame list, the calibration wait, and the About
// box with its engineer-mode switches, title rule and scan counter.
#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <cstring>
#include <functional>

#include "ui/device_dialogs.h"
#include "framedlg_fixture.h"
#include "settings/settings.h"
#include "ui/dialog_about.h"
#include "ui/dialog_active_frame.h"
#include "ui/dialog_adjust_setting.h"
#include "ui/dialog_exposure.h"
#include "ui/dialog_film_index.h"
#include "ui/dialog_film_move.h"
#include "ui/dialog_multi_prescan.h"

using namespace framedlg;

namespace {

using FrameDialogTest = DialogTest;

int16_t SentExposure(devtest::Recorder& recorder, int channel)
{
    // Reads back the exposure the last scan sent: it takes the most recent ID_Scan parameter block
    // the recorder holds and copies one 16-bit value from the anExposure field, two bytes per
    // channel, in host byte order.
    const std::vector<uint8_t> param = recorder.Last(ID_Scan);
    int16_t v = -1;
    // Three channels of two bytes must fit after the field's offset; a shorter or empty block
    // leaves -1, which no expected exposure equals, so the check fails instead of reading past the
    // block.
    if (param.size() >= offsetof(ScanParam, anExposure) + 6)
        std::memcpy(&v, param.data() + offsetof(ScanParam, anExposure) + 2 * channel, 2);
    return v;
}

// ---- exposure setting

TEST_F(FrameDialogTest, ExposureDialogValuesReachTheDevice)
{
    OrvikScanner& s = OpenDevice(77);
    devtest::Recorder& rec = Record();
    // The cases fit exposure = 100 + 5 × (step − 1): step 1 gives 100, step 40 gives 100 + 195 =
    // 295, step 100 gives 100 + 495 = 595.
    const struct {
        int step, exposure;
        bool autoContrast;
    } cases[] = {{1, 100, false}, {100, 595, true}, {40, 295, false}};
    for (const auto& c : cases) {
        // Set back to 100 before every dialog so that each pass checks again that the constructor
        // puts the step into g_nExposurePercent.
        g_nExposurePercent = 100;
        OrvikDialogExposureSetting dialog(MainWindow());
        EXPECT_EQ(g_nExposurePercent, 1);  // replaced by the step while open
        EXPECT_EQ(dialog.GetStep(), 1);
        const int rc = uitest::ShowModalAnd(&dialog, [&] {
            MoveSlider(&dialog, ID_EXP_Slider, c.step);
            EXPECT_EQ(Find<wxTextCtrl>(&dialog, ID_EXP_Value)->GetValue(), wxString::Format("%d", c.step));
            Check(&dialog, ID_EXP_AutoContrast, c.autoContrast);
            // Only the step-100 case takes the screenshot, after a pump so the moved slider and
            // checked box are painted.
            if (c.step == 100) {
                uitest::Pump(200);
                EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_exposure_setting.png"));
            }
            EXPECT_TRUE(uitest::ClickButton(&dialog, ID_EXP_Close));
        });
        // The Close button ends the modal loop with 0.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(g_nExposureR, c.exposure);
        EXPECT_EQ(g_nExposureG, c.exposure);
        EXPECT_EQ(g_nExposureB, c.exposure);
        EXPECT_EQ(g_bAutoContrast[FilmTypeIndex()], c.autoContrast ? 1 : 0);
        // The scan runs after the dialog has closed, so the ID_Scan block the recorder keeps last
        // carries the exposure this case left behind.
        ASSERT_TRUE(ScanArea(100, kFormatRGB8, 0, 0, 0.2f, 0.1f));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(SentExposure(rec, ch), c.exposure) << "step " << c.step << " channel " << ch;
    }
    (void)s;
}

// The exposure dialog's Reset reaches the active-frame window through the getter that
// LinkFrameSettingsWindow registers. The window's slider is moved away from step 1 first, so that
// the reset can be seen.
TEST_F(FrameDialogTest, ExposureDialogResetGoesThroughTheActiveFrameWindow)
{
    OpenDevice(77);
    AddFrame(60, 40, 100, 0, 0, 60, 40);
    auto* window = new OrvikDialogActiveFrameSetting(MainWindow());
    LinkFrameSettingsWindow(WindowLinks(), [window] { return window; });
    window->LoadCurrentFrame();
    MoveSlider(window, ID_AFS_ExposureSlider, 60);
    int redraws = 0;
    // Hooked only after the window's own slider move, so the count of 1 below belongs to the
    // dialog's reset alone.
    FrameDialogLinks().redrawFrame = [&] { ++redraws; };
    // Off before the dialog opens, so the later value of 1 comes from the reset ticking the
    // automatic-contrast box.
    g_bAutoContrast[FilmTypeIndex()] = 0;
    OrvikDialogExposureSetting dialog(MainWindow());
    uitest::ShowModalAnd(&dialog, [&] {
        MoveSlider(&dialog, ID_EXP_Slider, 70);
        EXPECT_TRUE(uitest::ClickButton(&dialog, ID_EXP_Reset));
        EXPECT_EQ(Find<wxTextCtrl>(&dialog, ID_EXP_Value)->GetValue(), "1");
        EXPECT_EQ(dialog.GetStep(), 1);
        EXPECT_TRUE(Find<wxCheckBox>(&dialog, ID_EXP_AutoContrast)->GetValue());
        // The active-frame window was reset and the preview redrawn for exposure 100.
        EXPECT_EQ(Find<wxSlider>(window, ID_AFS_ExposureSlider)->GetValue(), 1);
        EXPECT_EQ(g_nExposurePercent, 100);
        // Green reads 101 against red 100, the same split the active-frame window shows in its
        // reset state.
        EXPECT_EQ(g_nExposureG, 101);
        EXPECT_EQ(redraws, 1);
        EXPECT_TRUE(uitest::ClickButton(&dialog, ID_EXP_Close));
    });
    EXPECT_EQ(g_nExposureR, 100);
    EXPECT_EQ(g_bAutoContrast[FilmTypeIndex()], 1);
    // Restores the default links; redrawFrame captures the local counter by reference and must not
    // outlive this test.
    FrameDialogLinks() = OrvikFrameDialogLinks();
    window->Destroy();
}

// ---- adjust setting

TEST_F(FrameDialogTest, AdjustDialogLevelsAndTheAutoContrastMirror)
{
    OpenDevice(77);
    auto* window = new OrvikDialogActiveFrameSetting(MainWindow());
    LinkFrameSettingsWindow(WindowLinks(), [window] { return window; });
    // Set on the window before the dialog is built, because the dialog takes its first
    // automatic-contrast state from there, as the next check shows.
    window->SetAutoContrast(true);
    g_nBrightnessLevel = 10;
    g_nContrastLevel = 0;
    OrvikDialogAdjustSetting dialog(MainWindow());
    EXPECT_TRUE(dialog.GetAutoContrast());
    uitest::ShowModalAnd(&dialog, [&] {
        EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_adjust_setting.png"));
        // Brightness slider and spin follow each other.
        MoveSlider(&dialog, ID_ADJ_BrightnessSlider, -40);
        EXPECT_EQ(Find<wxSpinCtrl>(&dialog, ID_ADJ_BrightnessSpin)->GetValue(), -40);
        SetSpin(&dialog, ID_ADJ_BrightnessSpin, 25);
        EXPECT_EQ(dialog.GetBrightness(), 25);
        // A manual contrast turns the automatic contrast off here and in the window.
        SetSpin(&dialog, ID_ADJ_ContrastSpin, 30);
        EXPECT_EQ(dialog.GetContrast(), 30);
        EXPECT_FALSE(dialog.GetAutoContrast());
        EXPECT_FALSE(window->GetAutoContrast());
        EXPECT_EQ(g_bAutoContrast[FilmTypeIndex()], 0);
        // Checking the box zeroes the contrast and turns the window's box on.
        Check(&dialog, ID_ADJ_AutoContrast, true);
        EXPECT_EQ(dialog.GetContrast(), 0);
        EXPECT_EQ(Find<wxSpinCtrl>(&dialog, ID_ADJ_ContrastSpin)->GetValue(), 0);
        EXPECT_TRUE(window->GetAutoContrast());
        EXPECT_EQ(g_bAutoContrast[FilmTypeIndex()], 1);
        MoveSlider(&dialog, ID_ADJ_ContrastSlider, -15);
        EXPECT_FALSE(window->GetAutoContrast());
        EXPECT_TRUE(uitest::ClickButton(&dialog, ID_ADJ_Close));
    });
    // Closing writes the last levels back: brightness 25 from the spin, contrast −15 from the
    // final slider move.
    EXPECT_EQ(g_nBrightnessLevel, 25);
    EXPECT_EQ(g_nContrastLevel, -15);

    // A second dialog starts from the saved levels, so brightness reads 25.
    OrvikDialogAdjustSetting again(MainWindow());
    EXPECT_EQ(again.GetBrightness(), 25);
    uitest::ShowModalAnd(&again, [&] {
        // Reset zeroes the settings at once, while the dialog is still open.
        EXPECT_TRUE(uitest::ClickButton(&again, ID_ADJ_Reset));
        EXPECT_EQ(g_nBrightnessLevel, 0);
        EXPECT_EQ(g_nContrastLevel, 0);
        EXPECT_EQ(again.GetBrightness(), 0);
        again.EndModal(0);
    });
    window->Destroy();
}

// ---- film index

TEST_F(FrameDialogTest, FilmIndexDialogSetsTheDeviceCounter)
{
    // Eight frames on the strip. The dialog shows the counter 1-based (m_nFilmIndex + 1), and the
    // cases map typed text to a 0-based index: "3" to 2, "8" to 7, while "0" and a non-number both
    // give 0.
    OrvikScanner& s = OpenDevice(77, "frames=8\n");
    const struct {
        const char* typed;
        int index;
    } cases[] = {{"3", 2}, {"0", 0}, {"8", 7}, {"x", 0}};
    for (const auto& c : cases) {
        OrvikDialogFilmIndex dialog(MainWindow());
        EXPECT_EQ(dialog.GetText()->GetValue(), wxString::Format("%d", s.m_nFilmIndex + 1));
        const int rc = uitest::ShowModalAnd(&dialog, [&] {
            dialog.GetText()->SetValue(c.typed);
            if (c.index == 2)
                EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_film_index.png"));
            EXPECT_TRUE(uitest::ClickButton(&dialog, wxID_OK));
        });
        EXPECT_EQ(rc, kDialogDone);
        // Polled with WaitFor rather than checked once, so the device has time to take the new
        // counter.
        EXPECT_TRUE(WaitFor([&] { return s.m_nFilmIndex == c.index; })) << c.typed;
    }
    // Recording starts only here, so the count below covers just the cancelled dialog. Cancel must
    // send no ID_SetFilmIndex even though "5" was typed.
    devtest::Recorder& rec = Record();
    OrvikDialogFilmIndex dialog(MainWindow());
    const int rc = uitest::ShowModalAnd(&dialog, [&] {
        dialog.GetText()->SetValue("5");
        EXPECT_TRUE(uitest::ClickButton(&dialog, wxID_CANCEL));
    });
    EXPECT_EQ(rc, kDialogStopped);
    const std::vector<int32_t> ids = rec.Ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ID_SetFilmIndex), 0);
}

// ---- film move

class FilmMoveTest : public DialogTest {
protected:
    // Every film-move test opens model 77 with an eight-frame strip, so the last frame index is 7.
    OrvikScanner& OpenStrip() { return OpenDevice(77, "frames=8\n"); }
};

TEST_F(FilmMoveTest, MovesToTheTargetFrame)
{
    OrvikScanner& s = OpenStrip();
    // Collects any message box shown while it lives; the test ends by requiring none.
    uitest::BoxRecorder boxes;
    {
        OrvikDialogFilmMove dialog(MainWindow());
        // A short pause per step keeps the moves quick in the test.
        dialog.m_nStepSleepMs = 5;
        EXPECT_EQ(RunFilmMove(3, &dialog), kDialogDone);
        EXPECT_EQ(s.m_nFilmIndex, 3);
    }
    {
        // To the frame it is at: done at once.
        OrvikDialogFilmMove dialog(MainWindow());
        dialog.m_nStepSleepMs = 5;
        EXPECT_EQ(dialog.RunFilmMove(3), kDialogDone);
    }
    {
        // The go button moves to the typed number (backwards here).
        OrvikDialogFilmMove dialog(MainWindow());
        dialog.m_nStepSleepMs = 5;
        const int rc = uitest::ShowModalAnd(&dialog, [&] {
            EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_film_move.png"));
            auto* number = Find<wxSpinCtrl>(&dialog, ID_FM_Number);
            ASSERT_NE(number, nullptr);
            // The number field opens at the current frame 1-based: index 3 shows 4.
            EXPECT_EQ(number->GetValue(), 4);
            // Typing 2 means index 1, a move backwards from 3.
            number->SetValue(2);
            EXPECT_TRUE(uitest::ClickButton(&dialog, wxID_OK));
            // Go disables itself while the move runs.
            EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
        });
        EXPECT_EQ(rc, kDialogDone);
        EXPECT_EQ(s.m_nFilmIndex, 1);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FilmMoveTest, CancelWaitsForTheStepAndEndsWith5101)
{
    OrvikScanner& s = OpenStrip();
    uitest::BoxRecorder boxes;
    OrvikDialogFilmMove dialog(MainWindow());
    // A longer step pause gives the cancel time to land in the middle of the series.
    dialog.m_nStepSleepMs = 50;
    // Runs once RunFilmMove's modal loop is going. It waits for at least one step to finish, or
    // for the dialog to end, before pressing Cancel.
    dialog.CallAfter([&] {
        while (s.m_nFilmIndex < 1 && dialog.IsModal())
            uitest::Pump(5);
        EXPECT_TRUE(uitest::ClickButton(&dialog, wxID_CANCEL));
        // Cancel disables itself, but the dialog stays modal until the step under way completes.
        EXPECT_FALSE(dialog.FindWindow(wxID_CANCEL)->IsEnabled());
        EXPECT_TRUE(dialog.IsModal());  // the step under way completes first
    });
    EXPECT_EQ(dialog.RunFilmMove(7), kDialogStopped);
    // The move stopped after at least one step and before it reached frame 7.
    EXPECT_GE(s.m_nFilmIndex, 1);
    EXPECT_LT(s.m_nFilmIndex, 7);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FilmMoveTest, CancelWithoutAMoveEndsAtOnce)
{
    OpenStrip();
    OrvikDialogFilmMove dialog(MainWindow());
    // No move is running, so Cancel ends the modal loop straight away with kDialogStopped.
    const int rc = uitest::ShowModalAnd(&dialog, [&] { EXPECT_TRUE(uitest::ClickButton(&dialog, wxID_CANCEL)); });
    EXPECT_EQ(rc, kDialogStopped);
}

TEST_F(FilmMoveTest, FailedMoveShowsErrorMoving)
{
    OrvikScanner& s = OpenStrip();
    // Makes the simulated device fail its moves.
    Control("move_error=1\n");
    uitest::BoxRecorder boxes;
    OrvikDialogFilmMove dialog(MainWindow());
    dialog.m_nStepSleepMs = 5;
    // A failed move still ends with kDialogDone. The failure shows up only as the single "Error
    // Moving." box and the "End_index=" log line.
    EXPECT_EQ(dialog.RunFilmMove(4), kDialogDone);
    EXPECT_NE(s.m_nFilmIndex, 4);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Error Moving.");
    EXPECT_EQ(boxes.boxes[0].caption, "Message");
    EXPECT_TRUE(LogHas("End_index="));
}

// A frame past the holder's end: the move stops at the last frame without sending a step the device
// must fail. A frame the user typed gets the reason in their language; a series (RunFilmMove) ends
// quietly; neither shows the device error.
TEST_F(FilmMoveTest, PastTheLastFrameStopsThereAndSaysWhyOnlyToATypedFrame)
{
    OrvikScanner& s = OpenStrip();  // 8 frames
    uitest::BoxRecorder boxes;
    {
        OrvikDialogFilmMove dialog(MainWindow());
        dialog.m_nStepSleepMs = 5;
        // Asking a series for index 11 on eight frames stops at index 7 and shows no box.
        EXPECT_EQ(dialog.RunFilmMove(11), kDialogDone);
        EXPECT_EQ(s.m_nFilmIndex, 7);
        EXPECT_TRUE(boxes.boxes.empty());
    }
    {
        OrvikDialogFilmMove dialog(MainWindow());
        dialog.m_nStepSleepMs = 5;
        const int rc = uitest::ShowModalAnd(&dialog, [&] {
            // Typing 12 is 1-based and past the last frame, so this path shows the one box checked
            // below.
            Find<wxSpinCtrl>(&dialog, ID_FM_Number)->SetValue(12);
            EXPECT_TRUE(uitest::ClickButton(&dialog, wxID_OK));
        });
        EXPECT_EQ(rc, kDialogDone);
        EXPECT_EQ(s.m_nFilmIndex, 7);
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The holder has no frame 12: its last frame is 8.");
    // The log must not show a FilmNext that was started and then failed, so the move never sent a
    // step the device had to refuse.
    EXPECT_FALSE(LogHas("Start FilmNext") && LogHas("FilmNext failed"));
}

// ---- multi-prescan setup

TEST_F(FrameDialogTest, MultiPrescanSetupReturnsTheChosenFrames)
{
    OrvikScanner& s = OpenDevice(77, "frames=8\n");
    const struct {
        bool current;
        const char* text;
        int button;
        int rc;
        std::vector<int> frames;
    } cases[] = {
        {false, "1,3-5,7", wxID_OK, kDialogDone, {0, 2, 3, 4, 6}},
        {false, "5-3,0,x", wxID_OK, kDialogDone, {}},  // nothing valid: still 5100, an empty list
        {true, "1-4", wxID_OK, kDialogDone, {2}},      // the device's frame index
        {false, "1-4", wxID_CANCEL, kDialogStopped, {}},
    };
    // Puts the device at index 2 and waits for it, so the current-frame case has a known answer.
    ASSERT_TRUE(s.SetFilmIndex(2));
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 2; }));
    for (const auto& c : cases) {
        OrvikDialogMultiPrescanSetup dialog(MainWindow());
        EXPECT_EQ(dialog.GetTitle(), "Quorin");
        EXPECT_TRUE(Find<wxRadioButton>(&dialog, ID_MPS_Range)->GetValue());
        const int rc = uitest::ShowModalAnd(&dialog, [&] {
            dialog.GetText()->SetValue(wxString::FromUTF8(c.text));
            if (c.current)
                Find<wxRadioButton>(&dialog, ID_MPS_Current)->SetValue(true);
            // Only the first case, the one with five frames, takes the screenshot.
            if (c.button == wxID_OK && !c.current && c.frames.size() == 5)
                EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_multi_prescan.png"));
            EXPECT_TRUE(uitest::ClickButton(&dialog, c.button));
        });
        EXPECT_EQ(rc, c.rc) << c.text;
        // The frame list is checked only when the dialog ended with kDialogDone; a cancelled
        // dialog's list is left unchecked.
        if (rc == kDialogDone)
            EXPECT_EQ(dialog.GetFrames(), c.frames) << c.text;
    }
}

// ---- calibration wait

TEST_F(FrameDialogTest, CalibrationWindowAnimatesItsLabelAndEndsWhenTheDeviceHasCalibrated)
{
    // With no other delays and calibration lasting 2500 ms, the window stays open long enough for
    // two label ticks.
    OrvikScanner& s = OpenDevice(77, "instant=0\nready_ms=0\nmove_ms=0\nline_us=0\ncalibration_ms=2500\n");
    OrvikDialogCalibration dialog(MainWindow());
    // The one label, wherever it sits in the window.
    std::function<wxStaticText*(wxWindow*)> findLabel = [&](wxWindow* w) -> wxStaticText* {
        for (wxWindow* child : w->GetChildren()) {
            if (auto* t = dynamic_cast<wxStaticText*>(child))
                return t;
            if (wxStaticText* t = findLabel(child))
                return t;
        }
        return nullptr;
    };
    wxStaticText* text = findLabel(&dialog);
    ASSERT_NE(text, nullptr);
    auto label = [&] { return text->GetLabel(); };
    // Waits for the next tick's label.
    auto nextLabel = [&] {
        const wxString before = label();
        // Waits up to 400 × 5 ms, about two seconds, for the label to change, and stops early if
        // the window has already ended.
        for (int i = 0; i < 400 && label() == before && dialog.IsModal(); ++i)
            uitest::Pump(5);
        return label();
    };
    std::vector<wxString> shown;
    const int rc = uitest::ShowModalAnd(&dialog, [&] {
        shown.push_back(nextLabel());
        EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_calibration.png"));
        // While m_bAligning is set, the next tick shows the film-base text.
        s.m_bAligning = 1;  // the film-base measurement shows its own text
        shown.push_back(nextLabel());
        s.m_bAligning = 0;
    });
    // The window ends on its own with 0 once the device reports it has calibrated.
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Calibrating.");               // the text and one dot
    EXPECT_EQ(shown[1], "Measuring the film base...");  // three dots at the next tick
}

// ---- About

class AboutTest : public DialogTest {
protected:
    static void DoubleClick(wxWindow* window, int x, int y)
    {
        // A synthetic left double-click at a point in the window's own coordinates, handed
        // straight to the window's handlers, so no real pointer is needed.
        wxMouseEvent e(wxEVT_LEFT_DCLICK);
        e.SetEventObject(window);
        e.SetPosition(wxPoint(x, y));
        window->ProcessWindowEvent(e);
    }
    // Catches the device log switch (ID_SetLogFolder with or without a folder).
    void WatchLogFolder()
    {
        // The recorder's before hook is called with each command; for ID_SetLogFolder it notes
        // whether a record was passed, true meaning a folder was given.
        Record().before = [this](int32_t id, void* record) {
            if (id == ID_SetLogFolder)
                m_logSwitches.push_back(record != nullptr);
            return -1;
        };
    }
    std::vector<bool> m_logSwitches;
};

TEST_F(AboutTest, EngineerModeTitlesFollowModelAndEeprom)
{
    const struct {
        int model;
        const char* extra;
        // When not −1, the test overrides the EEPROM kind the device reports.
        int eeprom;  // -1: as the device reports
        const char* aboutOn;
        const char* mainOff;
    } cases[] = {
        {81, "", -1, "About-Engineer Mode", "Quorin"},
        {77, "", -1, "About-Engineer Mode-EEPROM 27", "Quorin-EEPROM 27"},
        {60, "", -1, "About-Engineer Mode-HW 1", "Quorin"},
        {60, "hardware_error=1\n", -1, "About-Engineer Mode-HW 0", "Quorin"},
        {66, "", 27, "About-Engineer Mode-EEPROM 27-HW 1", "Quorin-EEPROM 27"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " " << c.extra);
        OrvikScanner& s = OpenDevice(c.model, c.extra);
        if (c.eeprom >= 0)
            s.m_inquiry.byEepromKind = static_cast<uint8_t>(c.eeprom);
        WatchLogFolder();
        m_logSwitches.clear();
        wxFrame* main = MainWindow();
        // Reset on each case, because switching engineer mode rewrites the main window's title.
        main->SetTitle("Quorin");
        OrvikDialogAbout about(main);
        EXPECT_EQ(about.GetTitle(), "About");
        EXPECT_EQ(about.GetSoftwareVersionText(), "1.00");
        uitest::ShowModalAnd(&about, [&] {
            DoubleClick(&about, 30, 45);  // the band across the system group
            EXPECT_EQ(g_bEngineerMode, 1);
            EXPECT_EQ(about.GetTitle(), c.aboutOn);
            EXPECT_EQ(main->GetTitle(), "Quorin-Engineer Mode v1.00.75");
            EXPECT_EQ(about.GetSoftwareVersionText(), "1.00.75");
            if (c.model == 77)
                EXPECT_TRUE(uitest::Screenshot(&about, "screenshot_about_engineer.png"));
            DoubleClick(&about, 30, 45);
            EXPECT_EQ(g_bEngineerMode, 0);
            EXPECT_EQ(about.GetTitle(), "About");
            EXPECT_EQ(main->GetTitle(), c.mainOff);
            EXPECT_EQ(about.GetSoftwareVersionText(), "1.00");
            EXPECT_TRUE(uitest::ClickButton(&about, wxID_OK));
        });
        // Switching on then off must send the log folder once with a folder and once without.
        EXPECT_EQ(m_logSwitches, (std::vector<bool>{true, false}));  // the device log follows the mode
        // Drops this case's scanner and current recorder, so the next case's OpenDevice starts
        // from nothing.
        g_pScanner = nullptr;
        m_scanner.reset();
        devtest::Recorder::Current() = nullptr;
    }
}

TEST_F(AboutTest, DoubleClickPlaces)
{
    OpenDevice(77);  // EEPROM kind 27
    enum Form { None, Simple, Full };
    const struct {
        int x, y;
        Form form;
    } cases[] = {
        {21, 21, Full}, {300, 59, Full}, {575, 30, Full},  // the band, up to the group's right end
        {30, 20, Simple},                                  // the group's top, above the band
        {30, 60, None},  {30, 300, None}, {590, 40, None}, // below the band, elsewhere, beyond the group
    };
    wxFrame* main = MainWindow();
    for (const auto& c : cases) {
        main->SetTitle("Quorin");
        OrvikDialogAbout about(main);
        DoubleClick(&about, c.x, c.y);
        const char* expected = c.form == Full     ? "About-Engineer Mode-EEPROM 27"
                               : c.form == Simple ? "About-Engineer Mode"
                                                  : "About";
        EXPECT_EQ(about.GetTitle(), expected) << c.x << "," << c.y;
        EXPECT_EQ(g_bEngineerMode, c.form == None ? 0 : 1) << c.x << "," << c.y;
        // Cleared each time because a new About dialog opens in engineer form when the flag is
        // set, as a later test shows.
        g_bEngineerMode = 0;
    }

    // The group's own double-click in its top 30 pixels: the simple form, whose switch-off leaves the
    // main title without the EEPROM suffix.
    OrvikDialogAbout about(main);
    // The coordinates are the group's own; y 12 falls in its top 30 pixels.
    DoubleClick(about.GetSystemGroup(), 40, 12);
    EXPECT_EQ(about.GetTitle(), "About-Engineer Mode");
    EXPECT_EQ(main->GetTitle(), "Quorin-Engineer Mode v1.00.75");
    DoubleClick(about.GetSystemGroup(), 40, 12);
    EXPECT_EQ(g_bEngineerMode, 0);
    EXPECT_EQ(main->GetTitle(), "Quorin");

    // The software version label only shows the long version.
    for (wxWindow* child : about.GetChildren())
        if (dynamic_cast<MyStaticText*>(child))
            DoubleClick(child, 2, 2);
    EXPECT_EQ(about.GetSoftwareVersionText(), "1.00.75");
    EXPECT_EQ(g_bEngineerMode, 0);
    EXPECT_EQ(about.GetTitle(), "About");
}

TEST_F(AboutTest, OpenedInEngineerModeAndInformationShown)
{
    OpenDevice(77);
    // Set before construction, so the dialog opens in engineer form and shows the long version.
    g_bEngineerMode = 1;
    OrvikDialogAbout about(MainWindow());
    EXPECT_EQ(about.GetTitle(), "About-Engineer Mode");
    EXPECT_EQ(about.GetSoftwareVersionText(), "1.00.75");
    std::vector<wxString> labels;
    for (wxWindow* child : about.GetChildren())
        if (auto* t = dynamic_cast<wxStaticText*>(child))
            labels.push_back(t->GetLabel());
    for (const char* expected : {"Quorin v1.00", "SimScan 77", "77", "USB", "7200"}) {
        bool found = false;
        for (const wxString& l : labels)
            found = found || wxString(l).Trim() == expected;
        EXPECT_TRUE(found) << expected;
    }
    const int rc = uitest::ShowModalAnd(&about, [&] { EXPECT_TRUE(uitest::ClickButton(&about, wxID_OK)); });
    // OK ends the About dialog with 5103.
    EXPECT_EQ(rc, 5103);
}

TEST_F(AboutTest, ScanCounterLineAndClearingIt)
{
    OrvikScanner& s = OpenDevice(77);
    {
        OrvikDialogAbout about(MainWindow());
        // A freshly opened device has counted no scans, and the dialog then shows no counter line.
        EXPECT_EQ(about.m_nScanCount, 0);
        EXPECT_FALSE(about.HasScanCountLine());
    }
    // Two scans raise the counter to 2.
    ASSERT_TRUE(ScanArea(100, kFormatRGB8, 0, 0, 0.2f, 0.1f));
    ASSERT_TRUE(ScanArea(100, kFormatRGB8, 0, 0, 0.2f, 0.1f));
    // No comes first so that the counter survives the first pass; Yes then clears it, which the
    // dialog opened afterwards checks.
    for (int answer : {wxNO, wxYES}) {
        OrvikDialogAbout about(MainWindow());
        EXPECT_EQ(about.m_nScanCount, 2);
        EXPECT_TRUE(about.HasScanCountLine());
        // Only the No pass shows the dialog, for the screenshot; the double-clicks below work on
        // the dialog once it has closed.
        if (answer == wxNO)
            uitest::ShowModalAnd(&about, [&] {
                uitest::Pump(100);
                EXPECT_TRUE(uitest::Screenshot(&about, "screenshot_about.png"));
                about.EndModal(0);
            });
        // Answers the confirmation with this pass's button and records it.
        uitest::BoxRecorder boxes(answer);
        DoubleClick(&about, 10, 410);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Do you really want to clear scan counter to 0 ? ");
        EXPECT_EQ(boxes.boxes[0].caption, "Warning");
        EXPECT_EQ(boxes.boxes[0].style & (wxYES_NO | wxICON_EXCLAMATION), wxYES_NO | wxICON_EXCLAMATION);
        // One pixel to the right and four below the hot spot: neither may ask again, so the box
        // count stays at 1.
        DoubleClick(&about, 29, 410);  // just outside the place
        DoubleClick(&about, 10, 414);
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
    OrvikDialogAbout after(MainWindow());
    // After Yes the device counter is 0 and the counter line is gone.
    EXPECT_EQ(after.m_nScanCount, 0);
    EXPECT_FALSE(after.HasScanCountLine());
    (void)s;
}

}  // namespace
