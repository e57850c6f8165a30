/*
 * Builds the preferences dialog as a notebook of panels. Each panel copies global settings into
 * its controls in Build, puts default values in place in Reset, and writes the controls back to
 * the globals in Save. Most settings are arrays indexed by T(), so every page edits the slot of
 * the one film type chosen from g_nPreferencesFilmType, or else from g_nFilmType. The dialog
 * decides which pages exist from the scanner facts and global flags, and keeps a pointer to each
 * page it built. Its OK and Reset buttons pass the request on to the pages' Save or Reset. Each
 * class also publishes its live instance through a static g_pMain, which is set in the constructor
 * and cleared in the destructor.
 */
#include "ui/dialog_preference.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/globals.h"
#include "app/startup.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/model_facts.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "ui/dialog_active_frame.h"
#include "ui/fit_texts.h"
#include "ui/window_links.h"

// Each g_pMain holds the most recently constructed instance of its class, or null once that
// instance is destroyed. The code here only sets and clears them.
OrvikDialogPreference* OrvikDialogPreference::g_pMain = nullptr;
OrvikDialogPreference_ScanSetting* OrvikDialogPreference_ScanSetting::g_pMain = nullptr;
OrvikDialogPreference_AdvancedSetting* OrvikDialogPreference_AdvancedSetting::g_pMain = nullptr;
OrvikDialogPreference_DefaultScanningArea* OrvikDialogPreference_DefaultScanningArea::g_pMain = nullptr;
OrvikDialogPreference_IGR* OrvikDialogPreference_IGR::g_pMain = nullptr;
OrvikDialogPreference_UploadImage* OrvikDialogPreference_UploadImage::g_pMain = nullptr;

namespace {
// The per-film-type index the preferences edit: the film type they were opened for (the current
// film type before they were first opened).
size_t T()
{
    // A negative g_nPreferencesFilmType means no film type was chosen for the preferences, so the
    // current one is used. The clamp keeps the result inside the per-film-type arrays: a negative
    // g_nFilmType becomes index 0, and anything at or past kFilmTypeCount becomes the last index.
    const int32_t t = g_nPreferencesFilmType >= 0 ? g_nPreferencesFilmType : g_nFilmType;
    return static_cast<size_t>(std::clamp(t, 0, kFilmTypeCount - 1));
}

// Centimetres to a hundredth of a millimetre (about one pixel at the finest resolutions, so saving
// an unchanged text keeps the area): the unit stands in the column labels.
wxString Cm(double v) { return wxString::Format("%.3f", v); }
}  // namespace

// Fails when there is no current frame, no selection on it, or a reference width or height of zero
// or less. TakeCurrentCrop divides by those sizes. On failure, out is left untouched.
bool GetCurrentCrop(OrvikCurrentCrop& out)
{
    OrvikImage* frame = CurrentFrame();
    OrvikSelection* sel = frame ? frame->CurrentSelection() : nullptr;
    if (!sel || sel->m_nRefWidth <= 0 || sel->m_nRefHeight <= 0)
        return false;
    // The edges are copied as they stand, in the selection's own reference pixels, together with
    // that reference size so they can be scaled later.
    out = {sel->m_nLeft, sel->m_nTop, sel->m_nRight, sel->m_nBottom, sel->m_nRefWidth, sel->m_nRefHeight};
    return true;
}

// ---- Scan settings -------------------------------------------------------------------------------

