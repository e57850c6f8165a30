/*
 * Lets the user pick the interface language from a read-only list built from the loaded language
 * tables. ChooseLanguage always builds the dialog, so the tables load and a preselection exists.
 * It shows the dialog only when the stored language is empty, then applies whatever index is
 * selected.
 */
#include "ui/dialog_lang.h"

#include <wx/button.h>
#include <wx/combobox.h>

#include "app/globals.h"
#include "settings/orvik_lang.h"
#include "ui/fit_texts.h"

OrvikDialogLang::OrvikDialogLang(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Quorin", wxDefaultPosition, wxSize(300, 100), wxCAPTION)
{
    LoadAllLanguageTables();

    wxArrayString names;
    for (int i = 0; i < kLanguageCount; ++i)
        names.Add(LanguageName(i));
    m_pList = new wxComboBox(this, wxID_ANY, wxString(), wxPoint(50, 8), wxSize(200, -1), names,
                             wxCB_DROPDOWN | wxCB_READONLY);
    m_pList->SetSelection(InitialLanguageIndex(SystemLanguageCanonical()));

    wxButton* ok = new wxButton(this, wxID_OK, "OK", wxPoint(100, 40));
    ok->Bind(wxEVT_BUTTON, &OrvikDialogLang::OnOk, this);
    ok->SetDefault();
    // With no escape id, Escape does nothing and OK is the only way to end the modal loop.
    SetEscapeId(wxID_NONE);  // there is no way out but OK
    SetAffirmativeId(wxID_OK);
    FitTextsToControls(this);
    Centre();
}

int OrvikDialogLang::GetSelectedIndex() const
{
    const int sel = m_pList->GetSelection();
    // No selection (-1) or an out-of-range index falls back to index 0.
    return sel >= 0 && sel < kLanguageCount ? sel : 0;
}

void OrvikDialogLang::OnOk(wxCommandEvent&) { EndModal(wxID_OK); }

OrvikLang* ChooseLanguage(wxWindow* parent)
{
    OrvikDialogLang dialog(parent);
    if (g_strLang.empty())
        dialog.ShowModal();
    return ApplyLanguageChoice(dialog.GetSelectedIndex());
}
