/*
 * Supports the prescan and scan progress dialogs. A job monitor lets worker threads ask the user
 * questions on the GUI thread. A tick updates the gauge, label and stop button from the global
 * progress value or from a simulated-progress file. Helpers cover device error codes, result
 * codes, helper processes and a background download of the update information. OrvikProgressDialog
 * owns its job: PrepareJob, StartTicking and StartJob set it up, and the timer ticks until the
 * worker sets the finished flag. Finish or EndJob then end it, and EndJob waits for a worker that
 * has not ended.
 */
#include "ui/gui_monitor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/thread.h>
#include <wx/window.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/log.h"
#include "app/startup.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "imageproc/ip_common.h"
#include "imageproc/model_facts.h"
#include "update/update.h"
#include "ui/dialog_prescan_stop.h"
#include "settings/lang_format.h"
#include "settings/settings.h"
#include "ui/message_box.h"

extern char** environ;

namespace {

// The answer given without asking, used when the monitor is detached or no app exists: No for
// yes/no questions, OK otherwise.
OrvikJobMonitor::Answer DefaultAnswer(OrvikJobMonitor::Buttons buttons)
{
    return buttons == OrvikJobMonitor::ButtonsYesNo ? OrvikJobMonitor::AnswerNo : OrvikJobMonitor::AnswerOk;
}

// Boxes that are not yes/no always answer OK, whatever the box returned.
OrvikJobMonitor::Answer AnswerOf(int boxResult, OrvikJobMonitor::Buttons buttons)
{
    if (buttons != OrvikJobMonitor::ButtonsYesNo)
        return OrvikJobMonitor::AnswerOk;
    return boxResult == wxYES ? OrvikJobMonitor::AnswerYes : OrvikJobMonitor::AnswerNo;
}

long StyleOf(OrvikJobMonitor::Buttons buttons)
{
    return (buttons == OrvikJobMonitor::ButtonsYesNo ? wxYES_NO : wxOK) | wxCENTRE;
}

// One question waiting for its answer on the GUI thread.
struct Question {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    OrvikJobMonitor::Answer answer = OrvikJobMonitor::AnswerNo;

    // Only the first completion counts. A question answered by both the box and DetachMonitor
    // keeps the first answer, and waiters are woken once.
    void Complete(OrvikJobMonitor::Answer a)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (done)
            return;
        answer = a;
        done = true;
        answered.notify_all();
    }
};

}  // namespace

// Shared by shared_ptr with callbacks queued on the GUI thread, so a callback that runs after the
// monitor is gone still finds it. `pending` lists the unanswered worker questions for
// DetachMonitor.
struct OrvikGuiJobMonitor::Shared {
    std::mutex lock;
    bool detached = false;
    wxWindow* parent = nullptr;
    std::vector<std::pair<std::shared_ptr<Question>, Buttons>> pending;
};

OrvikGuiJobMonitor::OrvikGuiJobMonitor() : m_shared(std::make_shared<Shared>()) {}

OrvikGuiJobMonitor::~OrvikGuiJobMonitor() { DetachMonitor(); }

void OrvikGuiJobMonitor::SetMessageParent(wxWindow* parent)
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->parent = parent;
}

// Answers every pending question with its default outside the lock, so blocked workers resume.
// Queued callbacks that run later see `detached` and show nothing.
void OrvikGuiJobMonitor::DetachMonitor()
{
    std::vector<std::pair<std::shared_ptr<Question>, Buttons>> pending;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->detached = true;
        m_shared->parent = nullptr;
        pending.swap(m_shared->pending);
    }
    for (auto& q : pending)
        q.first->Complete(DefaultAnswer(q.second));
}

