/*
 * Passes the prescan caption, a 500 x 130 size and the job to the progress dialog.
 */
#include "ui/dialog_prescan_base.h"

#include "device/device_hooks.h"

OrvikDialogPrescanBase::OrvikDialogPrescanBase(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job)
    : OrvikProgressDialog(parent, DeviceText("Dialog_Prescan"), wxSize(500, 130), false, std::move(job))
{
}
