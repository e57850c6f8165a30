// OrvikDialogExposureSetting: the modal exposure dialog (slider 1 to 100 on a scale of 5 per step)
// with the automatic-contrast box.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

class wxCheckBox;
class wxSlider;
class wxTextCtrl;

enum { ID_EXP_Slider = 6530, ID_EXP_Value, ID_EXP_AutoContrast, ID_EXP_Reset, ID_EXP_Close };

// Exposure of the dialog's slider step v: v * 500 / 100 + 100 - 5 (all three channels).
int32_t ExposureDialogExposure(int step);

class OrvikDialogExposureSetting : public wxDialog {
public:
    // `parent`: the main window. Opening replaces the shared exposure percentage by its step.
    explicit OrvikDialogExposureSetting(wxWindow* parent);

    int GetStep() const;

private:
    void OnSlider(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnCloseButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void Finish();

    wxSlider* m_pSlider = nullptr;
    wxTextCtrl* m_pValue = nullptr;
    wxCheckBox* m_pAutoContrast = nullptr;
};
