// OrvikDialogPreference: the preferences dialog, a notebook of pages for one film type at a time
// (g_nPreferencesFilmType, kept with the pipeline state): scan settings and file naming, noise reduction, the default scanning area,
// digital ICE with GEM and ROC, sharing and cloud storage. The pages read the settings when built
// and write them on OK (ends with 5103); Reset puts the pages' defaults in place and stays open;
// Cancel ends with 5101. A few changes take effect at once (the prescan resolution fix-up, the
// trailing-index box, the Reset of the scan-settings, infrared and sharing pages).
//
// Opening (main window, menu items 1303 to 1305):
//     g_nPreferencesFilmType = 0, 1 or 2;
//     OrvikDialogPreference dlg(this);
//     dlg.ShowModal();   // 5103 after OK: the settings variables hold the new values
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include "pipeline/pipeline_state.h"
#include "ui/dialog_preference_naming.h"

class wxNotebook;
class wxCheckBox;
class wxSlider;
class wxTextCtrl;
class wxButton;
class wxComboBox;
class wxRadioButton;
class wxStaticText;

// The current frame's selected crop for "get current crop value": left, top, right, bottom in
// preview pixels and the preview's width and height. False when there is none.
struct OrvikCurrentCrop {
    int left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0;
};
bool GetCurrentCrop(OrvikCurrentCrop& out);

class OrvikDialogPreference_ScanSetting : public wxPanel {
public:
    OrvikDialogPreference_ScanSetting(wxWindow* parent, const OrvikScannerFacts& facts);
    ~OrvikDialogPreference_ScanSetting() override;
    static OrvikDialogPreference_ScanSetting* g_pMain;
    void Build();
    void Reset();
    void Save();

    wxRadioButton* m_pPrescan0 = nullptr;
    wxRadioButton* m_pPrescan1 = nullptr;
    OrvikFileNamingControls* m_pNaming = nullptr;

private:
    OrvikScannerFacts m_facts;
};

class OrvikDialogPreference_AdvancedSetting : public wxPanel {
public:
    explicit OrvikDialogPreference_AdvancedSetting(wxWindow* parent);
    ~OrvikDialogPreference_AdvancedSetting() override;
    static OrvikDialogPreference_AdvancedSetting* g_pMain;
    void Build();
    void Reset();
    void Save();

    wxCheckBox* m_pDNR = nullptr;
    wxSlider* m_pIntensity = nullptr;
    wxTextCtrl* m_pIntensityText = nullptr;

private:
    void ApplyEnable();
    bool m_bSyncing = false;
};

class OrvikDialogPreference_DefaultScanningArea : public wxPanel {
public:
    OrvikDialogPreference_DefaultScanningArea(wxWindow* parent, const OrvikScannerFacts& facts);
    ~OrvikDialogPreference_DefaultScanningArea() override;
    static OrvikDialogPreference_DefaultScanningArea* g_pMain;
    void Build();
    void Reset();
    void Save();
    // Copies the current frame's selected crop into the four texts (the crop button).
    void TakeCurrentCrop(const OrvikCurrentCrop& crop);

    wxCheckBox* m_pAutoCrop = nullptr;
    wxTextCtrl* m_pWidth = nullptr;
    wxTextCtrl* m_pHeight = nullptr;
    wxTextCtrl* m_pX = nullptr;
    wxTextCtrl* m_pY = nullptr;
    wxButton* m_pSizeDefault = nullptr;
    wxButton* m_pOffsetDefault = nullptr;
    wxButton* m_pCurrentCrop = nullptr;  // only built when the current frame has a selected crop

private:
    void ApplyEnable(bool on);
    OrvikScannerFacts m_facts;
};

class OrvikDialogPreference_IGR : public wxPanel {
public:
    explicit OrvikDialogPreference_IGR(wxWindow* parent);
    ~OrvikDialogPreference_IGR() override;
    static OrvikDialogPreference_IGR* g_pMain;
    void Build();
    void Reset();
    void Save();

    wxCheckBox* m_pICE = nullptr;
    wxCheckBox* m_pGEM = nullptr;
    wxTextCtrl* m_pGEMLevel = nullptr;
    wxCheckBox* m_pROC = nullptr;
    wxTextCtrl* m_pROCLevel = nullptr;
};

class OrvikDialogPreference_UploadImage : public wxPanel {
public:
    explicit OrvikDialogPreference_UploadImage(wxWindow* parent);
    ~OrvikDialogPreference_UploadImage() override;
    static OrvikDialogPreference_UploadImage* g_pMain;
    void Build();
    void Reset();
    void Save();

    wxCheckBox* m_pSharing = nullptr;
    wxComboBox* m_pSharingItem = nullptr;
    wxCheckBox* m_pCloud = nullptr;
    wxComboBox* m_pCloudItem = nullptr;
};

class OrvikDialogPreference : public wxDialog {
public:
    enum { ID_Reset = wxID_HIGHEST + 640 };
    // End codes: 5103 after OK, 5101 after Cancel.
    static constexpr int kResultOK = 5103;
    static constexpr int kResultCancel = 5101;

    // Scanner values (resolution list, area, frame index, model code) from g_pScanner unless given.
    explicit OrvikDialogPreference(wxWindow* parent);
    OrvikDialogPreference(wxWindow* parent, const OrvikScannerFacts& facts);
    ~OrvikDialogPreference() override;

    static OrvikDialogPreference* g_pMain;

    wxNotebook* Notebook() const { return m_pNotebook; }
    // What the buttons do (OK also ends the dialog with 5103).
    void SaveAll();
    void ResetAll();

private:
    void Build();
    void OnOK(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    // The advanced and area pages are left out for model 81 in scan mode 0.
    bool HasAdvancedPages() const;
    bool HasInfraredPage() const;
    bool HasSharingPage() const;

    OrvikScannerFacts m_facts;
    wxNotebook* m_pNotebook = nullptr;
    // The pages this dialog built (null when left out).
    OrvikDialogPreference_ScanSetting* m_pScanPage = nullptr;
    OrvikDialogPreference_AdvancedSetting* m_pAdvancedPage = nullptr;
    OrvikDialogPreference_DefaultScanningArea* m_pAreaPage = nullptr;
    OrvikDialogPreference_IGR* m_pInfraredPage = nullptr;
    OrvikDialogPreference_UploadImage* m_pUploadPage = nullptr;
};