OrvikJobMonitor::Answer OrvikGuiJobMonitor::AskUser(const wxString& text, const wxString& caption, Buttons buttons)
{
    wxWindow* parent = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        if (m_shared->detached || !wxTheApp)
            return DefaultAnswer(buttons);
        parent = m_shared->parent;
    }
    // On the GUI thread the box is shown directly; queuing it would deadlock, since this thread
    // would wait for a callback only it can run.
    if (wxIsMainThread())
        return AnswerOf(OrvikMessageBox(text, caption, StyleOf(buttons), parent), buttons);

    // Worker thread: the box is shown by the GUI thread; this thread waits for the answer (or for
    // the dialog to go away, which answers it with the default).
    auto question = std::make_shared<Question>();
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        // Checked again under the lock DetachMonitor takes. A question is either registered before
        // the detach, and answered by it, or never registered.
        if (m_shared->detached)
            return DefaultAnswer(buttons);
        m_shared->pending.emplace_back(question, buttons);
    }
    std::shared_ptr<Shared> shared = m_shared;
    // The callback gets copies of the texts because the worker may return after a detach before
    // the callback runs.
    const wxString textCopy = text, captionCopy = caption;
    wxTheApp->CallAfter([shared, question, textCopy, captionCopy, buttons] {
        wxWindow* owner = nullptr;
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            // After a detach the question is already answered with its default, so no box is
            // shown.
            if (shared->detached)
                return;
            owner = shared->parent;
        }
        const int result = OrvikMessageBox(textCopy, captionCopy, StyleOf(buttons), owner);
        question->Complete(AnswerOf(result, buttons));
    });
    {
        std::unique_lock<std::mutex> wait(question->lock);
        question->answered.wait(wait, [&] { return question->done; });
    }
    {
        // Removes the question from the list unless DetachMonitor already took it.
        std::lock_guard<std::mutex> guard(m_shared->lock);
        auto& list = m_shared->pending;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first == question) {
                list.erase(it);
                break;
            }
    }
    return question->answer;
}

// Polls every 5 ms until the job-ended report or limitMs. On the GUI thread it processes pending
// events, so queued callbacks the worker waits on, such as AskUser boxes, can run. A 120000 ms
// limit allows up to 24000 polls.
bool OrvikGuiJobMonitor::WaitForJobEnd(int limitMs)
{
    for (int waited = 0; !m_bJobEndedCalled && waited < limitMs; waited += 5) {
        if (wxTheApp && wxIsMainThread())
            wxTheApp->ProcessPendingEvents();
        wxMilliSleep(5);
    }
    return m_bJobEndedCalled != 0;
}

// Runs one step and logs any exception under the step's name instead of letting it escape. Returns
// true only when the step returned normally.
bool RunJobStep(const char* what, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        ORVIK_LOG(wxString::Format("%s: %s", what, e.what()), LOG_ERROR);
    } catch (...) {
        ORVIK_LOG(wxString::Format("%s: unknown failure", what), LOG_ERROR);
    }
    return false;
}

OrvikProgressHooks& ProgressHooks()
{
    static OrvikProgressHooks hooks;
    return hooks;
}

OrvikSeriesStep& PrescanSeriesStep()
{
    static OrvikSeriesStep step;
    return step;
}

// Empty for a single frame or a frame below 1; frame 2 of 5 gives the language text filled with 2
// and 5.
wxString SeriesStepText(int32_t frame, int32_t count)
{
    if (count < 2 || frame < 1)
        return wxString();
    return FormatLangText(g_pLang, "Dialog_Progress_FrameOfCount", {frame, count});
}

wxString SimulatedProgressFilePath() { return XdgUserDir("DOCUMENTS") + "/VLM5_INFO.log"; }

// Opens the simulated-progress file for reading and writing. The value is the little-endian 16-bit
// number at offset 2: bytes 02 00 give 2. It is 0 when the file is absent or too short, and
// *opened tells whether it opened.
int32_t ReadSimulatedProgressValue(bool stopConfirmed, bool* opened)
{
    if (opened)
        *opened = false;
    FILE* f = std::fopen(NarrowPath(SimulatedProgressFilePath()).c_str(), "r+b");
    if (!f)
        return 0;
    if (opened)
        *opened = true;
    unsigned char bytes[2] = {0, 0};
    int32_t value = 0;
    if (std::fseek(f, 2, SEEK_SET) == 0 && std::fread(bytes, 1, 2, f) == 2)
        value = bytes[0] | (bytes[1] << 8);
    // A confirmed stop is written into the file as the 16-bit value 1 at offset 4.
    if (stopConfirmed) {
        const unsigned char one[2] = {1, 0};
        if (std::fseek(f, 4, SEEK_SET) == 0)
            std::fwrite(one, 1, 2, f);
    }
    std::fclose(f);
    return value;
}