OrvikDialogPreference_ScanSetting::OrvikDialogPreference_ScanSetting(wxWindow* parent, const OrvikScannerFacts& facts)
    : wxPanel(parent, wxID_ANY), m_facts(facts)
{
    g_pMain = this;
    new wxStaticBox(this, wxID_ANY, OrvikLang::Dialog_Preference_ScanSetting_PrescanResolution(g_pLang), wxPoint(10, 5),
                    wxSize(250, 80));
    const wxString dpi = OrvikLang::Base_DPI(g_pLang);
    // wxRB_GROUP starts a group, so the two resolution choices exclude each other. Each is
    // labelled with one of the scanner's two reported resolutions.
    m_pPrescan0 = new wxRadioButton(this, wxID_ANY, wxString::Format("%d ", facts.resolution0) + dpi, wxPoint(20, 28),
                                    wxDefaultSize, wxRB_GROUP);
    m_pPrescan1 = new wxRadioButton(this, wxID_ANY, wxString::Format("%d ", facts.resolution1) + dpi, wxPoint(20, 54));
    // Colour depth and scan mode are shown only as text. A value of 0 reads as 8 bit or Normal,
    // and any other value reads as 16 bit or Quality.
    new wxStaticText(this, wxID_ANY,
                     OrvikLang::Dialog_ActiveFrameSetting_ColorDepth(g_pLang) + " " + (g_nColorDepth == 0 ? "8 " : "16 ") +
                         OrvikLang::Dialog_Preference_ScanSetting_Bit(g_pLang),
                     wxPoint(10, 100));
    new wxStaticText(this, wxID_ANY,
                     OrvikLang::Dialog_Preference_ScanSetting_ScanMode(g_pLang) + " " +
                         (g_nSpeedMode == 0 ? OrvikLang::Dialog_Preference_ScanSetting_Normal(g_pLang)
                                            : OrvikLang::Dialog_Preference_ScanSetting_Quality(g_pLang)),
                     wxPoint(10, 126));
    // The naming block places its widgets on this panel, starting at x 285 and y 8. The panel owns
    // the object and deletes it in the destructor.
    m_pNaming = new OrvikFileNamingControls(this, 285, 8, OrvikFileNamingControls::Owner::PreferencePage, facts);
    // Build runs only after every control exists, because it sets the radio buttons and fills the
    // naming controls.
    Build();
}

OrvikDialogPreference_ScanSetting::~OrvikDialogPreference_ScanSetting()
{
    // The naming controls handle their windows' events: the windows go first.
    DestroyChildren();
    delete m_pNaming;
    // The pointer is cleared only if it still refers to this page, so destroying an older instance
    // does not erase a newer one.
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogPreference_ScanSetting::Build()
{
    // A prescan resolution that is neither entry becomes entry 0 at once (it stays after Cancel).
    if (m_facts.resolution1 != 0 && g_nPrescanDPI[T()] == m_facts.resolution1) {
        m_pPrescan1->SetValue(true);
    } else {
        m_pPrescan0->SetValue(true);
        // When resolution1 is 0 the first branch can never match, so even a stored 0 is replaced
        // by resolution0 here.
        g_nPrescanDPI[T()] = m_facts.resolution0;
    }
    // The prescan choice is locked only for a model with the SpeedMode fact while g_nSpeedMode is
    // 0. Any other model, or a non-zero speed mode, leaves both buttons usable.
    const bool enable = !IPModelHas(m_facts.modelCode, IPModelFacts::SpeedMode) || g_nSpeedMode != 0;
    m_pPrescan0->Enable(enable);
    m_pPrescan1->Enable(enable);
    // Fill reloads the folder, base name, numbering and file-type controls from their globals.
    m_pNaming->Fill();
}

// Reset writes the naming globals directly and then refills the controls from them, so these
// defaults are in force even if the dialog is then cancelled. Only the prescan choice waits for
// Save.
void OrvikDialogPreference_ScanSetting::Reset()
{
    m_pPrescan0->SetValue(true);
    // Numbering by the frame index (-1) only where the device reports one; model 81 counts from 1.
    g_nStartNumber = IPModelHas(m_facts.modelCode, IPModelFacts::SpeedMode) || !m_facts.hasFilmIndex ? 1 : -1;
    g_nMagicTouchDegree = 1;
    g_nDigits = 2;
    g_nFileType = 0;
    g_nJPEGQuality = 100;
    g_bTrailingIndex = 1;
    g_strImageName = "image";
    // The default folder is the user's pictures directory with a trailing separator, the same form
    // that Save stores.
    g_strSaveDir = WithTrailingSeparator(XdgUserDir("PICTURES"));
    m_pNaming->Fill();
}

void OrvikDialogPreference_ScanSetting::Save()
{
    // The selected resolution is stored for the edited film type only. The naming settings below
    // are not per film type.
    g_nPrescanDPI[T()] = m_pPrescan0->GetValue() ? m_facts.resolution0 : m_facts.resolution1;
    m_pNaming->Save();
}

// ---- Noise reduction -----------------------------------------------------------------------------

OrvikDialogPreference_AdvancedSetting::OrvikDialogPreference_AdvancedSetting(wxWindow* parent)
    : wxPanel(parent, wxID_ANY)
{
    g_pMain = this;
    new wxStaticBox(this, wxID_ANY, wxString(), wxPoint(10, 5), wxSize(400, 130));
    m_pDNR = new wxCheckBox(this, wxID_ANY, OrvikLang::Dialog_Preference_AdvancedSetting_DigitalNoiseReduction(g_pLang),
                            wxPoint(20, 22));
    new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_Preference_AdvancedSetting_Intensity(g_pLang), wxPoint(20, 58));
    // The slider runs from 0 to 200 and starts at 100. The text box beside it mirrors its value.
    m_pIntensity = new wxSlider(this, wxID_ANY, 100, 0, 200, wxPoint(110, 52), wxSize(200, -1));
    new wxStaticText(this, wxID_ANY, "0", wxPoint(112, 86));
    new wxStaticText(this, wxID_ANY, "200", wxPoint(288, 86));
    // 40 pixels clip "200" under GTK: the text is a little wider.
    m_pIntensityText = new wxTextCtrl(this, wxID_ANY, "100", wxPoint(320, 52), wxSize(60, -1));

    m_pDNR->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyEnable(); });
    // ChangeValue updates the text without raising wxEVT_TEXT, so the text handler below does not
    // fire and set the slider again.
    m_pIntensity->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) {
        m_pIntensityText->ChangeValue(wxString::Format("%d", m_pIntensity->GetValue()));
    });
    m_pIntensityText->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // Typed text is read leniently. Non-numeric text counts as 0, and out-of-range values are
        // clamped for the slider only. For example, typing 350 moves the slider to 200 while the
        // box still shows 350. Save reads only the slider.
        m_pIntensity->SetValue(std::clamp(ReadDecimalInt(m_pIntensityText->GetValue()), 0, 200));
    });
    Build();
}

