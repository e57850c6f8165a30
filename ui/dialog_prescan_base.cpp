#include "ui/dialog_prescan_base.h"

#include "device/device_hooks.h"

OrvikDialogPrescanBase::OrvikDialogPrescanBase(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Dialog_Prescan"), wxDefaultPosition, wxDefaultSize, wxCAPTION)
{
    SetClientSize(500, 130);
    // Neither Escape nor a close request ends a running job; only the stop button does.
    SetEscapeId(wxID_NONE);
}
