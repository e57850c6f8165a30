/*
 * Edits the brightness and contrast levels (-100..100) with a slider and spin control pair for
 * each, plus an automatic-contrast box. The constructor reads g_nBrightnessLevel and
 * g_nContrastLevel. Moving a control changes only the dialog until it closes, by the Close button
 * or the window's close box, which writes both levels back and ends the modal loop with 0; Reset
 * writes zeros at once. The automatic-contrast box is kept in step with the active-frame window
 * through WindowLinks. Without that link, the current film type's g_bAutoContrast entry is read
 * and written directly.
 */
#include "ui/dialog_adjust_setting.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "device/device_hooks.h"
#include "settings/settings.h"
#include "ui/dialog_active_frame.h"
#include "ui/fit_texts.h"
#include "ui/window_links.h"

namespace {
// Keeps the stored levels inside the controls' range, e.g. 150 becomes 100 and -130 becomes -100.
int Clamp100(int v) { return v < -100 ? -100 : v > 100 ? 100 : v; }

// The active-frame window's box takes the state and its event writes AutoContrast; without the
// window the setting is written here.
void MirrorAutoContrast(bool on)
{
    const OrvikWindowLinks& links = WindowLinks();
    // The setting is written here when the link is empty or returns false.
    if (!(links.setAutoContrast && links.setAutoContrast(on)))
        g_bAutoContrast[FilmTypeIndex()] = on ? 1 : 0;
}
}  // namespace

OrvikDialogAdjustSetting::OrvikDialogAdjustSetting(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, DeviceText("Base_AppName"), wxDefaultPosition, wxSize(320, 220))
{
    const int brightness = Clamp100(g_nBrightnessLevel);
    const int contrast = Clamp100(g_nContrastLevel);
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_ImageAdjustment_ColorBalance_Brightness"), wxPoint(10, 8));
    new wxStaticText(this, wxID_ANY, "-100", wxPoint(10, 28));
    new wxStaticText(this, wxID_ANY, "100", wxPoint(150, 28));
    m_pBrightness = new wxSlider(this, ID_ADJ_BrightnessSlider, brightness, -100, 100, wxPoint(38, 24), wxSize(112, -1));
    m_pBrightnessSpin = new wxSpinCtrl(this, ID_ADJ_BrightnessSpin, wxString::Format("%i", brightness), wxPoint(178, 22),
                                       wxSize(132, -1), wxSP_ARROW_KEYS, -100, 100, brightness);
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_ImageAdjustment_ColorBalance_Contrast"), wxPoint(10, 60));
    new wxStaticText(this, wxID_ANY, "-100", wxPoint(10, 80));
    new wxStaticText(this, wxID_ANY, "100", wxPoint(150, 80));
    m_pContrast = new wxSlider(this, ID_ADJ_ContrastSlider, contrast, -100, 100, wxPoint(38, 76), wxSize(112, -1));
    m_pContrastSpin = new wxSpinCtrl(this, ID_ADJ_ContrastSpin, wxString::Format("%i", contrast), wxPoint(178, 74),
                                     wxSize(132, -1), wxSP_ARROW_KEYS, -100, 100, contrast);
    m_pAutoContrast = new wxCheckBox(this, ID_ADJ_AutoContrast, DeviceText("Dialog_Preference_MAG_AutoContrast"),
                                     wxPoint(10, 115));
    // The box mirrors the active-frame window's box.
    bool autoContrast = g_bAutoContrast[FilmTypeIndex()] != 0;
    // Starts from the film type's setting; a present getAutoContrast link gets the chance to
    // supply the active-frame window's state instead.
    if (WindowLinks().getAutoContrast)
        WindowLinks().getAutoContrast(autoContrast);
    m_pAutoContrast->SetValue(autoContrast);
    new wxButton(this, ID_ADJ_Reset, DeviceText("Dialog_ExposureSetting_Reset"), wxPoint(110, 145), wxSize(90, 28));
    new wxButton(this, ID_ADJ_Close, DeviceText("Dialog_ExposureSetting_Close"), wxPoint(210, 145), wxSize(90, 28));

    Bind(wxEVT_SLIDER, &OrvikDialogAdjustSetting::OnBrightnessSlider, this, ID_ADJ_BrightnessSlider);
    Bind(wxEVT_SPINCTRL, &OrvikDialogAdjustSetting::OnBrightnessSpin, this, ID_ADJ_BrightnessSpin);
    Bind(wxEVT_SLIDER, &OrvikDialogAdjustSetting::OnContrastSlider, this, ID_ADJ_ContrastSlider);
    Bind(wxEVT_SPINCTRL, &OrvikDialogAdjustSetting::OnContrastSpin, this, ID_ADJ_ContrastSpin);
    Bind(wxEVT_CHECKBOX, &OrvikDialogAdjustSetting::OnAutoContrast, this, ID_ADJ_AutoContrast);
    Bind(wxEVT_BUTTON, &OrvikDialogAdjustSetting::OnReset, this, ID_ADJ_Reset);
    Bind(wxEVT_BUTTON, &OrvikDialogAdjustSetting::OnCloseButton, this, ID_ADJ_Close);
    Bind(wxEVT_CLOSE_WINDOW, &OrvikDialogAdjustSetting::OnClose, this);
    FitTextsToControls(this);
    Centre();
}

