// The prescan progress dialog as a person meets it: the calibration text while the device warms
// up, the progress of the job, the stop button with its question, and the result codes the main
// window reads.
#include <wx/button.h>

#include <stdexcept>

#include "progress_support.h"
#include "ui/dialog_prescan.h"
#include "ui/dialog_prescan_stop.h"

using progtest::Label;
using progtest::Tick;

namespace {

class PrescanDialogTest : public progtest::ProgressTest {
protected:
    // Moves the simulated holder to frame `index` and waits until the controller reports it.
    void MoveTo(int index)
    {
        ASSERT_TRUE(g_pScanner->SetFilmIndex(index));
        ASSERT_TRUE(WaitFor([&] { return g_pScanner->m_nFilmIndex == index; }));
    }
};

TEST_F(PrescanDialogTest, CalibrationTextCountsItsDotsThenTheJobProgressTakesOver)
{
    OrvikScanner& scanner = OpenScanner();
    MoveTo(2);
    scanner.m_nLinesReceived = 0;
    g_nProgress = 0;
    g_nExposureR = g_nExposureG = g_nExposureB = 150;
    int framesReset = 0;
    ProgressHooks().resetFrameSettings = [&] { ++framesReset; };

    OrvikDialogPrescan dialog(nullptr, Job());
    EXPECT_EQ(m_log->prepared, 1);
    EXPECT_EQ(m_log->started, 1);
    EXPECT_EQ(framesReset, 1);
    EXPECT_EQ(dialog.m_nFilmIndex, 2);
    EXPECT_EQ(g_nExposureR, 100);
    EXPECT_EQ(g_nExposureG, 101);
    EXPECT_EQ(g_nExposureB, 101);
    EXPECT_FALSE(dialog.Close());  // only the stop button ends a running prescan
    EXPECT_EQ(dialog.GetTitle(), "Prescan");
    EXPECT_EQ(dialog.GetClientSize(), wxSize(500, 130));

    const int rc = uitest::ShowModalAnd(&dialog, [&] {
        // 1 to 19 dots, then none, then 1 again; the stop button stays disabled (no simulated progress).
        for (int dots = 1; dots <= 21; ++dots) {
            Tick(&dialog);
            const std::string want = "Calibrating" + std::string(dots % 20, '.');
            ASSERT_EQ(Label(dialog.ProgressLabel()), want) << "tick " << dots;
            EXPECT_EQ(GetProgressText().utf8_string(), want);
        }
        EXPECT_FALSE(dialog.StopButton()->IsEnabled());

        // While the controller aligns the film base the other text shows.
        scanner.m_bAligning = 1;
        Tick(&dialog);
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Measuring the film base" + std::string(2, '.'));
        scanner.m_bAligning = 0;

        // The first progress ends the calibration text for good and enables the stop button.
        SetProgressText("Process...");
        g_nProgress = 40;
        Tick(&dialog);
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Process...");
        EXPECT_EQ(dialog.Gauge()->GetValue(), 40);
        EXPECT_TRUE(dialog.StopButton()->IsEnabled());
        g_nProgress = 0;
        Tick(&dialog);
        EXPECT_EQ(Label(dialog.ProgressLabel()), "Process...");
        EXPECT_TRUE(uitest::Screenshot(&dialog, "screenshot_progress_prescan.png"));
        m_log->end = true;
    });
    EXPECT_EQ(rc, kDialogDone);
}

TEST_F(PrescanDialogTest, FinishedJobEndsWith5100AndHandsOffTheFrameItRanOn)
{
    OpenScanner();
    MoveTo(3);
    std::vector<std::string> calls;
    ProgressHooks().takeRefreshRequest = [&] {
        calls.push_back("refresh?");
        return true;
    };
    ProgressHooks().refreshDeviceState = [&] { calls.push_back("device"); };
    ProgressHooks().showThumbnailFrame = [&](int32_t i) { calls.push_back("thumb " + std::to_string(i)); };
    ProgressHooks().refreshAfterPrescan = [&] {
        calls.push_back("after hand-off " + std::to_string(m_log->handOffs.load()));
    };
    // The worker's question is shown on the GUI thread while the dialog runs.
    uitest::BoxRecorder boxes(wxYES);
    std::atomic<int> answer{-1};
    int rc = 0;
    {
        OrvikDialogPrescan dialog(nullptr, Job([&](OrvikJobMonitor& m) {
            answer = m.AskUser("Go on?", "Quorin", OrvikJobMonitor::ButtonsYesNo);
        }));
        rc = uitest::ShowModalAnd(&dialog, [&] {
            g_nProgress = 70;
            m_log->end = true;
        });
        EXPECT_EQ(m_log->handOffs, 0);  // the hand-off belongs to the destructor
    }
    EXPECT_EQ(answer, OrvikJobMonitor::AnswerYes);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Go on?");
    EXPECT_EQ(rc, kDialogDone);
    EXPECT_EQ(m_log->handOffs, 1);
    EXPECT_EQ(m_log->handOffIndex, 3);
    EXPECT_EQ(m_log->cleanups, 1);
    EXPECT_EQ(g_nProgress, 100);
    const std::vector<std::string> want = {"refresh?", "device", "thumb 3", "after hand-off 1"};
    EXPECT_EQ(calls, want);
}

// In a series of prescans the title says which frame of how many runs, in the language; a single
// prescan keeps the plain title.
TEST_F(PrescanDialogTest, TitleOfASeriesSaysWhichFrameOfHowMany)
{
    OpenScanner();
    for (const auto& [step, title] : std::vector<std::pair<OrvikSeriesStep, std::string>>{
             {{2, 4}, "Prescan - Frame 2 of 4"}, {{1, 1}, "Prescan"}, {{0, 0}, "Prescan"}}) {
        PrescanSeriesStep() = step;
        m_log = std::make_shared<progtest::JobLog>();
        OrvikDialogPrescan dialog(nullptr, Job());
        EXPECT_EQ(dialog.GetTitle().utf8_string(), title);
        uitest::ShowModalAnd(&dialog, [&] { m_log->end = true; });
    }
    EXPECT_EQ(SeriesStepText(3, 36).utf8_string(), "Frame 3 of 36");
    PrescanSeriesStep() = OrvikSeriesStep();
}

// The stop button asks first; yes stops the job (no hand-off), no lets it go on.
TEST_F(PrescanDialogTest, StopAnsweredYesEndsWith5101WithoutHandOffAndNoGoesOn)
{
    OrvikScanner& scanner = OpenScanner();
    m_log->endOnCancel = false;
    int rc = 0;
    {
        OrvikDialogPrescan dialog(nullptr, Job());
        rc = uitest::ShowModalAnd(&dialog, [&] {
            g_nProgress = 10;
            SetProgressText("Process...");
            Tick(&dialog);
            ASSERT_TRUE(dialog.StopButton()->IsEnabled());

            // No: nothing changes.
            dialog.CallAfter([&] {
                OrvikDialogPrescanStop* stop = dialog.OpenStopDialog();
                ASSERT_NE(stop, nullptr);
                EXPECT_EQ(stop->GetClientSize(), wxSize(400, 130));
                EXPECT_TRUE(uitest::Screenshot(stop, "screenshot_progress_stop.png"));
                Tick(&dialog);  // the timer goes on behind the question
                EXPECT_TRUE(uitest::ClickButton(stop, wxID_NO));
            });
            EXPECT_TRUE(uitest::ClickButton(&dialog, OrvikDialogPrescan::kIdStop));
            EXPECT_EQ(dialog.OpenStopDialog(), nullptr);
            EXPECT_TRUE(dialog.StopButton()->IsEnabled());
            EXPECT_FALSE(dialog.m_bCancelled);
            EXPECT_FALSE(scanner.m_bCancel);
            EXPECT_FALSE(g_bStopConfirmed);

            // Yes: the device scan and the job are told to stop.
            dialog.CallAfter([&] { EXPECT_TRUE(uitest::ClickButton(dialog.OpenStopDialog(), wxID_YES)); });
            EXPECT_TRUE(uitest::ClickButton(&dialog, OrvikDialogPrescan::kIdStop));
            EXPECT_FALSE(dialog.StopButton()->IsEnabled());
            EXPECT_TRUE(dialog.m_bCancelled);
            EXPECT_TRUE(scanner.m_bCancel);
            EXPECT_TRUE(g_bStopConfirmed);
            Tick(&dialog);
            EXPECT_EQ(Label(dialog.ProgressLabel()), "Stopping the scan...");
            m_log->end = true;  // the job notices the stop
        });
    }
    EXPECT_EQ(rc, kDialogStopped);
    EXPECT_EQ(m_log->handOffs, 0);
    EXPECT_EQ(m_log->cleanups, 1);
    EXPECT_TRUE(LogHas("Cancel Scan : Yes Button"));
}

// A failed job ends with 5101 only when the device says the holder is missing (or the scan was
// stopped); any other failure ends with 5100.
TEST_F(PrescanDialogTest, FailedJobResultFollowsTheDeviceError)
{
    struct Case {
        const char* name;
        bool removeHolder;
        int want;
    } cases[] = {
        {"other failure", false, kDialogDone},
        {"holder not inserted", true, kDialogStopped},
    };
    OpenScanner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeHolder) {
            Control("holder=removed\n");
            ASSERT_TRUE(WaitFor([&] { return !g_pScanner->m_bHolderInserted; }));
        }
        m_log = std::make_shared<progtest::JobLog>();
        m_log->failAtEnd = true;
        int rc = 0;
        {
            OrvikDialogPrescan dialog(nullptr, Job([&](OrvikJobMonitor&) {
                if (c.removeHolder) {
                    EXPECT_FALSE(g_pScanner->FilmNext());  // the device answers 0x92001
                }
            }));
            rc = uitest::ShowModalAnd(&dialog, [&] { m_log->end = true; });
        }
        EXPECT_EQ(rc, c.want);
        EXPECT_EQ(m_log->handOffs, 0);
        EXPECT_EQ(m_log->cleanups, 1);
    }
}

