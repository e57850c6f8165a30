/*
 * Scan-mode progress dialog of 500 by 190 that runs the passed job.
 */
#include "ui/dialog_scan_base.h"

#include "device/device_hooks.h"

OrvikDialogScanBase::OrvikDialogScanBase(wxWindow* parent, std::unique_ptr<OrvikProgressJob> job)
    : OrvikProgressDialog(parent, DeviceText("Base_AppName"), wxSize(500, 190), true, std::move(job))
{
}
