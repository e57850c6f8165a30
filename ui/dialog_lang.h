// OrvikDialogLang: the language chooser shown at first start. Constructing it loads the nine
// language tables and preselects the stored language or the system's; the main frame shows it
// modally only while the setting Lang is empty, then applies the selection.
#pragma once

#include <wx/dialog.h>

class wxComboBox;
class OrvikLang;

class OrvikDialogLang : public wxDialog {
public:
    explicit OrvikDialogLang(wxWindow* parent);

    // The selected index in the language list (always one).
    int GetSelectedIndex() const;

private:
    void OnOk(wxCommandEvent& event);

    wxComboBox* m_pList = nullptr;
};

// The start-up step of the main frame: builds the chooser, shows it when Lang is empty, applies
// the choice (English when the chosen file did not load) and returns the current table. When
// CurrentLangTableEmpty() is true afterwards, the main frame shows "Please use Administrator
// account" at its first timer tick and closes.
OrvikLang* ChooseLanguage(wxWindow* parent);