wxString CalibrationText(bool aligning, int dots)
{
    // The dots count is appended as periods: 3 gives three, and a negative count gives none.
    return DeviceText(aligning ? "Dialog_DminAlignment" : "Dialog_Calibrating") +
           wxString('.', static_cast<size_t>(dots > 0 ? dots : 0));
}

// 0 without a scanner or its function, or when the call fails; the call runs under the scanner
// lock.
int32_t DeviceErrorCode()
{
    if (!g_pScanner || !g_pScanner->m_pFunc)
        return 0;
    OrvikScannerAutoLock lock(g_pScanner->m_lock);
    int32_t code = 0;
    if (!g_pScanner->m_pFunc(ID_GetErrorCode, &code))
        code = 0;
    return code;
}

// When the job failed with a no-holder or past-last-frame error it ends as stopped. Otherwise it
// ends as stopped only on a device or user cancel, so a failure with another error ends as done.
int ProgressResultCode(bool failed, int32_t deviceError, bool deviceCancel, bool userStopped)
{
    if (failed && (deviceError == kDeviceErrorNoHolder1 || deviceError == kDeviceErrorNoHolder2 ||
                   deviceError == kDeviceErrorPastLastFrame))
        return kDialogStopped;
    return deviceCancel || userStopped ? kDialogStopped : kDialogDone;
}

wxString ProgressText(const char* key, const wxString& value)
{
    const wxString text = FormatLangText(g_pLang, key, {value});
    // Without a language text the key and value are joined, e.g. ProgressText("Dialog_Scan_Msg",
    // 2) gives "Dialog_Scan_Msg 2".
    return text.empty() ? wxString(key) + " " + value : text;
}

wxString ProgressText(const char* key, int value)
{
    const wxString text = FormatLangText(g_pLang, key, {value});
    return text.empty() ? wxString(key) + wxString::Format(" %d", value) : text;
}

// Starts the program from the application folder with the given arguments and the current
// environment. Returns its exit status, or -1 when it cannot start, fails to exit normally, or is
// killed at the wait limit.
int RunHelperAndWait(const wxString& program, const std::vector<std::string>& args)
{
    const std::string path = NarrowPath(g_strAppDir + program);
    std::vector<std::string> words;
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv needs mutable char pointers; they point into `words`, which lives until the function
    // returns.
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t child = 0;
    const int rc = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        ORVIK_LOG(wxString::Format("cannot start %s (%d)", program, rc), LOG_ERROR);
        return -1;
    }
    // Waited for, but not for ever: a helper that hangs (a keyring prompt nobody answers) would
    // freeze the window.
    int status = 0;
    // `waited` counts only the 10 ms sleeps, so the 30000 ms default allows about 3000 polls
    // before the kill.
    for (int waited = 0;; waited += 10) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (waited >= g_nHelperWaitLimitMs) {
            ORVIK_LOG(wxString::Format("%s did not end; stopped", program), LOG_ERROR);
            // After SIGKILL the child is reaped, with retries on EINTR, so no zombie remains.
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        wxMilliSleep(10);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ORVIK_LOG(wxString::Format("%s auth test: %d", program, code), LOG_MESSAGE);
    return code;
}

// Tunable timing and shared state: the sleep in each simulated tick, the helper wait limit, the
// two simulated percents, and the once-only flag for the update-information download.
std::atomic<int32_t> g_nSimulatedTickSleepMs{500};
std::atomic<int32_t> g_nHelperWaitLimitMs{30000};
std::atomic<int32_t> g_nPrescanSimulatedPercent{0};
std::atomic<int32_t> g_nScanSimulatedPercent{0};
std::atomic<uint8_t> g_bUpdateFileFetched{0};

// Zeroes both simulated percents, allows another update download, and clears the prescan series
// step.
void ResetProgressDialogState()
{
    g_nPrescanSimulatedPercent = 0;
    g_nScanSimulatedPercent = 0;
    g_bUpdateFileFetched = 0;
    PrescanSeriesStep() = OrvikSeriesStep();
}

