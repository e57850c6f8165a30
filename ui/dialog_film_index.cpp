/*
 * Reads a frame number typed by the user and sends its 0-based index to the scanner. The field
 * starts at the scanner's current index + 1, or at 1 without a scanner. OK ends the dialog as done
 * even when no scanner is present.
 */
#include "ui/dialog_film_index.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <climits>

#include "app/globals.h"
#include "device/device_hooks.h"
#include "device/device_threads.h"
#include "device/orvik_scanner.h"
#include "ui/fit_texts.h"

int FilmIndexFromText(const wxString& text)
{
    // Decimal integer; anything that is not a number reads as 0.
    wxString trimmed = text;
    trimmed.Trim(true).Trim(false);
    long value = 0;
    // ToLong fails on anything but a whole decimal number, such as "3a" or an empty field, and
    // that case counts as 0.
    if (!trimmed.ToLong(&value, 10))
        value = 0;
    if (value > INT_MAX)
        value = INT_MAX;
    const long index = value - 1;
    // For example, "5" gives 4, while "0", "-7" or plain text all end at -1 or below and so give
    // 0.
    return index < 0 ? 0 : static_cast<int>(index);
}

OrvikDialogFilmIndex::OrvikDialogFilmIndex(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxSize(300, 130))
{
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_FilmIndex_Msg"), wxPoint(10, 10));
    const int index = g_pScanner ? static_cast<int>(g_pScanner->m_nFilmIndex) : 0;
    m_pText = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", index + 1), wxPoint(10, 35), wxSize(270, -1));
    new wxButton(this, wxID_OK, DeviceText("Base_OK"), wxPoint(95, 70), wxSize(90, 26));
    new wxButton(this, wxID_CANCEL, DeviceText("Base_Cancel"), wxPoint(190, 70), wxSize(90, 26));
    Bind(wxEVT_BUTTON, &OrvikDialogFilmIndex::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &OrvikDialogFilmIndex::OnCancel, this, wxID_CANCEL);
    FitTextsToControls(this);
    Centre();
}

void OrvikDialogFilmIndex::OnOK(wxCommandEvent&)
{
    const int index = FilmIndexFromText(m_pText->GetValue());
    if (g_pScanner)
        g_pScanner->SetFilmIndex(index);
    EndModal(kDialogDone);
}

void OrvikDialogFilmIndex::OnCancel(wxCommandEvent&) { EndModal(kDialogStopped); }
