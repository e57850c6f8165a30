#include "ui/dialog_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "device/orvik_thread.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "pipeline/file_output.h"
#include "pipeline/scan.h"
#include "settings/settings.h"
#include "settings/update.h"
#include "ui/dialog_prescan_stop.h"
#include "ui/message_box.h"
#include "ui/tool_tables.h"

namespace fs = std::filesystem;

OrvikDialogScan* OrvikDialogScan::g_pMain = nullptr;
const int OrvikDialogScan::kIdStop = wxID_HIGHEST + 2402;

namespace {

// The frame record whose scan resolution the information text shows: with device frame positions
// the record at list position `filmIndex`, otherwise the current one.
const OrvikImage* InfoFrame(int32_t filmIndex)
{
    if (g_pScanner && g_pScanner->m_functionInfo.byFilmIndex) {
        if (filmIndex >= 0 && filmIndex < static_cast<int32_t>(g_lstFrames.size()))
            return g_lstFrames[static_cast<size_t>(filmIndex)].get();
        return nullptr;
    }
    return CurrentFrame();
}

// "%4g" without the locale's decimal comma.
wxString FormatG4(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%4g", value);
    for (char* p = buffer; *p; ++p)
        if (*p == ',')
            *p = '.';
    return wxString::FromUTF8(buffer);
}

bool PathExists(const wxString& path)
{
    std::error_code ec;
    return fs::exists(fs::path(NarrowPath(path)), ec);
}

// Tries to create `path` for writing without ever touching a file that is already there. 1 when
// it was created (and removed again), 0 when it could not be created, -1 when it already exists.
int ProbeCreate(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? -1 : 0;
    ::close(fd);
    std::error_code ec;
    fs::remove(path, ec);
    return 1;
}

// Whether the output file `name` can be created: the name itself when it is free, else (it exists,
// for instance the unsuffixed name while several selections are scanned) a probe file beside it.
bool CanCreateOutput(const wxString& name)
{
    const std::string path = NarrowPath(name);
    const int rc = ProbeCreate(path);
    if (rc >= 0)
        return rc == 1;
    const fs::path folder = fs::path(path).parent_path();
    for (int i = 0; i < 100; ++i) {
        const fs::path probe = folder / (".quorin_write_test_" + std::to_string(getpid()) + "_" + std::to_string(i));
        const int r = ProbeCreate(probe.string());
        if (r >= 0)
            return r == 1;
    }
    return false;
}

}  // namespace

wxString ScanInfoText(int32_t filmIndex)
{
    static const char* const kFilmKeys[] = {"Base_Positive", "Base_Negative", "Base_BW"};
    wxString text = DeviceText(kFilmKeys[FilmTypeIndex()]);
    const int32_t holderKind = ProgressHooks().holderKindSeen ? ProgressHooks().holderKindSeen()
                               : g_pScanner                   ? g_pScanner->m_nHolderKind.load()
                                                              : 0;
    if (Is120Holder(holderKind))
        text += " 120 " + Film120FormatName(g_nFilmIndex);
    else
        text += " ";
    const OrvikImage* frame = InfoFrame(filmIndex);
    const int32_t dpi = frame ? frame->m_nScanDPI : g_nDPI;
    text += "\n" + DeviceText("Base_Resolution") + wxString::Format(": %d dpi", dpi);
    text += "\n" + wxString("1.00") + "." + "75" + "  " + FormatG4(g_fDeviceVersion) +
            wxString::Format("  %d", g_nModelCode);
    return text;
}

wxString ExistingOutputNames(int32_t filmIndex, wxString* single)
{
    const OutputNameSettings settings = CurrentOutputNameSettings(filmIndex);
    const OrvikImage* frame = CurrentFrame();
    if (frame && frame->m_nFrameNumber != filmIndex)
        frame = nullptr;
    const int count = frame ? static_cast<int>(frame->m_lstSelections.size()) : 0;
    const wxString one = OutputFileName(settings, 0, 1);
    if (single)
        *single = one;
    wxString existing;
    if (count >= 2) {
        for (int k = 0; k < count; ++k) {
            const wxString name = OutputFileName(settings, k, count);
            if (PathExists(name))
                existing += "," + name;
        }
    } else if (PathExists(one)) {
        existing = one;
    }
    return existing;
}