// The gauge source has three cases. Models without SpeedMode show g_nProgress. With SpeedMode and
// a nonzero scan mode, real progress is used when nonzero, else the simulated-progress file drives
// it. With scan mode 0 the simulated counter is shown as it is. The label then shows the cancel
// text, the real progress text, or a calibrating text with changing dots while no lines have
// arrived.
void RunProgressTick(const OrvikProgressTick& t)
{
    const int32_t progress = g_nProgress.load();
    int32_t simValue = -1;  // the value read from the simulated-progress file in this tick, if any
    if (!IPModelHas(g_nModelCode, IPModelFacts::SpeedMode)) {
        t.gauge->SetValue(std::clamp<int32_t>(progress, 0, 100));
        *t.simulated = 0;
    } else if (g_nScanMode != 0) {
        if (progress != 0) {
            t.gauge->SetValue(std::clamp<int32_t>(progress, 0, 100));
            *t.simulated = 0;
        } else {
            bool opened = false;
            const bool stopConfirmed = g_bStopConfirmed.load() != 0;
            simValue = ReadSimulatedProgressValue(stopConfirmed, &opened);
            if (opened && stopConfirmed) {
                if (t.prescan)
                    WriteLog("OrvikDialogPrescan", 218,
                             wxString::Format("Prescan : Cancel Prescan : Simulate Prescan Percent = %d",
                                              t.simulated->load()),
                             LOG_MESSAGE);
                else
                    WriteLog("OrvikDialogScan", 621,
                             wxString::Format("Scan : Cancel Scan : Simulate Scan Percent = %d", t.simulated->load()),
                             LOG_MESSAGE);
            }
            // File value 2 advances the simulated counter by one per tick, wrapping past 100 to 0.
            // Update repaints the gauge before the tick sleeps, 500 ms by default.
            if (simValue == 2) {
                const wxString text = ProgressText("Dialog_Scan_Msg", static_cast<int>(t.filmIndex + 1));
                t.label->SetLabel(text);
                if (*t.simulated > 100)
                    *t.simulated = 0;
                t.gauge->SetValue(std::clamp<int32_t>(t.simulated->load(), 0, 100));
                t.gauge->Update();
                wxMilliSleep(static_cast<unsigned long>(std::max<int32_t>(0, g_nSimulatedTickSleepMs.load())));
                ++*t.simulated;
                // A confirmed stop keeps the button disabled: the simulation runs on until the
                // device has stopped, but there is nothing left to stop.
                if (!t.cancelled)
                    t.stop->Enable();
            }
        }
    } else {
        t.gauge->SetValue(std::clamp<int32_t>(t.simulated->load(), 0, 100));
    }

    WriteLog(t.prescan ? "OrvikDialogPrescan" : "OrvikDialogScan", t.prescan ? 253 : 696,
             wxString::Format("Scan Percent = %d", progress), LOG_MESSAGE);

    // A cancel zeroes the simulated counter and shows the cancel text. Real progress turns the
    // calibrating text off and enables stop.
    if (t.cancelled) {
        *t.simulated = 0;
        t.label->SetLabel(DeviceText("Dialog_Cancel_Scan_Msg"));
    } else if (progress != 0) {
        *t.showCalibrating = false;
        t.stop->Enable();
        t.label->SetLabel(GetProgressText());
    } else if (*t.showCalibrating && (!g_pScanner || g_pScanner->m_nLinesReceived == 0)) {
        if (simValue == 2)
            t.stop->Enable();
        *t.dots = NextCalibrationDots(*t.dots);
        const wxString text = CalibrationText(g_pScanner && g_pScanner->m_bAligning, *t.dots);
        if (t.waitForLock) {
            SetProgressText(text);
        } else if (g_hProgressLock.TryLock()) {
            // The prescan timer never waits for the worker: the text is stored only when the lock is free.
            g_strProgress = text;
            g_hProgressLock.Unlock();
        }
        t.label->SetLabel(text);
    }
}

// --- the update file download

namespace {

// Allows one background download of the update information at a time; `running` is guarded by
// `lock`, and `ended` signals when it clears.
struct UpdateFetch {
    std::mutex lock;
    std::condition_variable ended;
    std::thread worker;
    bool running = false;