OrvikDialogPreference_AdvancedSetting::~OrvikDialogPreference_AdvancedSetting()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogPreference_AdvancedSetting::ApplyEnable()
{
    // The slider and its text both follow the check box, so the intensity can only be edited while
    // noise reduction is on.
    m_pIntensity->Enable(m_pDNR->GetValue());
    m_pIntensityText->Enable(m_pDNR->GetValue());
}

void OrvikDialogPreference_AdvancedSetting::Build()
{
    m_pDNR->SetValue(g_bDNR[T()] != 0);
    // A stored intensity outside the slider's range is clamped before display. For example, 250
    // shows as 200 and will be saved as 200.
    const int v = std::clamp(g_nDNRIntensity[T()], 0, 200);
    m_pIntensity->SetValue(v);
    m_pIntensityText->ChangeValue(wxString::Format("%d", v));
    // Setting the check box programmatically raises no event, so the enable state is applied by
    // hand here and in Reset.
    ApplyEnable();
}

void OrvikDialogPreference_AdvancedSetting::Reset()
{
    // Reset changes only the controls. Nothing reaches the globals until Save.
    m_pDNR->SetValue(false);
    m_pIntensity->SetValue(100);
    m_pIntensityText->ChangeValue("100");
    ApplyEnable();
}

void OrvikDialogPreference_AdvancedSetting::Save()
{
    g_bDNR[T()] = m_pDNR->GetValue() ? 1 : 0;
    // The slider value is the one saved, so the stored intensity always lies within 0 to 200.
    g_nDNRIntensity[T()] = m_pIntensity->GetValue();
}

// ---- Default scanning area -----------------------------------------------------------------------