int OrvikDialogAdjustSetting::GetBrightness() const { return m_pBrightness->GetValue(); }
int OrvikDialogAdjustSetting::GetContrast() const { return m_pContrast->GetValue(); }
bool OrvikDialogAdjustSetting::GetAutoContrast() const { return m_pAutoContrast->GetValue(); }

void OrvikDialogAdjustSetting::OnBrightnessSlider(wxCommandEvent&)
{
    // Brightness only syncs its twin control; unlike contrast, it never touches the
    // automatic-contrast box.
    m_pBrightnessSpin->SetValue(m_pBrightness->GetValue());
}

void OrvikDialogAdjustSetting::OnBrightnessSpin(wxCommandEvent&)
{
    m_pBrightness->SetValue(m_pBrightnessSpin->GetValue());
}

void OrvikDialogAdjustSetting::OnContrastSlider(wxCommandEvent&)
{
    m_pContrastSpin->SetValue(m_pContrast->GetValue());
    // The slider's value is passed on so a manual contrast change can clear automatic contrast.
    ContrastMoved(m_pContrast->GetValue());
}

void OrvikDialogAdjustSetting::OnContrastSpin(wxCommandEvent&)
{
    m_pContrast->SetValue(m_pContrastSpin->GetValue());
    ContrastMoved(m_pContrastSpin->GetValue());
}

// A manual contrast turns the automatic contrast off, here and in the active-frame window.
void OrvikDialogAdjustSetting::ContrastMoved(int)
{
    // Returning early when the box is already off avoids writing AutoContrast again on every
    // slider step.
    if (!m_pAutoContrast->GetValue())
        return;
    m_pAutoContrast->SetValue(false);
    MirrorAutoContrast(false);
}

void OrvikDialogAdjustSetting::OnAutoContrast(wxCommandEvent&)
{
    const bool on = m_pAutoContrast->GetValue();
    // Turning automatic contrast on zeroes the manual contrast; turning it off leaves the contrast
    // controls where they are.
    if (on) {
        m_pContrast->SetValue(0);
        m_pContrastSpin->SetValue(0);
    }
    MirrorAutoContrast(on);
}

void OrvikDialogAdjustSetting::OnReset(wxCommandEvent&)
{
    m_pBrightness->SetValue(0);
    m_pBrightnessSpin->SetValue(0);
    m_pContrast->SetValue(0);
    m_pContrastSpin->SetValue(0);
    // Reset stores the zeros immediately, while slider and spin moves only reach the globals in
    // OnCloseButton.
    g_nBrightnessLevel = 0;
    g_nContrastLevel = 0;
}

void OrvikDialogAdjustSetting::OnCloseButton(wxCommandEvent&)
{
    // The sliders are read because every handler keeps each slider equal to its spin control.
    g_nBrightnessLevel = m_pBrightness->GetValue();
    g_nContrastLevel = m_pContrast->GetValue();
    EndModal(0);
}

void OrvikDialogAdjustSetting::OnClose(wxCloseEvent&)
{
    // A close from the title bar goes through the Close button's path, so the levels are saved and
    // the modal loop ends with 0 in both cases.
    wxCommandEvent close(wxEVT_BUTTON, ID_ADJ_Close);
    OnCloseButton(close);
}