    // At process exit a download still running is waited for (it ends by its own time-out).
    ~UpdateFetch()
    {
        if (worker.joinable())
            worker.join();
    }
};

UpdateFetch& TheUpdateFetch()
{
    static UpdateFetch fetch;
    return fetch;
}

}  // namespace

// Runs once until ResetProgressDialogState clears the flag. It waits for any earlier download to
// end before starting a new worker.
void StartUpdateFileFetch()
{
    if (g_bUpdateFileFetched.exchange(1))
        return;
    UpdateFetch& f = TheUpdateFetch();
    std::unique_lock<std::mutex> guard(f.lock);
    // Another download can only be under way after ResetProgressDialogState (tests).
    f.ended.wait(guard, [&f] { return !f.running; });
    // The old thread object is moved out first because assigning to a joinable std::thread
    // terminates the program; it is joined after unlocking.
    std::thread previous = std::move(f.worker);
    f.running = true;
    f.worker = std::thread([&f] {
        RunJobStep("update.xml download", [] { FetchUpdateInfo(); });
        std::lock_guard<std::mutex> done(f.lock);
        f.running = false;
        f.ended.notify_all();
    });
    guard.unlock();
    if (previous.joinable())
        previous.join();
}

bool UpdateFileFetchRunning()
{
    UpdateFetch& f = TheUpdateFetch();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.running;
}

// True when no download is running or it ends within limitMs, false on timeout.
bool WaitForUpdateFileFetch(int limitMs)
{
    UpdateFetch& f = TheUpdateFetch();
    std::unique_lock<std::mutex> guard(f.lock);
    return f.ended.wait_for(guard, std::chrono::milliseconds(limitMs), [&f] { return !f.running; });
}

// --- OrvikProgressDialog

OrvikProgressDialog::OrvikProgressDialog(wxWindow* parent, const wxString& title, const wxSize& clientSize,
                                         bool scan, std::unique_ptr<OrvikProgressJob> job)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxCAPTION),
      m_bScan(scan),
      m_pJob(job ? std::move(job) : scan ? MakeScanPipelineJob() : MakePrescanPipelineJob()),
      m_timer(this)
{
    SetClientSize(clientSize);
    // Neither Escape nor a close request ends a running job; only the stop button does.
    SetEscapeId(wxID_NONE);
    // Questions the worker asks open over this dialog.
    SetMessageParent(this);
}

OrvikProgressDialog::~OrvikProgressDialog() { EndJob(); }

// Resets the image-processing abort flag, the confirmed-stop flag and the device cancel flag.
void OrvikProgressDialog::ClearStopFlags()
{
    IP_AbortFlag = false;
    g_bStopConfirmed = 0;
    if (g_pScanner)
        g_pScanner->m_bCancel = 0;
}

void OrvikProgressDialog::PrepareJob()
{
    // A failed preparation is only logged; the film index is read afterwards either way.
    RunJobStep(m_bScan ? "scan preparation" : "prescan preparation", [this] { m_pJob->Prepare(*this); });
    m_nFilmIndex = g_pScanner ? g_pScanner->m_nFilmIndex.load() : 0;
}

void OrvikProgressDialog::StartTicking(int stopId)
{
    Bind(wxEVT_TIMER, &OrvikProgressDialog::OnTimer, this);
    Bind(wxEVT_BUTTON, &OrvikProgressDialog::OnStop, this, stopId);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikProgressDialog::OnClose, this);
    // The derived dialog passes its stop button id; ticks come every 100 ms.
    m_timer.Start(100);
}

void OrvikProgressDialog::StartJob()
{
    m_bStarted = RunJobStep(m_bScan ? "scan start" : "prescan start", [this] { m_pJob->Start(*this); });
    if (!m_bStarted) {
        // No worker: the first tick ends the dialog.
        m_bFailed = 1;
        m_bFinished = 1;
    }
}

