// OrvikDialogAdjustSetting: the modal brightness and contrast levels dialog, with the
// automatic-contrast box mirrored into the active-frame window.
#pragma once

#include <wx/dialog.h>

class wxCheckBox;
class wxSlider;
class wxSpinCtrl;

enum {
    ID_ADJ_BrightnessSlider = 6540,
    ID_ADJ_BrightnessSpin,
    ID_ADJ_ContrastSlider,
    ID_ADJ_ContrastSpin,
    ID_ADJ_AutoContrast,
    ID_ADJ_Reset,
    ID_ADJ_Close,
};

class OrvikDialogAdjustSetting : public wxDialog {
public:
    // `parent`: the main window. The sliders start at BrightnessLevel and ContrastLevel.
    explicit OrvikDialogAdjustSetting(wxWindow* parent);

    int GetBrightness() const;
    int GetContrast() const;
    bool GetAutoContrast() const;

private:
    void OnBrightnessSlider(wxCommandEvent& event);
    void OnBrightnessSpin(wxCommandEvent& event);
    void OnContrastSlider(wxCommandEvent& event);
    void OnContrastSpin(wxCommandEvent& event);
    void ContrastMoved(int value);
    void OnAutoContrast(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxSlider* m_pBrightness = nullptr;
    wxSpinCtrl* m_pBrightnessSpin = nullptr;
    wxSlider* m_pContrast = nullptr;
    wxSpinCtrl* m_pContrastSpin = nullptr;
    wxCheckBox* m_pAutoContrast = nullptr;
};
