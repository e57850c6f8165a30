// The job monitor of the progress dialogs and what the two progress dialogs share: questions from a
// worker thread shown as message boxes on the GUI thread, the job a dialog drives, the calls the
// dialogs make into the main window, the simulated-progress file and the result codes.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device_threads.h"  // kDialogDone (5100), kDialogStopped (5101)
#include "pipeline/job_monitor.h"

class wxWindow;

// Stop dialog results.
constexpr int kDialogYes = 5103;
constexpr int kDialogNo = 5104;

// OrvikJobMonitor for windows. AskUser on the GUI thread shows the box at once; on any other thread
// it queues the box to the GUI thread (CallAfter) and waits for the answer. After DetachMonitor
// (the dialog is going away) waiting and later questions get AnswerOk / AnswerNo without a box.
class OrvikGuiJobMonitor : public OrvikJobMonitor {
public:
    OrvikGuiJobMonitor();
    ~OrvikGuiJobMonitor() override;
    OrvikGuiJobMonitor(const OrvikGuiJobMonitor&) = delete;
    OrvikGuiJobMonitor& operator=(const OrvikGuiJobMonitor&) = delete;

    Answer AskUser(const wxString& text, const wxString& caption, Buttons buttons) override;

    // The window the boxes belong to (null: no parent).
    void SetMessageParent(wxWindow* parent);
    void DetachMonitor();