// Once a run has been waited for, m_bStarted is cleared, so a later call only stops the timer and
// detaches.
void OrvikProgressDialog::EndJob()
{
    m_timer.Stop();
    // Detaching first answers any question the worker is waiting on, so the wait below does not
    // hang on an unshown box.
    DetachMonitor();
    if (!m_bStarted)
        return;
    if (!m_bEnded && !m_bFinished) {
        // The dialog goes away before its job reported the end (it was never shown, or was ended
        // from outside): stop the job. The worker still holds this monitor, so wait for it.
        m_bCancelled = 1;
        if (m_bScan)
            IP_AbortFlag = true;
        if (g_pScanner)
            g_pScanner->m_bCancel = 1;
    }
    // Waits up to 120000 ms, polling every 5 ms; a worker that has not ended by then is only
    // logged.
    if (!WaitForJobEnd(120000))
        ORVIK_LOG(m_bScan ? "scan worker did not end" : "prescan worker did not end", LOG_ERROR);
    m_bStarted = false;
}

std::atomic<int32_t>& OrvikProgressDialog::Simulated()
{
    // Each dialog kind keeps its own simulated counter in a global.
    return m_bScan ? g_nScanSimulatedPercent : g_nPrescanSimulatedPercent;
}

void OrvikProgressDialog::OnClose(wxCloseEvent& event)
{
    // Only the stop button ends a running job.
    if (event.CanVeto())
        event.Veto();
}

void OrvikProgressDialog::OnTimer(wxTimerEvent&)
{
    // m_bEnded makes ticks after Finish do nothing.
    if (m_bEnded)
        return;
    // The derived dialog's hook can skip the tick by returning false.
    if (!OnTickStart())
        return;
    // The dialog finishes only after any open stop question closes, so Finish does not end the
    // modal loop underneath it.
    if (m_bFinished && !m_pStopDialog) {
        Finish();
        return;
    }
    OrvikProgressTick tick;
    tick.gauge = m_pGauge;
    tick.label = m_pLabel;
    tick.stop = m_pStop;
    tick.dots = &m_nDots;
    tick.showCalibrating = &m_bShowCalibrating;
    tick.simulated = &Simulated();
    tick.filmIndex = m_nFilmIndex;
    tick.cancelled = m_bCancelled != 0;
    tick.waitForLock = m_bScan;
    tick.prescan = !m_bScan;
    RunProgressTick(tick);
}

// Clearing m_bFinished and setting m_bEnded keeps Finish from running twice. The device error is
// read only on failure: a failed job with a no-holder error ends with kDialogStopped, and a scan
// with IP_AbortFlag set always ends stopped.
void OrvikProgressDialog::Finish()
{
    m_timer.Stop();
    Simulated() = 0;
    m_bFinished = 0;
    m_bEnded = true;
    const bool failed = m_bFailed != 0;
    const int32_t error = failed ? DeviceErrorCode() : 0;
    const bool deviceCancel = g_pScanner && g_pScanner->m_bCancel;
    int result = ProgressResultCode(failed, error, deviceCancel, m_bUserStopped);
    if (m_bScan && IP_AbortFlag)
        result = kDialogStopped;
    // Outside a modal loop the result is stored for the caller.
    if (IsModal())
        EndModal(result);
    else
        SetReturnCode(result);
    // The disk-full flag is cleared before its box, so it is reported once, over the parent.
    if (g_bDiskFull) {
        g_bDiskFull = 0;
        OrvikMessageBox(DeviceText("Disk_Full"), DeviceText("Base_AppName"), wxOK | wxCENTRE, GetParent());
    }
}

void OrvikProgressDialog::OnStop(wxCommandEvent&)
{
    // A second click while the question is open is ignored; m_pStopDialog also holds off Finish in
    // OnTimer.
    if (m_pStopDialog)
        return;
    OrvikDialogPrescanStop stop(this);
    m_pStopDialog = &stop;
    // Only Yes stops. It sets the device cancel flag and disables stop, and from then on the tick
    // shows the cancel text.
    if (stop.ShowModal() == kDialogYes) {
        if (g_pScanner)
            g_pScanner->m_bCancel = 1;
        m_pStop->Disable();
        m_bCancelled = 1;
        if (m_bScan)
            IP_AbortFlag = true;  // the long file operations stop too
        m_bUserStopped = true;
    }
    m_pStopDialog = nullptr;
}