OrvikDialogScan::OrvikDialogScan(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job)
    : OrvikDialogScanBase(parent), m_pJob(job ? std::move(job) : MakeScanPipelineJob()), m_timer(this)
{
    g_pMain = this;
    SetMessageParent(this);
    // A new job starts unstopped: the stop of an earlier job stays in these flags until the next
    // device scan, and would otherwise end this job (or its result) as stopped.
    IP_AbortFlag = false;
    g_bStopConfirmed = 0;
    if (g_pScanner)
        g_pScanner->m_bCancel = 0;

    if (g_bSharingEdition && !g_bHostMode && (g_bSharing || g_bCloudStorage))
        InternetTest();

    RunJobStep("scan preparation", [this] { m_pJob->Prepare(*this); });
    m_nFilmIndex = g_pScanner ? g_pScanner->m_nFilmIndex.load() : 0;

    const OrvikProgressHooks& hooks = ProgressHooks();
    const int32_t counter = hooks.runFrameCounter ? hooks.runFrameCounter() : g_nRunFrameCounter.load();
    const int32_t count = hooks.runFrameCount ? hooks.runFrameCount()
                          : g_pScanner        ? g_pScanner->m_nRunFrameCount
                                              : 1;
    m_pLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(10, 10), wxSize(420, -1), wxST_NO_AUTORESIZE);
    m_pCounter = new wxStaticText(this, wxID_ANY, wxString::Format("%d / %d", counter, count), wxPoint(440, 10));
    m_pGauge = new wxGauge(this, wxID_ANY, 100, wxPoint(10, 35), wxSize(480, -1), wxGA_HORIZONTAL);
    m_pGauge->Centre(wxHORIZONTAL);
    m_pInfo = new wxStaticText(this, wxID_ANY, ScanInfoText(m_nFilmIndex), wxPoint(10, 70));
    m_pStop = new wxButton(this, kIdStop, DeviceText("Base_Cancel"), wxPoint(210, 130));
    m_pStop->Disable();
    m_pStop->Centre(wxHORIZONTAL);
    CentreOnScreen();

    Bind(wxEVT_TIMER, &OrvikDialogScan::OnTimer, this);
    Bind(wxEVT_BUTTON, &OrvikDialogScan::OnStop, this, kIdStop);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikDialogScan::OnClose, this);
    m_timer.Start(100);

    if (!g_bHostMode && !CheckOutputNames()) {
        // Nothing is scanned; the first tick ends the dialog.
        m_bNameCheckEnded = true;
        m_bFinished = 1;
        return;
    }
    m_bStarted = RunJobStep("scan start", [this] { m_pJob->Start(*this); });
    if (!m_bStarted) {
        // No worker: the first tick ends the dialog.
        m_bFailed = 1;
        m_bFinished = 1;
    }
}

OrvikDialogScan::~OrvikDialogScan()
{
    m_timer.Stop();
    DetachMonitor();
    WaitForWorker();
    RunJobStep("scan cleanup", [this] { m_pJob->Cleanup(); });
    if (ProgressHooks().refreshViewer)
        ProgressHooks().refreshViewer();
    RestoreProcessPriority();
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogScan::WaitForWorker()
{
    if (!m_bStarted)
        return;
    if (!m_bEnded && !m_bFinished) {
        // The dialog goes away before its job reported the end (it was never shown, or was ended
        // from outside): stop the job. The worker still holds this monitor, so wait for it.
        m_bCancelled = 1;
        IP_AbortFlag = true;
        if (g_pScanner)
            g_pScanner->m_bCancel = 1;
    }
    if (!WaitForJobEnd(120000))
        ORVIK_LOG("scan worker did not end", LOG_ERROR);
}

void OrvikDialogScan::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto())
        event.Veto();
}

void OrvikDialogScan::InternetTest()
{
    if (InternetReachable()) {
        g_bInternetReachable = 1;
        const std::vector<std::string> args = {"Velmora", "auth", "test", g_strLang.utf8_string()};
        if (g_bSharing)
            RunHelperAndWait("OrvikFacebook", args);
        if (g_bCloudStorage)
            RunHelperAndWait("OrvikDropBox", args);
    } else {
        g_bInternetReachable = 0;
        OrvikMessageBox(DeviceText("Dialog_Internet_WarningMsg"), DeviceText("Base_AppName"), wxOK | wxCENTRE, this);
    }
}

bool OrvikDialogScan::CheckOutputNames()
{
    wxString single;
    const wxString existing = ExistingOutputNames(m_nFilmIndex, &single);
    const wxString caption = DeviceText("Base_AppName");
    if (!existing.empty()) {
        const wxString text = ProgressText("Dialog_ScanSetup_FileExist", existing);
        return OrvikMessageBox(text, caption, wxYES_NO | wxCENTRE, this) == wxYES;
    }
    if (!CanCreateOutput(single)) {
        const wxString text = ProgressText("Dialog_ScanSetup_PathNotExit", single);
        OrvikMessageBox(text, caption, wxOK | wxCENTRE, this);
        return false;
    }
    return true;
}

void OrvikDialogScan::OnTimer(wxTimerEvent&)
{
    if (m_bEnded)
        return;
    if (!g_bUpdateFileFetched.exchange(1))
        FetchUpdateInfo();  // once per process; a failure is only logged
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
    tick.simulated = &g_nScanSimulatedPercent;
    tick.filmIndex = m_nFilmIndex;
    tick.cancelled = m_bCancelled != 0;
    tick.waitForLock = true;
    tick.prescan = false;
    RunProgressTick(tick);
}

void OrvikDialogScan::Finish()
{
    m_timer.Stop();
    g_nScanSimulatedPercent = 0;
    m_bFinished = 0;
    m_bEnded = true;
    const bool failed = m_bFailed != 0;
    const int32_t error = failed ? DeviceErrorCode() : 0;
    const bool deviceCancel = g_pScanner && g_pScanner->m_bCancel;
    int result = ProgressResultCode(failed, error, deviceCancel, m_bUserStopped);
    if (IP_AbortFlag)
        result = kDialogStopped;
    if (IsModal())
        EndModal(result);
    else
        SetReturnCode(result);
    if (g_bDiskFull) {
        g_bDiskFull = 0;
        OrvikMessageBox(DeviceText("Disk_Full"), DeviceText("Base_AppName"), wxOK | wxCENTRE, GetParent());
    }
}

void OrvikDialogScan::OnStop(wxCommandEvent&)
{
    if (m_pStopDialog)
        return;
    OrvikDialogPrescanStop stop(this);
    m_pStopDialog = &stop;
    const int answer = stop.ShowModal();
    if (answer == kDialogYes) {
        if (g_pScanner)
            g_pScanner->m_bCancel = 1;
        m_pStop->Disable();
        m_bCancelled = 1;
        IP_AbortFlag = true;
        m_bUserStopped = true;
    }
    m_pStopDialog = nullptr;
}
