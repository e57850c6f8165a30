#include "ui/dialog_scan_base.h"

#include "device/device_hooks.h"

OrvikDialogScanBase::OrvikDialogScanBase(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxDefaultSize, wxCAPTION)
{
    SetClientSize(500, 190);
    // Neither Escape nor a close request ends a running job; only the stop button does.
    SetEscapeId(wxID_NONE);
}
