/*
 * Each function shows one dialog modally on the stack with the given parent, and only scan setup
 * returns its result.
 */
#include "ui/main_frame_dialogs.h"

#include "app/log.h"
#include "image/edit_file.h"
#include "ui/dialog_image_adjust.h"
#include "ui/dialog_preference.h"
#include "ui/dialog_scan_setup.h"
#include "ui/message_box.h"

void OpenPreferenceDialog(wxWindow* parent, int filmType)
{
    g_nPreferencesFilmType = filmType;
    OrvikDialogPreference dialog(parent);
    dialog.ShowModal();
}

int OpenScanSetupDialog(wxWindow* parent)
{
    OrvikDialogScanSetup dialog(parent);
    return dialog.ShowModal();
}

void OpenImageAdjustDialog(wxWindow* parent, int page)
{
    OrvikDialogImageAdjustment dialog(parent, page);
    dialog.ShowModal();
}

void InstallEditMessageBox(bool on)
{
    // The sink gives caption then text, while OrvikMessageBox takes text first, so the two are
    // swapped here.
    if (on)
        SetEditMessageSink([](const wxString& caption, const wxString& text) { OrvikMessageBox(text, caption, wxOK); });
    else
        SetEditMessageSink(nullptr);
}