OrvikDialogPreference_DefaultScanningArea::OrvikDialogPreference_DefaultScanningArea(wxWindow* parent,
                                                                                     const OrvikScannerFacts& facts)
    : wxPanel(parent, wxID_ANY), m_facts(facts)
{
    g_pMain = this;
    m_pAutoCrop = new wxCheckBox(this, wxID_ANY, OrvikLang::Dialog_Preference_DefaultScanningArea_EnableAutoCrop(g_pLang),
                                 wxPoint(10, 10));
    new wxStaticText(this, wxID_ANY, OrvikLang::Base_Width(g_pLang) + " (cm)", wxPoint(200, 45));
    new wxStaticText(this, wxID_ANY, OrvikLang::Base_Height(g_pLang) + " (cm)", wxPoint(330, 45));
    new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_Preference_DefaultScanningArea_ScanSize(g_pLang), wxPoint(10, 72));
    m_pWidth = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(200, 68), wxSize(120, -1));
    m_pHeight = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(330, 68), wxSize(120, -1));
    m_pSizeDefault = new wxButton(this, wxID_ANY, OrvikLang::Dialog_Preference_DefaultScanningArea_Default(g_pLang),
                                  wxPoint(460, 67));
    const wxString offset = OrvikLang::Dialog_Preference_DefaultScanningArea_Offset(g_pLang);
    new wxStaticText(this, wxID_ANY, offset + "  X (cm)", wxPoint(200, 110));
    new wxStaticText(this, wxID_ANY, offset + "  Y (cm)", wxPoint(330, 110));
    new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_Preference_DefaultScanningArea_ScanOffset(g_pLang),
                     wxPoint(10, 137));
    m_pX = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(200, 133), wxSize(120, -1));
    m_pY = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(330, 133), wxSize(120, -1));
    m_pOffsetDefault = new wxButton(this, wxID_ANY, OrvikLang::Dialog_Preference_DefaultScanningArea_Default(g_pLang),
                                    wxPoint(460, 132));
    // The crop button exists only if the current frame had a selection when the page was built.
    // Its handler asks again at click time, because the selection may have gone since.
    OrvikCurrentCrop crop;
    if (GetCurrentCrop(crop)) {
        m_pCurrentCrop = new wxButton(this, wxID_ANY,
                                      OrvikLang::Dialog_Preference_DefaultScanningArea_GetCurrentCropValue(g_pLang),
                                      wxPoint(200, 180));
        m_pCurrentCrop->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            OrvikCurrentCrop c;
            if (GetCurrentCrop(c))
                TakeCurrentCrop(c);
        });
    }
    // Toggling auto-crop enables or disables all four fields and every button on the page.
    m_pAutoCrop->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyEnable(m_pAutoCrop->GetValue()); });
    m_pSizeDefault->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The size default is the scanner's full area in centimetres. For example, maxWidth 4000
        // at opticalDpi 4000 gives 2.540. With no scanner, both values read 0.000.
        m_pWidth->SetValue(Cm(m_facts.FullWidthCm()));
        m_pHeight->SetValue(Cm(m_facts.FullHeightCm()));
    });
    m_pOffsetDefault->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        m_pX->SetValue(Cm(0));
        m_pY->SetValue(Cm(0));
    });
    Build();
}

OrvikDialogPreference_DefaultScanningArea::~OrvikDialogPreference_DefaultScanningArea()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogPreference_DefaultScanningArea::ApplyEnable(bool on)
{
    // The casts give every entry of the braced list the same type, wxWindow*, so the list can be
    // iterated.
    for (wxWindow* w : {static_cast<wxWindow*>(m_pWidth), static_cast<wxWindow*>(m_pHeight),
                        static_cast<wxWindow*>(m_pX), static_cast<wxWindow*>(m_pY),
                        static_cast<wxWindow*>(m_pSizeDefault), static_cast<wxWindow*>(m_pOffsetDefault)})
        w->Enable(on);
    if (m_pCurrentCrop)
        m_pCurrentCrop->Enable(on);
}

