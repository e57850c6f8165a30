#include "ui/dialog_prescan.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "device/orvik_thread.h"
#include "settings/settings.h"
#include "ui/dialog_prescan_stop.h"
#include "ui/message_box.h"

OrvikDialogPrescan* OrvikDialogPrescan::g_pMain = nullptr;
const int OrvikDialogPrescan::kIdStop = wxID_HIGHEST + 2401;

OrvikDialogPrescan::OrvikDialogPrescan(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job)
    : OrvikDialogPrescanBase(parent), m_pJob(job ? std::move(job) : MakePrescanPipelineJob()), m_timer(this)
{
    g_pMain = this;
    SetMessageParent(this);
    // A new job starts unstopped: the stop of an earlier job stays in these flags until the next
    // device scan, and would otherwise end this job (or its result) as stopped.
    IP_AbortFlag = false;
    g_bStopConfirmed = 0;
    if (g_pScanner)
        g_pScanner->m_bCancel = 0;

    // A new preview starts from the neutral frame settings.
    if (ProgressHooks().resetFrameSettings)
        ProgressHooks().resetFrameSettings();
    g_nExposureR = 100;
    g_nExposureG = 101;
    g_nExposureB = 101;

    RunJobStep("prescan preparation", [this] { m_pJob->Prepare(*this); });
    m_nFilmIndex = g_pScanner ? g_pScanner->m_nFilmIndex.load() : 0;

    m_pLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(10, 10), wxSize(480, -1), wxST_NO_AUTORESIZE);
    m_pGauge = new wxGauge(this, wxID_ANY, 100, wxPoint(10, 30), wxSize(480, -1), wxGA_HORIZONTAL);
    m_pGauge->Centre(wxBOTH);
    m_pStop = new wxButton(this, kIdStop, DeviceText("Base_Cancel"), wxPoint(210, 70));
    m_pStop->Disable();
    CentreOnScreen();

    Bind(wxEVT_TIMER, &OrvikDialogPrescan::OnTimer, this);
    Bind(wxEVT_BUTTON, &OrvikDialogPrescan::OnStop, this, kIdStop);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikDialogPrescan::OnClose, this);
    m_timer.Start(100);

    m_bStarted = RunJobStep("prescan start", [this] { m_pJob->Start(*this); });
    if (!m_bStarted) {
        // No worker: the first tick ends the dialog.
        m_bFailed = 1;
        m_bFinished = 1;
    }
}

OrvikDialogPrescan::~OrvikDialogPrescan()
{
    g_nProgress = 100;
    m_timer.Stop();
    DetachMonitor();
    WaitForWorker();

    if (m_bCancelled || m_bFailed || !m_bEnded) {
        RunJobStep("prescan cleanup", [this] { m_pJob->Cleanup(); });
    } else {
        OrvikProgressHooks& hooks = ProgressHooks();
        if (hooks.takeRefreshRequest && hooks.takeRefreshRequest() && hooks.refreshDeviceState)
            hooks.refreshDeviceState();
        if (hooks.showThumbnailFrame)
            hooks.showThumbnailFrame(m_nFilmIndex);
        RunJobStep("prescan hand-off", [this] { m_pJob->HandOff(m_nFilmIndex); });
        if (hooks.refreshAfterPrescan)
            hooks.refreshAfterPrescan();
        RunJobStep("prescan cleanup", [this] { m_pJob->Cleanup(); });
        RestoreProcessPriority();
    }
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogPrescan::WaitForWorker()
{
    if (!m_bStarted)
        return;
    if (!m_bEnded && !m_bFinished) {
        // The dialog goes away before its job reported the end (it was never shown, or was ended
        // from outside): stop the job. The worker still holds this monitor, so wait for it.
        m_bCancelled = 1;
        if (g_pScanner)
            g_pScanner->m_bCancel = 1;
    }
    if (!WaitForJobEnd(120000))
        ORVIK_LOG("prescan worker did not end", LOG_ERROR);
}

void OrvikDialogPrescan::OnClose(wxCloseEvent& event)
{
    // Only the stop button ends a running prescan.
    if (event.CanVeto())
        event.Veto();
}

void OrvikDialogPrescan::OnTimer(wxTimerEvent&)
{
    if (m_bEnded)
        return;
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
    tick.simulated = &g_nPrescanSimulatedPercent;
    tick.filmIndex = m_nFilmIndex;
    tick.cancelled = m_bCancelled != 0;
    tick.waitForLock = false;
    tick.prescan = true;
    RunProgressTick(tick);
}

void OrvikDialogPrescan::Finish()
{
    m_timer.Stop();
    g_nPrescanSimulatedPercent = 0;
    m_bFinished = 0;
    m_bEnded = true;
    const bool failed = m_bFailed != 0;
    const int32_t error = failed ? DeviceErrorCode() : 0;
    const bool deviceCancel = g_pScanner && g_pScanner->m_bCancel;
    const int result = ProgressResultCode(failed, error, deviceCancel, m_bUserStopped);
    if (IsModal())
        EndModal(result);
    else
        SetReturnCode(result);
    if (g_bDiskFull) {
        g_bDiskFull = 0;
        OrvikMessageBox(DeviceText("Disk_Full"), DeviceText("Base_AppName"), wxOK | wxCENTRE, GetParent());
    }
}

void OrvikDialogPrescan::OnStop(wxCommandEvent&)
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
        m_bUserStopped = true;
    }
    m_pStopDialog = nullptr;
}
