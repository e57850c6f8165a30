// OrvikDialogFilmIndex: sets the device's frame counter. OK ends with 5100 after SetFilmIndex,
// Cancel with 5101.
#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

// The index the dialog sends for the typed text: its decimal value - 1, never below 0 (a text
// that is not a number reads as 0).
int FilmIndexFromText(const wxString& text);

class OrvikDialogFilmIndex : public wxDialog {
public:
    // `parent`: the main window (or a tool panel). The text starts at the frame index + 1.
    explicit OrvikDialogFilmIndex(wxWindow* parent);

    wxTextCtrl* GetText() const { return m_pText; }

private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxTextCtrl* m_pText = nullptr;
};
