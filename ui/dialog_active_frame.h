// OrvikDialogActiveFrameSetting: the floating window with the scan settings of the current frame
// (speed mode, scan and output resolution, colour depth, exposure, automatic contrast) and the
// information lines on the frame's current selection. It edits the settings DPI, OutputDPI,
// ColorDepth, SpeedMode and ScanMode and copies them into the current frame's record.
//
// What it needs from the main window and the tool panels goes through OrvikFrameDialogLinks, which
// the main window fills in once; an empty link does nothing (or the built-in default said there).
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <vector>

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxPanel;
class wxSlider;
class wxSpinCtrl;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

struct OrvikFrameDialogLinks {
    // The main window's frame redraw after the exposure percentage changed. Empty: the current
    // frame's ApplyExposure runs with the new percentage.
    std::function<void()> redrawFrame;
    // The main window's speed-mode refresh (menu items and the scan drop-down of model code 81).
    std::function<void()> speedModeChanged;
    // The thumbnail panel's refresh (after apply-to-all).
    std::function<void()> refreshThumbnails;
    // The status strip's exposure field refresh (after every exposure change of the active-frame
    // window and after the exposure-setting dialog).
    std::function<void()> refreshStatus;
};
// The links every frame dialog uses.
OrvikFrameDialogLinks& FrameDialogLinks();

// Control ids, public so the window can be driven like a person would (tests, other windows).
enum {
    ID_AFS_SpeedMode = 6500,
    ID_AFS_ScanDPI,
    ID_AFS_ScanCustom,
    ID_AFS_ColorDepth,
    ID_AFS_ExposureSlider,
    ID_AFS_ExposureSpin,
    ID_AFS_ExposureReset,
    ID_AFS_AutoContrast,
    ID_AFS_ApplyToAll,
    ID_AFS_Toggle,
    ID_AFS_OutputDPI,
    ID_AFS_OutputCustom,
    ID_AFS_OpenLocation,
};

// Exposure of the window's slider step v (1..100): exposure = (v - 1) * 130 / 100 + 100;
// ExposureR = exposure, ExposureG = ExposureB = exposure * 1.011 (truncated).
void ActiveFrameExposure(int step, int32_t& exposure, int32_t& red, int32_t& green, int32_t& blue);

// Makes `exposure` the shared exposure percentage, logs "!UpdateExposureSetting", has the current
// frame's preview recomputed for it (the redrawFrame link, else the frame's ApplyExposure) and the
// status strip show the exposure settings (the refreshStatus link).
void ApplyFrameExposure(int32_t exposure);
// The exposure reset without the window: ExposureR 100, ExposureG and ExposureB 101, exposure 100,
// applied.
void ResetFrameExposure();

class OrvikDialogActiveFrameSetting : public wxDialog {
public:
    // The live window (the main window makes one and keeps it as long as it lives).
    static OrvikDialogActiveFrameSetting* g_pMain;

    // `parent`: the main window. Built hidden; the main window shows it by its rule.
    explicit OrvikDialogActiveFrameSetting(wxWindow* parent);
    ~OrvikDialogActiveFrameSetting() override;

    // A frame became current (thumbnail panel refresh, after a prescan): exposure reset, the
    // frame's resolutions, colour depth and speed mode into the controls and the settings, then
    // the sizes and information lines. Nothing without a current frame.
    void LoadCurrentFrame();
    // The settings changed elsewhere (preferences): every control from the settings again.
    void ReloadSettings();
    // The sizes and information lines (the main window calls it when the selection changes).
    void RefreshInformation();
    // The exposure reset of the window's reset button (slider 1, 100/101/101, exposure 100, applied).
    void ResetExposure();
    // The automatic-contrast box as the adjust-setting dialog mirrors it: sets the box and raises
    // its event, which writes AutoContrast of the current film type.
    void SetAutoContrast(bool on);
    bool GetAutoContrast() const;
    // The lower panel (output and information) shown: the larger size.
    bool IsAdvanced() const { return m_bAdvanced; }
    void SetAdvanced(bool advanced);

    // The information lines as shown (left, top, width, height, size), for the main window's
    // status and tests.
    std::vector<wxString> InformationLines() const;

    // Window sizes in the two states.
    static const wxSize kLargeSize;
    static const wxSize kSmallSize;

private:
    void BuildControls();
    // The steps of BuildControls: each group from its top `y`, returning the y below it.
    int BuildScanGroup(int y);
    int BuildExposureGroup(int y);
    void BuildLowerPanel(int y);
    void BindControls();
    void FillResolutionBox(wxComboBox* box);
    // Selects `dpi` in a resolution box: its list entry, or "Base_Custom" with the custom text.
    void ShowResolution(wxComboBox* box, wxTextCtrl* custom, int32_t dpi);
    void SetCustomShown(wxComboBox* box, wxTextCtrl* custom, bool shown);
    void ApplySpeedMode(int item, bool fromUser);
    void SetFastModeLock(bool locked);
    void StoreIntoFrame();
    void ApplyExposureStep(int step);
    void RefreshOutputSize();

    void OnSpeedMode(wxCommandEvent& event);
    void OnScanDPI(wxCommandEvent& event);
    void OnScanCustom(wxCommandEvent& event);
    void OnOutputDPI(wxCommandEvent& event);
    void OnOutputCustom(wxCommandEvent& event);
    void OnColorDepth(wxCommandEvent& event);
    void OnExposureSlider(wxCommandEvent& event);
    void OnExposureSpin(wxCommandEvent& event);
    void OnExposureReset(wxCommandEvent& event);
    void OnAutoContrast(wxCommandEvent& event);
    void OnApplyToAll(wxCommandEvent& event);
    void OnToggle(wxCommandEvent& event);
    void OnOpenLocation(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    std::vector<int32_t> m_lstResolutions;
    bool m_bAdvanced = true;
    int m_nWidth = 0;  // kLargeSize's width, or wider where the language's texts need it
    bool m_bFastLocked = false;
    bool m_bUpdating = false;  // controls being set by code: their events change nothing

    wxComboBox* m_pSpeedMode = nullptr;
    wxComboBox* m_pScanDPI = nullptr;
    wxTextCtrl* m_pScanCustom = nullptr;
    wxStaticText* m_pSelWidth = nullptr;
    wxStaticText* m_pSelHeight = nullptr;
    wxComboBox* m_pColorDepth = nullptr;
    wxSlider* m_pExposureSlider = nullptr;
    wxSpinCtrl* m_pExposureSpin = nullptr;
    wxButton* m_pExposureReset = nullptr;
    wxCheckBox* m_pAutoContrast = nullptr;
    wxButton* m_pApplyToAll = nullptr;
    wxButton* m_pToggle = nullptr;
    wxPanel* m_pLowerPanel = nullptr;
    wxComboBox* m_pOutputDPI = nullptr;
    wxTextCtrl* m_pOutputCustom = nullptr;
    wxStaticText* m_pOutWidth = nullptr;
    wxStaticText* m_pOutHeight = nullptr;
    wxStaticText* m_pDirectory = nullptr;
    wxStaticText* m_apInfo[5] = {};
};
