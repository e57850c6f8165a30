// OrvikDialogScanSetup: the file-naming controls shown again right before a scan (when the main
// window's scan-setup request is set). OK writes the naming settings and ends with 5100, Cancel ends
// with 5101. The start-number text is written to StartNumber as soon as it changes.
//
// Opening (main window):
//     OrvikDialogScanSetup dlg(this);
//     if (dlg.ShowModal() == OrvikDialogScanSetup::kResultCancel) ... end the scan command
#pragma once

#include <wx/dialog.h>

#include "ui/dialog_preference_naming.h"

class OrvikDialogScanSetup : public wxDialog {
public:
    // End codes: 5100 after OK, 5101 after Cancel.
    static constexpr int kResultOK = 5100;
    static constexpr int kResultCancel = 5101;

    // Film index and whether the device reports one come from g_pScanner when `facts` is not given.
    explicit OrvikDialogScanSetup(wxWindow* parent);
    OrvikDialogScanSetup(wxWindow* parent, const OrvikScannerFacts& facts);
    ~OrvikDialogScanSetup() override;

    static OrvikDialogScanSetup* g_pMain;

    OrvikFileNamingControls& Naming() { return *m_pNaming; }

private:
    void Build(const OrvikScannerFacts& facts);
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    OrvikFileNamingControls* m_pNaming = nullptr;
};