void OrvikDialogPreference_DefaultScanningArea::Build()
{
    // The stored area is kept as fractions of the full scan area, and each fraction is multiplied
    // back into centimetres. For example, a width fraction of 0.5 on a 3.6 cm area shows as 1.800.
    const double fw = m_facts.FullWidthCm(), fh = m_facts.FullHeightCm();
    m_pAutoCrop->SetValue(g_bAutoCrop[T()] != 0);
    m_pWidth->ChangeValue(Cm(g_fAutoCropWidth[T()] * fw));
    m_pHeight->ChangeValue(Cm(g_fAutoCropHeight[T()] * fh));
    m_pX->ChangeValue(Cm(g_fAutoCropX[T()] * fw));
    m_pY->ChangeValue(Cm(g_fAutoCropY[T()] * fh));
    ApplyEnable(m_pAutoCrop->GetValue());
}

void OrvikDialogPreference_DefaultScanningArea::Reset()
{
    // Reset puts the full area at zero offset with auto-crop off, in the controls only.
    m_pAutoCrop->SetValue(false);
    m_pX->ChangeValue(Cm(0));
    m_pY->ChangeValue(Cm(0));
    m_pWidth->ChangeValue(Cm(m_facts.FullWidthCm()));
    m_pHeight->ChangeValue(Cm(m_facts.FullHeightCm()));
    ApplyEnable(false);
    if (m_pCurrentCrop)
        m_pCurrentCrop->Enable(g_bAutoCrop[T()] != 0);
}

void OrvikDialogPreference_DefaultScanningArea::TakeCurrentCrop(const OrvikCurrentCrop& c)
{
    // A zero or negative reference size is refused, so the scale factors below never divide by
    // zero.
    if (c.width <= 0 || c.height <= 0)
        return;
    // The factors turn reference pixels into centimetres of the full area. For example, a 2.4 cm
    // area over a 1200-pixel preview gives 0.002 cm per pixel, so a left edge at 300 becomes
    // 0.600.
    const double sx = m_facts.FullWidthCm() / c.width, sy = m_facts.FullHeightCm() / c.height;
    m_pX->SetValue(Cm(c.left * sx));
    m_pY->SetValue(Cm(c.top * sy));
    m_pWidth->SetValue(Cm((c.right - c.left) * sx));
    m_pHeight->SetValue(Cm((c.bottom - c.top) * sy));
}

void OrvikDialogPreference_DefaultScanningArea::Save()
{
    // The auto-crop flag is stored even when the area itself cannot be converted below.
    g_bAutoCrop[T()] = m_pAutoCrop->GetValue() ? 1 : 0;
    const double fw = m_facts.FullWidthCm(), fh = m_facts.FullHeightCm();
    // Without a known scan area (no scanner) the centimetres cannot be turned into fractions: the
    // stored area is kept rather than replaced by a division by zero.
    if (fw <= 0 || fh <= 0)
        return;
    // Each field is read as a plain decimal, and unreadable text counts as 0. Dividing by the full
    // size turns centimetres back into fractions.
    double left = ReadDecimalReal(m_pX->GetValue()) / fw;
    double top = ReadDecimalReal(m_pY->GetValue()) / fh;
    double right = left + ReadDecimalReal(m_pWidth->GetValue()) / fw;
    double bottom = top + ReadDecimalReal(m_pHeight->GetValue()) / fh;
    // A negative width or height puts the far edge before the near one, and swapping restores the
    // order. For example, X 1.0 and width -0.4 on a 2.0 cm area give 0.5 and 0.3, which are stored
    // as left 0.3 and width 0.2.
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // Edges are clamped to the full area. For example, left 0.8 with width 0.5 gives right 1.3,
    // which is clamped to 1.0, so the stored width is 0.2.
    left = std::clamp(left, 0.0, 1.0);
    right = std::clamp(right, 0.0, 1.0);
    top = std::clamp(top, 0.0, 1.0);
    bottom = std::clamp(bottom, 0.0, 1.0);
    g_fAutoCropX[T()] = static_cast<float>(left);
    g_fAutoCropY[T()] = static_cast<float>(top);
    g_fAutoCropWidth[T()] = static_cast<float>(right - left);
    g_fAutoCropHeight[T()] = static_cast<float>(bottom - top);
}

// ---- Digital ICE, GEM, ROC -----------------------------------------------------------------------