    // Notes that the worker has made its last call on this monitor.
    void JobEnded() override { m_bJobEndedCalled = 1; }
    // Waits (running queued GUI calls meanwhile) until the worker has called JobEnded, at most
    // `limitMs`. False when it did not.
    bool WaitForJobEnd(int limitMs);
    std::atomic<uint8_t> m_bJobEndedCalled{0};

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// The work a progress dialog drives. The real prescan and scan pipelines come from
// MakePrescanPipelineJob / MakeScanPipelineJob; tests hand in their own.
class OrvikProgressJob {
public:
    virtual ~OrvikProgressJob() = default;
    // GUI thread, in the dialog's constructor, before the worker starts.
    virtual void Prepare(OrvikJobMonitor& monitor) = 0;
    // Creates the worker thread for `monitor` and lets it run. The worker sets m_bFinished (and
    // m_bFailed for a failed job) when it is done, then calls monitor.JobEnded() as its last use of
    // the monitor.
    virtual void Start(OrvikJobMonitor& monitor) = 0;
    // Prescan only: gives the finished preview to the displayed image of device frame `filmIndex`
    // (the frame the prescan ran on); not after a stop or a failure. `recordRenewed`: the thumbnail
    // panel has just made or renewed that frame's record, so the preview goes into it as it is.
    virtual void HandOff(int32_t filmIndex, bool recordRenewed)
    {
        (void)filmIndex;
        (void)recordRenewed;
    }
    // Deletes the working "*.raw" files (kept in engineer mode); progress 100.
    virtual void Cleanup() = 0;
};

// Runs one step of a job on the GUI thread; an exception from it is logged and answered false
// (nothing thrown leaves a window's constructor, destructor or event handler).
bool RunJobStep(const char* what, const std::function<void()>& step);

std::unique_ptr<OrvikProgressJob> MakePrescanPipelineJob();
std::unique_ptr<OrvikProgressJob> MakeScanPipelineJob();

// What the progress dialogs ask of the main window and its panels. The main window fills these in
// when it builds its children; an empty function is skipped (or gives the default named).
struct OrvikProgressHooks {
    // Prescan start: the frame-settings dialog's spin value back to 1.
    std::function<void()> resetFrameSettings;
    // Prescan end (not stopped, not failed): the main window's refresh flag, read and cleared.
    std::function<bool()> takeRefreshRequest;
    // ... when it was set: refresh the controller state, the thumbnail panel and the frame list.
    std::function<void()> refreshDeviceState;
    // ... then: tell the thumbnail panel the frame index the prescan ran on.
    std::function<void(int32_t filmIndex)> showThumbnailFrame;
    // ... after the hand-off: refresh the main window, the thumbnail panel and the frame-settings dialog.
    std::function<void()> refreshAfterPrescan;
    // Scan end: repaint the viewer without erasing it.
    std::function<void()> refreshViewer;
    // The holder kind the main window's timer saw last (default: the controller's m_nHolderKind).
    std::function<int32_t()> holderKindSeen;
    // The frames scanned so far in the running scan command (default: the scan pipeline's run frame
    // counter) and how many it scans (default: the controller's run frame count).
    std::function<int32_t()> runFrameCounter;
    std::function<int32_t()> runFrameCount;
};
OrvikProgressHooks& ProgressHooks();

// The prescans of a series (a range or a list of frames): which one runs (from 1) and how many the
// series holds; a count of 0 or 1 is no series. The commands set it, the prescan dialog shows it.
struct OrvikSeriesStep {
    int32_t frame = 0;
    int32_t count = 0;
};
OrvikSeriesStep& PrescanSeriesStep();
// "Frame n of m" in the current language, or "" when `count` is below 2.
wxString SeriesStepText(int32_t frame, int32_t count);

// --- pieces shared by both progress dialogs

// The simulated percentages of model 81 (one per dialog) and the once-per-process flag of the
// scan dialog's "update.xml" download.
extern std::atomic<int32_t> g_nPrescanSimulatedPercent;
extern std::atomic<int32_t> g_nScanSimulatedPercent;
extern std::atomic<uint8_t> g_bUpdateFileFetched;
// Puts the values above back to their start values (tests).
void ResetProgressDialogState();

// "VLM5_INFO.log" in the user's Documents folder.
wxString SimulatedProgressFilePath();
// Reads the 16-bit value at offset 2 of the simulated-progress file (0 when the file does not open
// or is short). With `stopConfirmed` also writes the 16-bit value 1 at offset 4; `*opened` tells
// whether the file opened.
int32_t ReadSimulatedProgressValue(bool stopConfirmed, bool* opened = nullptr);

// The calibration dot counter: 0, 1, ... 19, 0, ...
inline int NextCalibrationDots(int dots) { return (dots + 1) % 20; }
// "Dialog_DminAlignment" or "Dialog_Calibrating" followed by `dots` dots.
wxString CalibrationText(bool aligning, int dots);

// The device's error code (ID_GetErrorCode), 0 without a controller or when the call fails.
int32_t DeviceErrorCode();
// 5100 or 5101 for a job that ended: a failed job with the holder missing (0x92001, 0x93001) gives
// 5101; otherwise 5101 when the device scan was stopped (`deviceCancel`, the controller's m_bCancel)
// or the user confirmed a stop, else 5100.
int ProgressResultCode(bool failed, int32_t deviceError, bool deviceCancel, bool userStopped);

// The language text of `key` filled with `value` (FormatLangText); without a language table the
// key followed by the value, so a message never comes out empty.
wxString ProgressText(const char* key, const wxString& value);
wxString ProgressText(const char* key, int value);

// Starts `program` (a file in the program folder) with `args` as separate arguments, no shell, and
// waits for it, at most g_nHelperWaitLimitMs (30 s; then it is stopped). Returns its exit status,
// -1 when it could not be started or did not end in time.
extern std::atomic<int32_t> g_nHelperWaitLimitMs;
int RunHelperAndWait(const wxString& program, const std::vector<std::string>& args);

// --- the part of the 100 ms tick both progress dialogs run (gauge, label, stop button)

class wxButton;
class wxGauge;
class wxStaticText;

// The GUI thread's pause in each tick of the simulated progress (500 ms; tests shorten it).
extern std::atomic<int32_t> g_nSimulatedTickSleepMs;

struct OrvikProgressTick {
    wxGauge* gauge = nullptr;
    wxStaticText* label = nullptr;
    wxButton* stop = nullptr;
    int* dots = nullptr;                       // the dialog's dot counter
    bool* showCalibrating = nullptr;           // the dialog's show-calibrating flag
    std::atomic<int32_t>* simulated = nullptr; // the dialog's simulated percentage
    int32_t filmIndex = 0;
    bool cancelled = false;                    // the job-cancelled flag
    bool waitForLock = false;                  // scan: wait for the progress lock; prescan: only when free
    bool prescan = true;                       // which dialog's log lines
};
// Steps 3 to 7 of a tick: gauge (or the simulated progress on model 81), the percent log line, and
// the label: the stop message, the progress text, or the calibration text with its dots. Once the
// job is stopped the stop button stays disabled.
void RunProgressTick(const OrvikProgressTick& tick);

// --- the "update.xml" download of the scan dialog's first tick

// Starts the download on a worker thread once per process (g_bUpdateFileFetched) and returns at
// once; the window never waits for the server. A failure is only logged.
void StartUpdateFileFetch();
// True while that download runs.
bool UpdateFileFetchRunning();
// Waits until it has ended, at most `limitMs`; false when it still runs (tests, shutdown).
bool WaitForUpdateFileFetch(int limitMs);

// --- the frame both progress dialogs share

class OrvikDialogPrescanStop;

// What the prescan and scan progress dialogs have in common: the job and its worker, the 100 ms
// timer, the progress label, gauge and stop button (made by each dialog at its own positions), the
// stop question, the end of the job with its result code, and the wait for the worker when the
// dialog goes away. The scan dialog differs where `scan` says: its stop also sets the abort flag of
// the long file operations and it then ends with 5101, it waits for the progress lock, and it keeps
// its own simulated percentage and log lines.
class OrvikProgressDialog : public wxDialog, public OrvikGuiJobMonitor {
public:
    wxButton* StopButton() const { return m_pStop; }
    wxGauge* Gauge() const { return m_pGauge; }
    wxStaticText* ProgressLabel() const { return m_pLabel; }
    // The stop dialog while it is shown, else null.
    OrvikDialogPrescanStop* OpenStopDialog() const { return m_pStopDialog; }

