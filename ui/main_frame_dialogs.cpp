#include "ui/main_frame_dialogs.h"

#include "app/log.h"
#include "image/edit_file.h"
#include "ui/message_box.h"

void OpenPreferenceDialog(wxWindow*, int filmType)
{
    ORVIK_LOG(wxString::Format("preferences (film type %d): the dialog is not available", filmType), LOG_WARNING);
}

int OpenScanSetupDialog(wxWindow*)
{
    ORVIK_LOG("scan setup: the dialog is not available", LOG_WARNING);
    return 5100;
}

void OpenImageAdjustDialog(wxWindow*, int page)
{
    ORVIK_LOG(wxString::Format("image adjustment (page %d): the dialog is not available", page), LOG_WARNING);
}

void InstallEditMessageBox(bool on)
{
    if (on)
        SetEditMessageSink([](const wxString& caption, const wxString& text) { OrvikMessageBox(text, caption, wxOK); });
    else
        SetEditMessageSink(nullptr);
}