OrvikDialogPreference_IGR::OrvikDialogPreference_IGR(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    g_pMain = this;
    m_pICE = new wxCheckBox(this, wxID_ANY, OrvikLang::Dialog_Preference_IGR_DigitalICE(g_pLang), wxPoint(10, 12));
    m_pGEM = new wxCheckBox(this, wxID_ANY, OrvikLang::Dialog_Preference_IGR_EnableGEM(g_pLang), wxPoint(10, 48),
                            wxSize(220, -1));
    m_pGEMLevel = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(240, 44), wxSize(50, -1));
    m_pROC = new wxCheckBox(this, wxID_ANY, OrvikLang::Dialog_Preference_IGR_EnableROC(g_pLang), wxPoint(10, 84),
                            wxSize(220, -1));
    m_pROCLevel = new wxTextCtrl(this, wxID_ANY, wxString(), wxPoint(240, 80), wxSize(50, -1));
    // Each level box is editable only while its check box is ticked.
    m_pGEM->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_pGEMLevel->Enable(m_pGEM->GetValue()); });
    m_pROC->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_pROCLevel->Enable(m_pROC->GetValue()); });
    Build();
}

OrvikDialogPreference_IGR::~OrvikDialogPreference_IGR()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogPreference_IGR::Build()
{
    m_pICE->SetValue(g_bIR[T()] != 0);
    m_pGEM->SetValue(g_bGEM[T()] != 0);
    m_pROC->SetValue(g_bROC[T()] != 0);
    m_pGEMLevel->ChangeValue(wxString::Format("%d", g_nGEMLevel[T()]));
    m_pROCLevel->ChangeValue(wxString::Format("%d", g_nROCLevel[T()]));
    m_pGEMLevel->Enable(m_pGEM->GetValue());
    m_pROCLevel->Enable(m_pROC->GetValue());
}

void OrvikDialogPreference_IGR::Reset()
{
    // Reset writes the defaults straight into the globals and then rebuilds from them. GEM is on
    // at level 75 and ICE is off. ROC is on at level 75 for every film type except index 0.
    g_nGEMLevel[T()] = 75;
    g_nROCLevel[T()] = 75;
    g_bGEM[T()] = 1;
    g_bROC[T()] = T() != 0 ? 1 : 0;
    g_bIR[T()] = 0;
    Build();
}

void OrvikDialogPreference_IGR::Save()
{
    // Levels are read leniently, so empty or non-numeric text gives 0.
    g_nGEMLevel[T()] = ReadDecimalInt(m_pGEMLevel->GetValue());
    g_nROCLevel[T()] = ReadDecimalInt(m_pROCLevel->GetValue());
    // A level of 0 turns the feature off. A ticked box with level 0 is therefore saved as off, and
    // Build shows it unticked next time.
    g_bGEM[T()] = m_pGEM->GetValue() && g_nGEMLevel[T()] != 0 ? 1 : 0;
    g_bROC[T()] = m_pROC->GetValue() && g_nROCLevel[T()] != 0 ? 1 : 0;
    g_bIR[T()] = m_pICE->GetValue() ? 1 : 0;
}

// ---- Sharing -------------------------------------------------------------------------------------

OrvikDialogPreference_UploadImage::OrvikDialogPreference_UploadImage(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    g_pMain = this;
    m_pSharing = new wxCheckBox(this, wxID_ANY, OrvikLang::Dialog_Preference_Sharing(g_pLang), wxPoint(10, 12));
    const wxString facebook[] = {"Facebook"};
    // Each combo box offers a single fixed, read-only entry.
    m_pSharingItem = new wxComboBox(this, wxID_ANY, facebook[0], wxPoint(30, 40), wxSize(160, -1), 1, facebook,
                                    wxCB_READONLY);
    m_pCloud = new wxCheckBox(this, wxID_ANY, OrvikLang::Dialog_Preference_CloudStorage(g_pLang), wxPoint(10, 90));
    const wxString dropbox[] = {"Dropbox"};
    m_pCloudItem = new wxComboBox(this, wxID_ANY, dropbox[0], wxPoint(30, 118), wxSize(160, -1), 1, dropbox,
                                  wxCB_READONLY);
    m_pSharing->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_pSharingItem->Enable(m_pSharing->GetValue()); });
    m_pCloud->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { m_pCloudItem->Enable(m_pCloud->GetValue()); });
    Build();
}

