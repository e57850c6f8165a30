// The window job monitor (questions from a worker thread answered on the GUI thread) and model 81's
// simulated progress read from "VLM5_INFO.log" in the Documents folder.
#include <wx/app.h>
#include <wx/button.h>

#include <filesystem>
#include <future>

#include "app/startup.h"
#include "progress_support.h"
#include "ui/dialog_prescan.h"
#include "ui/dialog_prescan_stop.h"
#include "ui/dialog_scan.h"
#include "ui/message_box.h"

using progtest::Label;
using progtest::Tick;
namespace fs = std::filesystem;

namespace {

TEST(GuiJobMonitor, WorkerQuestionsAreShownOnTheGuiThreadAndAnswered)
{
    if (!uitest::HaveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    struct Case {
        OrvikJobMonitor::Buttons buttons;
        int box;
        OrvikJobMonitor::Answer want;
        long style;
    } cases[] = {
        {OrvikJobMonitor::ButtonsYesNo, wxYES, OrvikJobMonitor::AnswerYes, wxYES_NO},
        {OrvikJobMonitor::ButtonsYesNo, wxNO, OrvikJobMonitor::AnswerNo, wxYES_NO},
        {OrvikJobMonitor::ButtonsOk, wxOK, OrvikJobMonitor::AnswerOk, wxOK},
    };
    for (const Case& c : cases) {
        OrvikGuiJobMonitor monitor;
        std::thread::id shownOn;
        SetMessageBoxHook([&](const wxString& text, const wxString& caption, long style) {
            shownOn = std::this_thread::get_id();
            EXPECT_EQ(text, "question");
            EXPECT_EQ(caption, "caption");
            EXPECT_TRUE((style & c.style) == c.style);
            return c.box;
        });
        auto answer = std::async(std::launch::async, [&] { return monitor.AskUser("question", "caption", c.buttons); });
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(answer.get(), c.want);
        EXPECT_EQ(shownOn, std::this_thread::get_id());
        // On the GUI thread itself the box is shown at once (no wait for a queued call).
        EXPECT_EQ(monitor.AskUser("question", "caption", c.buttons), c.want);
        SetMessageBoxHook({});
    }
}

// A question still waiting when the dialog goes away gets the default answer (no for yes/no), and
// later questions are not shown at all.
TEST(GuiJobMonitor, DetachAnswersWaitingAndLaterQuestionsWithoutABox)
{
    if (!uitest::HaveDisplay())
        GTEST_SKIP() << "no display (run under xvfb-run)";
    uitest::BoxRecorder boxes(wxYES);
    OrvikGuiJobMonitor monitor;
    auto waiting = std::async(std::launch::async,
                              [&] { return monitor.AskUser("q", "c", OrvikJobMonitor::ButtonsYesNo); });
    // The worker is queued on the GUI thread, which does not run events here.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    monitor.DetachMonitor();
    EXPECT_EQ(waiting.get(), OrvikJobMonitor::AnswerNo);
    EXPECT_EQ(monitor.AskUser("q", "c", OrvikJobMonitor::ButtonsYesNo), OrvikJobMonitor::AnswerNo);
    EXPECT_EQ(monitor.AskUser("q", "c", OrvikJobMonitor::ButtonsOk), OrvikJobMonitor::AnswerOk);
    wxTheApp->ProcessPendingEvents();  // the queued call runs and shows nothing
    EXPECT_TRUE(boxes.boxes.empty());
}

class SimulatedProgressTest : public progtest::ProgressTest {
protected:
    void SetUp() override
    {
        ProgressTest::SetUp();
        if (!uitest::HaveDisplay())
            return;
        m_file = SimulatedProgressFilePath().utf8_string();
        EXPECT_EQ(m_file, XdgUserDir("DOCUMENTS").utf8_string() + "/VLM5_INFO.log");
        fs::create_directories(fs::path(m_file).parent_path());
    }
    void WriteValue(int value) { qtest::WriteFile(m_file, std::vector<uint8_t>{9, 9, uint8_t(value), 0, 0, 0, 7}); }
    std::string m_file;
};

// Model 81 in speed mode with the file's value 2 and no progress from the device (its lines arrive):
// the gauge climbs by one each tick and wraps after 100, the label names the frame, the stop button
// comes on.
TEST_F(SimulatedProgressTest, Model81GaugeClimbsFromTheFileAndWraps)
{
    OrvikScanner& scanner = OpenScanner();
    g_nModelCode = 81;
    g_nScanMode = 1;
    scanner.m_nLinesReceived = 100;
    g_nProgress = 0;
    WriteValue(2);
    {
        OrvikDialogPrescan dialog(nullptr, Job());
        dialog.m_nFilmIndex = 4;
        for (int i = 0; i < 3; ++i) {
            Tick(&dialog);
            EXPECT_EQ(dialog.Gauge()->GetValue(), i);
        }
        EXPECT_EQ(g_nPrescanSimulatedPercent, 3);
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Scanning frame 5");
        EXPECT_TRUE(dialog.StopButton()->IsEnabled());
        g_nPrescanSimulatedPercent = 101;
        Tick(&dialog);
        EXPECT_EQ(dialog.Gauge()->GetValue(), 0);
        EXPECT_EQ(g_nPrescanSimulatedPercent, 1);
        uitest::ShowModalAnd(&dialog, [&] {
            g_nPrescanSimulatedPercent = 60;
            Tick(&dialog);
            uitest::Pump(100);
            EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_progress_simulated.png"));
            g_nPrescanSimulatedPercent = 0;
            Tick(&dialog);
            dialog.EndModal(0);
        });

        // Device progress wins and resets the simulation.
        g_nProgress = 20;
        Tick(&dialog);
        EXPECT_EQ(dialog.Gauge()->GetValue(), 20);
        EXPECT_EQ(g_nPrescanSimulatedPercent, 0);
        m_log->end = true;
    }
    // The scan dialog keeps its own percentage.
    g_nProgress = 0;
    g_nScanSimulatedPercent = 0;
    {
        m_log = std::make_shared<progtest::JobLog>();
        OrvikDialogScan dialog(nullptr, Job());
        Tick(&dialog);
        Tick(&dialog);
        EXPECT_EQ(g_nScanSimulatedPercent, 2);
        EXPECT_EQ(dialog.Gauge()->GetValue(), 1);

        // After a confirmed stop the simulation runs on (it carries the stop mark to the device),
        // but the stop button stays disabled.
        m_log->endOnCancel = false;
        const int rc = uitest::ShowModalAnd(&dialog, [&] {
            dialog.CallAfter([&] { EXPECT_TRUE(uitest::ClickButton(dialog.OpenStopDialog(), wxID_YES)); });
            EXPECT_TRUE(uitest::ClickButton(&dialog, OrvikDialogScan::kIdStop));
            Tick(&dialog);
            Tick(&dialog);
            EXPECT_FALSE(dialog.StopButton()->IsEnabled());
            EXPECT_EQ(Label(dialog.ProgressLabel()), "Stopping the scan...");
            const std::vector<uint8_t> bytes = qtest::ReadBytes(m_file);
            ASSERT_GE(bytes.size(), 6u);
            EXPECT_EQ(bytes[4], 1);
            m_log->end = true;
        });
        EXPECT_EQ(rc, kDialogStopped);
    }
}

// With ScanMode 0 the gauge shows the simulated percentage as it stands and the file is not read;
// without the file the stop button stays disabled during calibration; a confirmed stop is written
// into bytes 4-5.
TEST_F(SimulatedProgressTest, FileValueStopMarkAndMissingFile)
{
    OpenScanner();
    g_nModelCode = 81;
    g_nProgress = 0;
    {
        g_nScanMode = 0;
        WriteValue(2);
        g_nPrescanSimulatedPercent = 7;
        OrvikDialogPrescan dialog(nullptr, Job());
        Tick(&dialog);
        EXPECT_EQ(dialog.Gauge()->GetValue(), 7);
        EXPECT_EQ(g_nPrescanSimulatedPercent, 7);
        EXPECT_FALSE(dialog.StopButton()->IsEnabled());
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Calibrating.");

        // Before any line arrives the calibration text stays, but the simulation enables the stop button.
        g_nScanMode = 1;
        g_bStopConfirmed = 1;
        Tick(&dialog);
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Calibrating..");
        EXPECT_TRUE(dialog.StopButton()->IsEnabled());
        const std::vector<uint8_t> bytes = qtest::ReadBytes(m_file);
        const std::vector<uint8_t> want = {9, 9, 2, 0, 1, 0, 7};
        EXPECT_EQ(bytes, want);
        EXPECT_TRUE(LogHas("Prescan : Cancel Prescan : Simulate Prescan Percent = 7"));
        m_log->end = true;
    }
    {
        g_bStopConfirmed = 0;
        g_nProgress = 0;  // the first dialog left 100
        fs::remove(m_file);
        m_log = std::make_shared<progtest::JobLog>();
        OrvikDialogPrescan dialog(nullptr, Job());
        Tick(&dialog);
        Tick(&dialog);
        EXPECT_FALSE(dialog.StopButton()->IsEnabled());
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Calibrating..");
        EXPECT_FALSE(fs::exists(m_file));
        m_log->end = true;
    }
}

}  // namespace
