/*
 * Asks whether to stop the running job. Yes logs the choice, sets g_bStopConfirmed and ends with
 * kDialogYes. No, Escape and a close request end with kDialogNo, so the job goes on.
 */
#include "ui/dialog_prescan_stop.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "app/log.h"
#include "device/device_hooks.h"
#include "pipeline/job_monitor.h"
#include "ui/gui_monitor.h"
#include "ui/fit_texts.h"

OrvikDialogPrescanStop::OrvikDialogPrescanStop(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxDefaultSize, wxCAPTION)
{
    SetClientSize(400, 130);
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_PrescanStop_Msg"), wxPoint(10, 10));
    new wxButton(this, wxID_YES, DeviceText("Base_Yes"), wxPoint(100, 70));
    new wxButton(this, wxID_NO, DeviceText("Base_No"), wxPoint(200, 70));
    Bind(wxEVT_BUTTON, &OrvikDialogPrescanStop::OnYes, this, wxID_YES);
    Bind(wxEVT_BUTTON, &OrvikDialogPrescanStop::OnNo, this, wxID_NO);
    // Escape and a close request answer no: the job goes on.
    SetEscapeId(wxID_NO);
    // The handler never skips the event, so a close request only ends the modal loop with
    // kDialogNo and does nothing when the dialog is not modal.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        if (IsModal())
            EndModal(kDialogNo);
    });
    FitTextsToControls(this);
    CentreOnScreen();
}

void OrvikDialogPrescanStop::OnYes(wxCommandEvent&)
{
    WriteLog("OrvikDialogPrescanStop", 36, "Cancel Scan : Yes Button ..................", LOG_MESSAGE);
    // The flag is set before EndModal, so it is already in place when ShowModal returns to the
    // caller.
    g_bStopConfirmed = 1;
    EndModal(kDialogYes);
}

void OrvikDialogPrescanStop::OnNo(wxCommandEvent&) { EndModal(kDialogNo); }