OrvikDialogPreference_UploadImage::~OrvikDialogPreference_UploadImage()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogPreference_UploadImage::Build()
{
    m_pSharing->SetValue(g_bSharing != 0);
    m_pCloud->SetValue(g_bCloudStorage != 0);
    // One item each: a stored index beyond it shows the first.
    m_pSharingItem->SetSelection(0);
    m_pCloudItem->SetSelection(0);
    m_pSharingItem->Enable(m_pSharing->GetValue());
    m_pCloudItem->Enable(m_pCloud->GetValue());
}

// Reset writes the two item indices to the globals at once. The on and off flags change only in
// the controls until Save.
void OrvikDialogPreference_UploadImage::Reset()
{
    m_pSharing->SetValue(false);
    m_pCloud->SetValue(false);
    g_nSharingItem = 0;
    g_nCloudStorageItem = 0;
    m_pSharingItem->SetSelection(0);
    m_pCloudItem->SetSelection(0);
    m_pSharingItem->Disable();
    m_pCloudItem->Disable();
}

void OrvikDialogPreference_UploadImage::Save()
{
    g_bSharing = m_pSharing->GetValue() ? 1 : 0;
    g_bCloudStorage = m_pCloud->GetValue() ? 1 : 0;
    // GetSelection gives wxNOT_FOUND, which is -1, when nothing is selected. std::max turns that
    // into index 0.
    g_nSharingItem = std::max(m_pSharingItem->GetSelection(), 0);
    g_nCloudStorageItem = std::max(m_pCloudItem->GetSelection(), 0);
}

// ---- The dialog ----------------------------------------------------------------------------------

namespace {
wxString PreferenceTitle()
{
    wxString type;
    // The title starts with the film type's name: index 1 is negative, index 2 is the BW2 text,
    // and any other index is positive.
    switch (T()) {
    case 1: type = OrvikLang::Base_Negative(g_pLang); break;
    case 2: type = OrvikLang::Base_BW2(g_pLang); break;
    default: type = OrvikLang::Base_Positive(g_pLang); break;
    }
    return type + " " + OrvikLang::Dialog_Preference(g_pLang);
}
}  // namespace

// Without explicit facts, the dialog takes a snapshot of the current scanner state.
OrvikDialogPreference::OrvikDialogPreference(wxWindow* parent) : OrvikDialogPreference(parent, OrvikScannerFacts::Current()) {}

// The style holds only wxCAPTION, with no wxCLOSE_BOX and no resize border.
OrvikDialogPreference::OrvikDialogPreference(wxWindow* parent, const OrvikScannerFacts& facts)
    : wxDialog(parent, wxID_ANY, PreferenceTitle(), wxDefaultPosition, wxSize(900, 400), wxCAPTION), m_facts(facts)
{
    g_pMain = this;
    Build();
}

OrvikDialogPreference::~OrvikDialogPreference()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

bool OrvikDialogPreference::HasAdvancedPages() const
{
    // True except for a model with the SpeedMode fact while g_nScanMode is 0.
    return !(IPModelHas(m_facts.modelCode, IPModelFacts::SpeedMode) && g_nScanMode == 0);
}
bool OrvikDialogPreference::HasInfraredPage() const { return m_facts.gemRocAvailable; }
bool OrvikDialogPreference::HasSharingPage() const { return g_bSharingEdition && !g_bHostMode; }