TEST(ProgressResultCode, HolderMissingStopAndOtherFailures)
{
    struct Case {
        bool failed;
        int32_t error;
        bool deviceCancel, userStopped;
        int want;
    } cases[] = {
        {false, 0, false, false, kDialogDone},
        {false, 0, true, false, kDialogStopped},
        {false, 0, false, true, kDialogStopped},
        {true, 0x92001, false, false, kDialogStopped},
        {true, 0x93001, false, false, kDialogStopped},
        {true, kDeviceErrorPastLastFrame, false, false, kDialogStopped},  // the holder ran empty: the series ends
        {true, 0x98083, false, false, kDialogDone},
        {true, 0x98083, true, false, kDialogStopped},
        {false, 0x92001, false, false, kDialogDone},  // the error counts only for a failed job
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressResultCode(c.failed, c.error, c.deviceCancel, c.userStopped), c.want)
            << c.failed << " " << std::hex << c.error << " " << c.deviceCancel << c.userStopped;
}

TEST_F(PrescanDialogTest, DiskFullIsShownOnceAfterTheDialogEnds)
{
    OpenScanner();
    uitest::BoxRecorder boxes;
    int rc = 0;
    {
        OrvikDialogPrescan dialog(nullptr, Job());
        rc = uitest::ShowModalAnd(&dialog, [&] {
            g_bDiskFull = 1;
            m_log->end = true;
        });
    }
    EXPECT_EQ(rc, kDialogDone);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The disk is full.\nPlease free some space and try again.");
    EXPECT_EQ(boxes.boxes[0].caption, "Quorin");
    EXPECT_FALSE(g_bDiskFull);
}

