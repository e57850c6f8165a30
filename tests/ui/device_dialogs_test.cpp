// The device wait dialogs built in the test process against the simulated scanner: the start-up
// wait with its dot row, the calibration flow with its holder warnings, and device messages from a
// worker thread shown on the GUI thread.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <set>
#include <thread>

#include "app/globals.h"
#include "app/startup.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "settings/settings.h"
#include "test_util.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_lang.h"
#include "ui_support.h"

namespace {

class DeviceDialogTest : public testing::Test {
protected:
    void Configure(const std::string& simLines)
    {
        home = qtest::FreshHome();
        ResetSettings();
        control = home + "/sim_control.ini";
        qtest::WriteFile(control, "");
        const std::string ini = home + "/sim.ini";
        qtest::WriteFile(ini, "scene = landscape\nscene_size = 96\ndust = 0\nstate_file = " + home +
                                  "/sim_state.ini\ncontrol = " + control + "\n" + simLines);
        setenv("QUORIN_SIM_CONFIG", ini.c_str(), 1);
        PrepareFolders();
        g_strLang = "English";
        g_pLang = ChooseLanguage(nullptr);
    }
    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
    void TearDown() override
    {
        delete g_pScanner;
        g_pScanner = nullptr;
        unsetenv("QUORIN_SIM_CONFIG");
    }

    // The first static text found under `window` (the dialogs' label).
    static wxStaticText* Label(wxWindow* window)
    {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                return text;
            if (wxStaticText* inner = Label(child))
                return inner;
        }
        return nullptr;
    }

    std::string home, control;
};

TEST_F(DeviceDialogTest, StartupWaitAnimatesItsDotsAndEndsWhenTheScannerIsReady)
{
    Configure("ready_ms = 1800\nmove_ms = 0\nline_us = 0\ncalibration_ms = 0\n");
    auto* dialog = new OrvikDialogInit(nullptr);
    wxStaticText* label = Label(dialog);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetPosition(), wxPoint(10, 20));
    const wxString wait = DeviceText("Dialog_Init_WaitMsg");
    std::vector<int> dots;
    wxTimer sampler;
    sampler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const wxString text = label->GetLabel();
        const int n = static_cast<int>(text.length() - wait.length());
        if (dots.empty() || dots.back() != n)
            dots.push_back(n);
    });
    const int rc = uitest::ShowModalAnd(dialog, [&] {
        sampler.Start(50);
        uitest::Screenshot(dialog, "screenshot_dialog_init.png");
    }, 20000);
    sampler.Stop();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(dialog->GetResult(), StartupResult::Ready);
    ASSERT_NE(g_pScanner, nullptr);
    EXPECT_TRUE(g_pScanner->m_bReady);
    // 0 (the bare text) first, then 1, 3, 5, ... one step per tick.
    ASSERT_GE(dots.size(), 3u);
    for (size_t i = 1; i < dots.size(); ++i)
        EXPECT_EQ(dots[i], static_cast<int>(2 * i - 1)) << i;
    dialog->Destroy();
    uitest::Pump(10);
}

// A device that never reports ready ends the wait without a box of its own: the main window's
// first tick reports it once, with the device's error code.
TEST_F(DeviceDialogTest, StartupWaitThatTimesOutLeavesTheErrorToTheMainWindow)
{
    Configure("never_ready = 1\nmove_ms = 0\nline_us = 0\ncalibration_ms = 0\n");
    uitest::BoxRecorder boxes;
    auto* dialog = new OrvikDialogInit(nullptr, 1500);
    EXPECT_EQ(uitest::ShowModalAnd(dialog, [] {}, 20000), 0);
    EXPECT_EQ(dialog->GetResult(), StartupResult::NotReady);
    EXPECT_TRUE(boxes.boxes.empty());
    dialog->Destroy();
    uitest::Pump(10);
}

TEST_F(DeviceDialogTest, CalibrationWarnsSixTimesWhileAHolderStaysInThenGivesUp)
{
    Configure("instant = 1\n");
    ASSERT_EQ(StartScanner("./", 10, 10000, 50), StartupResult::Ready);
    ASSERT_TRUE(g_pScanner->m_bHolderInserted);
    {
        uitest::BoxRecorder boxes;
        EXPECT_FALSE(RunCalibration(nullptr, false));
        ASSERT_EQ(boxes.boxes.size(), 7u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(boxes.boxes[i].text, DeviceText("Dialog_Calibrate_WarningMsg").utf8_string());
        EXPECT_EQ(boxes.boxes[6].text, DeviceText("Error").utf8_string());
    }
    // Without a holder the calibration wait runs and ends by itself.
    qtest::WriteFile(control, "holder = removed\n");
    ASSERT_TRUE(qtest::WaitFor([] { return !g_pScanner->m_bHolderInserted; }, 5000));
    uitest::BoxRecorder boxes;
    EXPECT_TRUE(RunCalibration(nullptr, false));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DeviceDialogTest, DeviceMessagesFromAWorkerWaitForTheBoxOnTheGuiThread)
{
    uitest::BoxRecorder boxes;
    OrvikGuiMessageSink sink;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        sink.ShowMessage("Film stuck", "Quorin");
        done = true;
    });
    const bool shown = qtest::WaitFor([&] {
        uitest::Pump(10);
        wxTheApp->ProcessPendingEvents();
        return done.load();
    }, 5000);
    if (!shown) {
        worker.detach();  // it waits for a box that never came; the test has failed
        FAIL() << "the message never reached the GUI thread";
    }
    worker.join();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Film stuck");
    EXPECT_EQ(boxes.boxes[0].caption, "Quorin");
}

}  // namespace