void OrvikDialogPreference::Build()
{
    // The notebook's 320-pixel height leaves room for the button row at y 330.
    m_pNotebook = new wxNotebook(this, wxID_ANY, wxPoint(0, 0), wxSize(900, 320));
    // The scan page is always present and always first. The other pages follow in a fixed order
    // when their conditions hold.
    m_pScanPage = new OrvikDialogPreference_ScanSetting(m_pNotebook, m_facts);
    m_pNotebook->AddPage(m_pScanPage, OrvikLang::Dialog_Preference_ScanSetting(g_pLang));
    if (HasAdvancedPages()) {
        m_pAdvancedPage = new OrvikDialogPreference_AdvancedSetting(m_pNotebook);
        m_pNotebook->AddPage(m_pAdvancedPage, OrvikLang::Dialog_Preference_AdvancedSetting(g_pLang));
        m_pAreaPage = new OrvikDialogPreference_DefaultScanningArea(m_pNotebook, m_facts);
        m_pNotebook->AddPage(m_pAreaPage, OrvikLang::Dialog_Preference_DefaultScanningArea(g_pLang));
    }
    if (HasInfraredPage()) {
        m_pInfraredPage = new OrvikDialogPreference_IGR(m_pNotebook);
        m_pNotebook->AddPage(m_pInfraredPage, OrvikLang::Dialog_Preference_ICE_ROC_GEM(g_pLang));
    }
    if (HasSharingPage()) {
        m_pUploadPage = new OrvikDialogPreference_UploadImage(m_pNotebook);
        m_pNotebook->AddPage(m_pUploadPage, OrvikLang::Dialog_Preference_Sharing_CloudStorage(g_pLang));
    }
    // OK and Cancel use the standard ids, but handlers are bound on the buttons themselves and do
    // not call Skip. They end the modal loop with kResultOK or kResultCancel, and the dialog's
    // standard OK and Cancel handling is not reached.
    auto* ok = new wxButton(this, wxID_OK, OrvikLang::Base_OK(g_pLang), wxPoint(10, 330));
    auto* reset = new wxButton(this, ID_Reset, OrvikLang::Dialog_Preference_Reset(g_pLang), wxPoint(100, 330));
    auto* cancel = new wxButton(this, wxID_CANCEL, OrvikLang::Base_Cancel(g_pLang), wxPoint(500, 330));
    ok->Bind(wxEVT_BUTTON, &OrvikDialogPreference::OnOK, this);
    reset->Bind(wxEVT_BUTTON, &OrvikDialogPreference::OnReset, this);
    cancel->Bind(wxEVT_BUTTON, &OrvikDialogPreference::OnCancel, this);
    // This runs after every page and button exists, so it covers all of the dialog's controls.
    FitTextsToControls(this);
    Centre();
}

void OrvikDialogPreference::SaveAll()
{
    // The scan page is saved first. Its naming Save may show a message box for a base name it
    // refuses.
    if (m_pScanPage)
        m_pScanPage->Save();
    // Asked again: the scan page may just have changed the scan mode.
    if (HasAdvancedPages()) {
        if (m_pAdvancedPage)
            m_pAdvancedPage->Save();
        if (m_pAreaPage)
            m_pAreaPage->Save();
    }
    // The sharing and infrared pages are saved only if they were built and their condition still
    // holds.
    if (HasSharingPage() && m_pUploadPage)
        m_pUploadPage->Save();
    if (HasInfraredPage() && m_pInfraredPage)
        m_pInfraredPage->Save();
}

void OrvikDialogPreference::ResetAll()
{
    // Pages are reset in the same order that SaveAll uses.
    if (m_pScanPage)
        m_pScanPage->Reset();
    // Asked again: the scan page may just have changed the scan mode.
    if (HasAdvancedPages()) {
        if (m_pAdvancedPage)
            m_pAdvancedPage->Reset();
        if (m_pAreaPage)
            m_pAreaPage->Reset();
    }
    if (HasSharingPage() && m_pUploadPage)
        m_pUploadPage->Reset();
    if (HasInfraredPage() && m_pInfraredPage)
        m_pInfraredPage->Reset();
}

void OrvikDialogPreference::OnOK(wxCommandEvent&)
{
    // Settings are written before the main window's reload hook runs, so the reload sees the new
    // values. The hook is optional and is skipped when unset.
    SaveAll();
    if (WindowLinks().reloadFrameSettings)
        WindowLinks().reloadFrameSettings();
    EndModal(kResultOK);
}

// Reset leaves the dialog open.
void OrvikDialogPreference::OnReset(wxCommandEvent&) { ResetAll(); }

// Cancel calls no page's Save. Values that pages already wrote to the globals, such as those
// written by Reset, remain.
void OrvikDialogPreference::OnCancel(wxCommandEvent&) { EndModal(kResultCancel); }
