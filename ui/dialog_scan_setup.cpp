/*
 * Builds a modal dialog around the file-naming controls and fills them from the scanner facts. It
 * ends with kResultOK after the controls save their settings, or with kResultCancel without
 * saving. The static g_pMain points at the dialog while it exists: the constructor sets it, and
 * the destructor clears it only if it still points here.
 */
#include "ui/dialog_scan_setup.h"

#include <wx/button.h>
#include <wx/statbox.h>

#include "app/globals.h"
#include "settings/orvik_lang.h"
#include "ui/fit_texts.h"

OrvikDialogScanSetup* OrvikDialogScanSetup::g_pMain = nullptr;

// Delegates to the two-argument constructor, passing the facts read from the current scanner.
OrvikDialogScanSetup::OrvikDialogScanSetup(wxWindow* parent) : OrvikDialogScanSetup(parent, OrvikScannerFacts::Current())
{
}

OrvikDialogScanSetup::OrvikDialogScanSetup(wxWindow* parent, const OrvikScannerFacts& facts)
    : wxDialog(parent, wxID_ANY, OrvikLang::Base_AppName(g_pLang), wxDefaultPosition, wxSize(600, 300), wxCAPTION)
{
    g_pMain = this;
    Build(facts);
}

OrvikDialogScanSetup::~OrvikDialogScanSetup()
{
    // The naming controls handle their windows' events: the windows go first.
    DestroyChildren();
    delete m_pNaming;
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogScanSetup::Build(const OrvikScannerFacts& facts)
{
    m_pNaming = new OrvikFileNamingControls(this, 10, 10, OrvikFileNamingControls::Owner::ScanSetup, facts);
    auto* cancel = new wxButton(this, wxID_CANCEL, OrvikLang::Base_Cancel(g_pLang), wxPoint(390, 236));
    auto* ok = new wxButton(this, wxID_OK, OrvikLang::Base_OK(g_pLang), wxPoint(490, 236));
    ok->Bind(wxEVT_BUTTON, &OrvikDialogScanSetup::OnOK, this);
    cancel->Bind(wxEVT_BUTTON, &OrvikDialogScanSetup::OnCancel, this);
    // Fill runs after every control exists and before FitTextsToControls, so the widths are fitted
    // to the controls in their filled state.
    m_pNaming->Fill();
    FitTextsToControls(this);
    Centre();
}

void OrvikDialogScanSetup::OnOK(wxCommandEvent&)
{
    m_pNaming->Save();
    EndModal(kResultOK);
}

void OrvikDialogScanSetup::OnCancel(wxCommandEvent&) { EndModal(kResultCancel); }
