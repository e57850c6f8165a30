/*
 * Opens a modal dialog that holds the shared exposure percentage as a 1 to 100 slider step while
 * it is open. On closing, it turns the step back into an exposure for all three channels and
 * stores the film type's automatic-contrast flag. The constructor converts the shared value down
 * to a step. Reset puts the controls back to 1 and resets the frame's exposure. Finish, reached
 * from both the Close button and the close box, writes the results and ends the modal loop.
 */
#include "ui/dialog_exposure.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "device/device_hooks.h"
#include "image/image_state.h"
#include "settings/settings.h"
#include "ui/dialog_active_frame.h"
#include "ui/fit_texts.h"
#include "ui/window_links.h"

// Five exposure points per step from a base of 95: step 1 gives 100, step 20 gives 195 and step
// 100 gives 595.
int32_t ExposureDialogExposure(int step) { return step * 500 / 100 + 100 - 5; }

OrvikDialogExposureSetting::OrvikDialogExposureSetting(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxSize(320, 220))
{
    // The shared exposure value becomes the dialog's step while the dialog is open.
    g_nExposurePercent = (g_nExposurePercent - 95) / 5;
    // The division truncates: an exposure of 110 becomes step 3 and 102 becomes step 1.
    int step = g_nExposurePercent;
    // Only the controls are clamped: an exposure of 90 leaves the shared value at -1, while the
    // slider and field start at 1.
    step = step < 1 ? 1 : step > 100 ? 100 : step;

    new wxStaticBox(this, wxID_ANY, wxEmptyString, wxPoint(10, 5), wxSize(295, 115));
    new wxStaticText(this, wxID_ANY, "1", wxPoint(25, 25));
    new wxStaticText(this, wxID_ANY, "100", wxPoint(195, 25));
    m_pSlider = new wxSlider(this, ID_EXP_Slider, step, 1, 100, wxPoint(20, 45), wxSize(200, -1));
    m_pValue = new wxTextCtrl(this, ID_EXP_Value, wxString::Format("%d", step), wxPoint(230, 45), wxSize(60, -1),
                              wxTE_READONLY);
    m_pAutoContrast = new wxCheckBox(this, ID_EXP_AutoContrast, DeviceText("Dialog_Preference_MAG_AutoContrast"),
                                     wxPoint(20, 88));
    m_pAutoContrast->SetValue(g_bAutoContrast[FilmTypeIndex()] != 0);
    new wxButton(this, ID_EXP_Reset, DeviceText("Dialog_ExposureSetting_Reset"), wxPoint(110, 135), wxSize(90, 28));
    new wxButton(this, ID_EXP_Close, DeviceText("Dialog_ExposureSetting_Close"), wxPoint(210, 135), wxSize(90, 28));

    Bind(wxEVT_SLIDER, &OrvikDialogExposureSetting::OnSlider, this, ID_EXP_Slider);
    // Thumb-track events keep the number in step with the thumb while it is dragged.
    Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent&) { m_pValue->SetValue(wxString::Format("%d", GetStep())); },
         ID_EXP_Slider);
    Bind(wxEVT_BUTTON, &OrvikDialogExposureSetting::OnReset, this, ID_EXP_Reset);
    Bind(wxEVT_BUTTON, &OrvikDialogExposureSetting::OnCloseButton, this, ID_EXP_Close);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikDialogExposureSetting::OnClose, this);
    FitTextsToControls(this);
    Centre();
}

int OrvikDialogExposureSetting::GetStep() const { return m_pSlider->GetValue(); }

void OrvikDialogExposureSetting::OnSlider(wxCommandEvent&) { m_pValue->SetValue(wxString::Format("%d", GetStep())); }

void OrvikDialogExposureSetting::OnReset(wxCommandEvent&)
{
    m_pValue->SetValue("1");
    m_pSlider->SetValue(1);
    m_pAutoContrast->SetValue(true);
    // The active-frame window's reset sets the exposure 100 and has the preview redrawn for it.
    const OrvikWindowLinks& links = WindowLinks();
    // ResetFrameExposure is the fallback when no reset hook is linked or the hook returns false.
    if (!(links.resetExposure && links.resetExposure()))
        ResetFrameExposure();
}

void OrvikDialogExposureSetting::Finish()
{
    // For example, step 3 writes 110 to the percentage and to each channel.
    const int32_t exposure = ExposureDialogExposure(GetStep());
    g_nExposurePercent = exposure;
    g_nExposureR = g_nExposureG = g_nExposureB = exposure;
    g_bAutoContrast[FilmTypeIndex()] = m_pAutoContrast->GetValue() ? 1 : 0;
    // The status refresh is optional and is skipped when no hook is linked.
    if (FrameDialogLinks().refreshStatus)
        FrameDialogLinks().refreshStatus();
    EndModal(0);
}

void OrvikDialogExposureSetting::OnCloseButton(wxCommandEvent&) { Finish(); }

// The close box closes like the Close button, so the shared exposure never keeps the step value.
void OrvikDialogExposureSetting::OnClose(wxCloseEvent&) { Finish(); }
