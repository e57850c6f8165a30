/*
 * Prepares one prescan and starts it when the dialog is built. The constructor resets the frame
 * settings and exposure values, prepares the job, and lays out the label, gauge and disabled stop
 * button, adding the series step to the title when there is one. It then starts the ticking and
 * the worker. The destructor ends the job, then either cleans up alone or runs the success
 * hand-off. g_pMain points at the dialog while it lives.
 */
#include "ui/dialog_prescan.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "app/orvik_thread.h"
#include "settings/settings.h"
#include "ui/fit_texts.h"

OrvikDialogPrescan* OrvikDialogPrescan::g_pMain = nullptr;
const int OrvikDialogPrescan::kIdStop = wxID_HIGHEST + 2401;

OrvikDialogPrescan::OrvikDialogPrescan(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job)
    : OrvikDialogPrescanBase(parent, std::move(job))
{
    g_pMain = this;
    ClearStopFlags();

    // A new preview starts from the neutral frame settings.
    if (ProgressHooks().resetFrameSettings)
        ProgressHooks().resetFrameSettings();
    g_nExposureR = 100;
    g_nExposureG = 101;
    g_nExposureB = 101;

    PrepareJob();

    m_pLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(10, 10), wxSize(480, -1), wxST_NO_AUTORESIZE);
    m_pGauge = new wxGauge(this, wxID_ANY, 100, wxPoint(10, 30), wxSize(480, -1), wxGA_HORIZONTAL);
    m_pGauge->Centre(wxBOTH);
    m_pStop = new wxButton(this, kIdStop, DeviceText("Base_Cancel"), wxPoint(210, 70));
    m_pStop->Disable();
    // In a series the title says which frame of how many this prescan is.
    const wxString step = SeriesStepText(PrescanSeriesStep().frame, PrescanSeriesStep().count);
    if (!step.empty())
        SetTitle(GetTitle() + " - " + step);
    FitTextsToControls(this);
    CentreOnScreen();

    StartTicking(kIdStop);
    StartJob();
}

OrvikDialogPrescan::~OrvikDialogPrescan()
{
    g_nProgress = 100;
    EndJob();

    // A stopped, failed or unfinished prescan gets only the cleanup: no hand-off and no priority
    // restore.
    if (m_bCancelled || m_bFailed || !Ended()) {
        RunJobStep("prescan cleanup", [this] { Job().Cleanup(); });
    } else {
        OrvikProgressHooks& hooks = ProgressHooks();
        // The device state is refreshed only when both hooks exist and takeRefreshRequest returns
        // true.
        if (hooks.takeRefreshRequest && hooks.takeRefreshRequest() && hooks.refreshDeviceState)
            hooks.refreshDeviceState();
        // renewed only records whether the thumbnail hook exists, so HandOff knows whether the
        // record was just renewed for m_nFilmIndex.
        const bool renewed = static_cast<bool>(hooks.showThumbnailFrame);
        if (renewed)
            hooks.showThumbnailFrame(m_nFilmIndex);
        // The preview is loaded once, into the record the thumbnail panel has just renewed.
        RunJobStep("prescan hand-off", [this, renewed] { Job().HandOff(m_nFilmIndex, renewed); });
        if (hooks.refreshAfterPrescan)
            hooks.refreshAfterPrescan();
        RunJobStep("prescan cleanup", [this] { Job().Cleanup(); });
        RestoreProcessPriority();
    }
    // g_pMain is cleared only if it still points here, so a newer dialog's pointer is left alone.
    if (g_pMain == this)
        g_pMain = nullptr;
}