    // The controller's frame index when the dialog was made.
    int32_t m_nFilmIndex = 0;

protected:
    // Caption bar only, `title`, client area `clientSize`. `job` null: `scan` picks the real pipeline.
    OrvikProgressDialog(wxWindow* parent, const wxString& title, const wxSize& clientSize, bool scan,
                        std::unique_ptr<OrvikProgressJob> job);
    ~OrvikProgressDialog() override;

    // A new job starts unstopped: the stop of an earlier job stays in the abort, stop-confirmed and
    // device cancel flags until the next device scan, and would otherwise end this job as stopped.
    void ClearStopFlags();
    // The job's preparation, then m_nFilmIndex from the controller.
    void PrepareJob();
    // Binds the timer, the stop button `stopId` and the close veto, and starts the timer.
    void StartTicking(int stopId);
    // Creates the worker; when that fails the first tick ends the dialog as failed.
    void StartJob();
    // First thing in a dialog's destructor: the timer stops, questions get their default answer,
    // and a job still running is stopped and waited for.
    void EndJob();

    // Called at the start of every tick before anything else. False ends the tick there: the
    // dialog is still getting its job ready (no gauge, label or end of the dialog yet).
    virtual bool OnTickStart() { return true; }

    OrvikProgressJob& Job() { return *m_pJob; }
    // The finished flag was seen (the result is set).
    bool Ended() const { return m_bEnded; }

    wxStaticText* m_pLabel = nullptr;
    wxGauge* m_pGauge = nullptr;
    wxButton* m_pStop = nullptr;

private:
    void OnTimer(wxTimerEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Finish();
    std::atomic<int32_t>& Simulated();

    const bool m_bScan;
    std::unique_ptr<OrvikProgressJob> m_pJob;
    wxTimer m_timer;
    int m_nDots = 0;
    OrvikDialogPrescanStop* m_pStopDialog = nullptr;
    bool m_bShowCalibrating = true;
    bool m_bStarted = false;    // the worker was started
    bool m_bEnded = false;      // the finished flag was seen
    bool m_bUserStopped = false;
};