// A dialog destroyed while its job still runs stops the job and waits for it, so the worker never
// reports to a dialog that is gone; no hand-off follows.
TEST_F(PrescanDialogTest, DialogDestroyedBeforeTheEndStopsAndWaitsForTheWorker)
{
    OpenScanner();
    {
        OrvikDialogPrescan dialog(nullptr, Job());
    }
    EXPECT_EQ(m_log->started, 1);
    EXPECT_EQ(m_log->handOffs, 0);
    EXPECT_EQ(m_log->cleanups, 1);
}

}  // namespace

namespace {

// A job that throws from its steps on the GUI thread never takes the window down: the dialog ends
// by itself (a failed job) and cleans up.
class ThrowingJob : public OrvikProgressJob {
public:
    explicit ThrowingJob(int* cleanups) : m_pCleanups(cleanups) {}
    void Prepare(OrvikJobMonitor&) override { throw std::runtime_error("no film terms"); }
    void Start(OrvikJobMonitor&) override { throw std::runtime_error("no thread"); }
    void HandOff(int32_t, bool) override { throw std::runtime_error("not reached"); }
    void Cleanup() override
    {
        ++*m_pCleanups;
        throw std::runtime_error("cleanup failed");
    }

private:
    int* m_pCleanups;
};

TEST_F(PrescanDialogTest, JobStepsThatThrowEndTheDialogAsAFailedJob)
{
    OpenScanner();
    int cleanups = 0;
    int rc = 0;
    {
        OrvikDialogPrescan dialog(nullptr, std::make_unique<ThrowingJob>(&cleanups));
        rc = uitest::ShowModalAnd(&dialog, [] {});
    }
    EXPECT_EQ(rc, kDialogDone);
    EXPECT_EQ(cleanups, 1);
    EXPECT_TRUE(LogHas("prescan start: no thread"));
}

}  // namespace
