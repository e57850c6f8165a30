/*
 * This is a non-modal settings window for the current frame. It covers scan speed mode, scan and
 * output resolution (list entries plus a custom field), colour depth, an exposure step and
 * auto-contrast, plus an information block describing the selection in the ruler unit. Each
 * handler writes its value into the program's globals, copies it into the current frame with
 * StoreIntoFrame and recomputes the information lines. LoadCurrentFrame and ReloadSettings go the
 * other way: they fill the controls with m_bUpdating set so the handlers ignore the changes this
 * causes. Effects on other windows, such as redrawing the frame or refreshing the status strip or
 * thumbnails, go through the optional hooks in FrameDialogLinks.
 */
#include "ui/dialog_active_frame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdint>

#include "app/globals.h"
#include "app/log.h"
#include "device/device_hooks.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/model_facts.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "ui/fit_texts.h"
#include "ui/message_box.h"

// The constructor sets this, and the destructor clears it only while it still points at this
// window.
OrvikDialogActiveFrameSetting* OrvikDialogActiveFrameSetting::g_pMain = nullptr;
// These are the heights of the advanced layout (lower panel shown) and the normal one. The width
// actually used is m_nWidth, which can grow past 230 when the texts need more room.
const wxSize OrvikDialogActiveFrameSetting::kLargeSize(230, 560);
const wxSize OrvikDialogActiveFrameSetting::kSmallSize(230, 355);

OrvikFrameDialogLinks& FrameDialogLinks()
{
    // The links are a function-local static, so they exist before any window uses them. Each hook
    // is tested before it is called; an empty hook means that effect is skipped or done directly.
    static OrvikFrameDialogLinks links;
    return links;
}

void ActiveFrameExposure(int step, int32_t& exposure, int32_t& red, int32_t& green, int32_t& blue)
{
    // Step 1 gives exposure 100, red 100, and green and blue 101 (100 × 1.011 truncated), the same
    // values ResetFrameExposure sets. Step 100 gives 99 × 130 / 100 = 128 in integer arithmetic,
    // so exposure 228, and green and blue 230.
    exposure = (step - 1) * 130 / 100 + 100;
    red = exposure;
    green = blue = static_cast<int32_t>(exposure * 1.011);
}

void ApplyFrameExposure(int32_t exposure)
{
    g_nExposurePercent = exposure;
    ORVIK_LOG("!UpdateExposureSetting", LOG_MESSAGE);
    // With a redraw hook, the hook's owner redraws the whole frame; otherwise the exposure is
    // applied straight to the current frame, if there is one.
    if (FrameDialogLinks().redrawFrame)
        FrameDialogLinks().redrawFrame();
    else if (OrvikImage* frame = CurrentFrame())
        frame->ApplyExposure(exposure);
    // The status strip shows the new ExposureR, ExposureG and ExposureB.
    if (FrameDialogLinks().refreshStatus)
        FrameDialogLinks().refreshStatus();
}

void ResetFrameExposure()
{
    // These match step 1 of ActiveFrameExposure, so the reset state agrees with the slider's
    // minimum.
    g_nExposureR = 100;
    g_nExposureG = 101;
    g_nExposureB = 101;
    ApplyFrameExposure(100);
}

namespace {

// When fast mode is chosen, only the first ten list entries are searched for this value.
const int kFastModeDPI = 1800;
const int kRowLabel = 16;
// The left edge and width of the controls inside the groups.
const int kColumnX = 12, kColumnWidth = 196;

// Without a scanner this is 0, and callers then apply no optical limit and treat the resolution as
// unknown.
int OpticalDPI() { return g_pScanner ? g_pScanner->m_inquiry.wOpticalDpi : 0; }

// The ruler unit's suffix of the information lines.
const char* UnitSuffix(int unit) { return unit == 1 ? " cm" : unit == 2 ? " inch" : " pxl"; }

// A length of `refPixels` at `resolution` pixels per inch in the ruler unit, with pixels counted at
// `dpi`.
double InUnit(int64_t refPixels, int32_t resolution, int32_t dpi, int unit)
{
    // A zero or negative resolution gives 0 instead of dividing by it. Example: 4800 reference
    // pixels at 2400 per inch are 2 inches, or 5.08 cm. In pixels at dpi 1200 they are 4800 × 1200
    // / 2400 = 2400, computed in integers before the conversion to double.
    if (resolution <= 0)
        return 0.0;
    const double inches = static_cast<double>(refPixels) / resolution;
    if (unit == 1)
        return inches * 2.54;
    if (unit == 2)
        return inches;
    return static_cast<double>(refPixels * dpi / resolution);
}

// The integer a resolution text reads as: a decimal number, 0 when it is none.
long ReadDPI(const wxString& text)
{
    // Surrounding blanks are trimmed. Text that is not a whole decimal number, such as 12a, reads
    // as 0, and so does a negative number. Values above INT32_MAX are capped, so the callers' cast
    // to int32_t stays in range.
    wxString t = text;
    t.Trim(true).Trim(false);
    long v = 0;
    if (!t.ToLong(&v, 10) || v < 0)
        return 0;
    return v > INT32_MAX ? INT32_MAX : v;
}

long ClampToOptical(long dpi)
{
    // An optical resolution of 0 leaves the value unclamped.
    const int optical = OpticalDPI();
    return optical > 0 && dpi > optical ? optical : dpi;
}

// The selection (or the whole scan area) the information lines describe: rectangle in reference
// pixels at `resolution` pixels per inch.
struct InfoRect {
    int64_t left = 0, top = 0, width = 0, height = 0;
    int32_t resolution = 0;
};

InfoRect CurrentInfoRect()
{
    // A selection with a positive resolution is described as it is. Otherwise the whole scan area
    // at the optical resolution is used, or an empty rectangle when there is no scanner. A
    // negative width or height is clamped to 0.
    InfoRect r;
    OrvikImage* frame = CurrentFrame();
    OrvikSelection* sel = frame ? frame->CurrentSelection() : nullptr;
    if (sel && sel->m_nResolution > 0) {
        r.left = sel->m_nLeft;
        r.top = sel->m_nTop;
        r.width = sel->m_nRight - sel->m_nLeft;
        r.height = sel->m_nBottom - sel->m_nTop;
        r.resolution = sel->m_nResolution;
    } else if (g_pScanner) {
        r.width = g_pScanner->m_inquiry.wMaxWidth;
        r.height = g_pScanner->m_inquiry.wMaxHeight;
        r.resolution = OpticalDPI();
    }
    if (r.width < 0)
        r.width = 0;
    if (r.height < 0)
        r.height = 0;
    return r;
}

wxString UnitValue(double value, int unit, const char* realFormat)
{
    // The pixel unit shows a truncated integer; the other units use the given real format.
    return unit == 0 ? wxString::Format("%d", static_cast<int>(value)) : wxString::Format(realFormat, value);
}

}  // namespace

OrvikDialogActiveFrameSetting::OrvikDialogActiveFrameSetting(wxWindow* parent)
    : wxDialog(parent, wxID_ANY,
               DeviceText(g_pScanner && g_pScanner->m_functionInfo.byFilmIndex ? "Dialog_ActiveFrameSetting"
                                                                                 : "Dialog_Preference_ScanSetting"),
               wxPoint(800, 50), kLargeSize, wxCAPTION | wxCLOSE_BOX)
{
    // At most 20 resolutions are copied, however many the scanner reports. Their order is kept, so
    // list indexes match the combo box entries.
    g_pMain = this;
    if (g_pScanner)
        for (int i = 0; i < g_pScanner->m_nResolutionCount && i < 20; ++i)
            m_lstResolutions.push_back(g_pScanner->m_inquiry.awResolutions[i]);
    SetFont(GetFont().Smaller());
    BuildControls();
    Bind(wxEVT_CLOSE_WINDOW, &OrvikDialogActiveFrameSetting::OnClose, this);
    // The window starts in the exposure's reset state.
    ResetExposure();
    // The exposure controls act on the current frame, so they start disabled when there is none;
    // LoadCurrentFrame enables them later.
    const bool haveFrame = CurrentFrame() != nullptr;
    m_pExposureSlider->Enable(haveFrame);
    m_pExposureSpin->Enable(haveFrame);
    m_pExposureReset->Enable(haveFrame);
    ReloadSettings();
}

OrvikDialogActiveFrameSetting::~OrvikDialogActiveFrameSetting()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

// The controls from the top: the scan group, the exposure group with the two buttons under it,
// and the lower panel (output and information) that the toggle button shows and hides.
void OrvikDialogActiveFrameSetting::BuildControls()
{
    // The first two builders take a top y and return the y below what they placed, so the groups
    // stack without fixed positions.
    int y = BuildScanGroup(4);
    y = BuildExposureGroup(y);
    BuildLowerPanel(y);
    BindControls();
    FitTextsToControls(this);
    // m_nWidth is at least the large layout's width, but grows if FitTextsToControls widened the
    // window for longer texts; SetAdvanced resizes with it.
    m_nWidth = std::max(kLargeSize.x, GetSize().x);
}

int OrvikDialogActiveFrameSetting::BuildScanGroup(int y)
{
    const int x = kColumnX, w = kColumnWidth;
    // The box is created with a placeholder height and resized at the end, once the total height
    // of its controls is known.
    wxStaticBox* scan = new wxStaticBox(this, wxID_ANY, DeviceText("Base_Scan"), wxPoint(5, y), wxSize(214, 10));
    y += 18;
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_ActiveFrameSetting_ScanMode"), wxPoint(x, y + 6));
    m_pSpeedMode = new wxComboBox(this, ID_AFS_SpeedMode, wxEmptyString, wxPoint(x + 76, y), wxSize(w - 76, -1), 0,
                                  nullptr, wxCB_READONLY);
    // The fast entry is added only for models with a speed mode, and it comes first. So selection
    // index 0 means fast on those models and normal on the others.
    if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode))
        m_pSpeedMode->Append(DeviceText("Dialog_ActiveFrameSetting_ScanMode_Fast"));
    m_pSpeedMode->Append(DeviceText("Dialog_ActiveFrameSetting_ScanMode_Normal"));
    m_pSpeedMode->Append(DeviceText("Dialog_ActiveFrameSetting_ScanMode_Quality"));
    y += 31;
    new wxStaticText(this, wxID_ANY, DeviceText("Base_DPI"), wxPoint(x, y));
    y += kRowLabel - 2;
    m_pScanDPI = new wxComboBox(this, ID_AFS_ScanDPI, wxEmptyString, wxPoint(x, y), wxSize(180, -1), 0, nullptr,
                                wxCB_READONLY);
    // The custom field overlaps the right part of the box; SetCustomShown hides or shows it.
    m_pScanCustom = new wxTextCtrl(this, ID_AFS_ScanCustom, wxEmptyString, wxPoint(x + 125, y), wxSize(w - 125, -1));
    FillResolutionBox(m_pScanDPI);
    y += 32;
    new wxStaticText(this, wxID_ANY, DeviceText("Base_Width"), wxPoint(x, y));
    m_pSelWidth = new wxStaticText(this, wxID_ANY, "0", wxPoint(x + 48, y), wxSize(50, -1));
    new wxStaticText(this, wxID_ANY, DeviceText("Base_Height"), wxPoint(x + 100, y));
    m_pSelHeight = new wxStaticText(this, wxID_ANY, "0", wxPoint(x + 148, y), wxSize(50, -1));
    y += 17;
    new wxStaticText(this, wxID_ANY, DeviceText("Dialog_ActiveFrameSetting_ColorDepth"), wxPoint(x, y + 6));
    m_pColorDepth = new wxComboBox(this, ID_AFS_ColorDepth, wxEmptyString, wxPoint(x + 96, y), wxSize(w - 96, -1), 0,
                                   nullptr, wxCB_READONLY);
    m_pColorDepth->Append("8 bit");
    m_pColorDepth->Append("16 bit");
    y += 34;
    scan->SetSize(wxSize(214, y - 4));
    return y;
}

int OrvikDialogActiveFrameSetting::BuildExposureGroup(int y)
{
    const int x = kColumnX, w = kColumnWidth;
    const int exposureTop = y;
    wxStaticBox* exposure = new wxStaticBox(this, wxID_ANY, DeviceText("Dialog_ActiveFrameSetting_ExposureSettings"), wxPoint(5, y), wxSize(214, 10));
    y += 17;
    new wxStaticText(this, wxID_ANY, "Min.", wxPoint(x, y));
    new wxStaticText(this, wxID_ANY, "Max.", wxPoint(x + 50, y));
    y += 10;
    // Slider and spin both range over steps 1 to 100, and their handlers keep them in step.
    m_pExposureSlider = new wxSlider(this, ID_AFS_ExposureSlider, 1, 1, 100, wxPoint(x - 4, y), wxSize(82, -1));
    m_pExposureSpin = new wxSpinCtrl(this, ID_AFS_ExposureSpin, "1", wxPoint(x + 78, y + 2), wxSize(w - 78, -1),
                                     wxSP_ARROW_KEYS, 1, 100, 1);
    y += 36;
    m_pExposureReset = new wxButton(this, ID_AFS_ExposureReset, DeviceText("Dialog_ExposureSetting_Reset"),
                                    wxPoint(x, y), wxSize(w, 24));
    y += 26;
    m_pAutoContrast = new wxCheckBox(this, ID_AFS_AutoContrast, DeviceText("Dialog_Preference_MAG_AutoContrast"),
                                     wxPoint(x, y), wxSize(w, -1));
    y += 24;
    exposure->SetSize(wxSize(214, y - exposureTop));
    y += 3;
    m_pApplyToAll = new wxButton(this, ID_AFS_ApplyToAll, DeviceText("Dialog_ActiveFrameSetting_ApplyToAll"),
                                 wxPoint(5, y), wxSize(214, 26));
    y += 27;
    m_pToggle = new wxButton(this, ID_AFS_Toggle, DeviceText("Dialog_ActiveFrameSetting_Normal"), wxPoint(5, y),
                             wxSize(214, 26));
    y += 28;
    return y;
}

void OrvikDialogActiveFrameSetting::BuildLowerPanel(int y)
{
    const int x = kColumnX, w = kColumnWidth;
    // Everything below is placed on this panel, so SetAdvanced can hide it with one call.
    m_pLowerPanel = new wxPanel(this, wxID_ANY, wxPoint(0, y), wxSize(230, 200));
    wxPanel* p = m_pLowerPanel;
    int py = 0;
    new wxStaticBox(p, wxID_ANY, DeviceText("Base_Output"), wxPoint(5, py), wxSize(214, 78));
    py += 17;
    new wxStaticText(p, wxID_ANY, DeviceText("Base_DPI"), wxPoint(x, py));
    py += kRowLabel - 2;
    m_pOutputDPI = new wxComboBox(p, ID_AFS_OutputDPI, wxEmptyString, wxPoint(x, py), wxSize(180, -1), 0, nullptr,
                                  wxCB_READONLY);
    m_pOutputCustom = new wxTextCtrl(p, ID_AFS_OutputCustom, wxEmptyString, wxPoint(x + 125, py), wxSize(w - 125, -1));
    FillResolutionBox(m_pOutputDPI);
    py += 31;
    new wxStaticText(p, wxID_ANY, DeviceText("Base_Width"), wxPoint(x, py));
    m_pOutWidth = new wxStaticText(p, wxID_ANY, "0", wxPoint(x + 48, py), wxSize(50, -1));
    new wxStaticText(p, wxID_ANY, DeviceText("Base_Height"), wxPoint(x + 100, py));
    m_pOutHeight = new wxStaticText(p, wxID_ANY, "0", wxPoint(x + 148, py), wxSize(50, -1));
    py = 80;
    new wxStaticBox(p, wxID_ANY, DeviceText("Dialog_ActiveFrameSetting_Information"), wxPoint(5, py), wxSize(214, 118));
    py += 16;
    // Long folder paths are shortened at the start so the folder's end stays visible; the tooltip
    // holds the full path.
    m_pDirectory = new wxStaticText(p, wxID_ANY, g_strSaveDir, wxPoint(x, py + 5), wxSize(92, -1),
                                    wxST_ELLIPSIZE_START | wxST_NO_AUTORESIZE);
    m_pDirectory->SetToolTip(g_strSaveDir);
    new wxButton(p, ID_AFS_OpenLocation, DeviceText("Dialog_ActiveFrameSetting_OpenLocation"), wxPoint(x + 94, py), wxSize(w - 94, 24));
    py += 26;
    static const char* const kStartLines[5] = {"Left : 0", "Top : 0", "Width : 0 pxl", "Height : 0 pxl",
                                               "Size : 0 MB"};
    // These placeholders stay until RefreshInformation writes the real lines.
    for (int i = 0; i < 5; ++i)
        m_apInfo[i] = new wxStaticText(p, wxID_ANY, kStartLines[i], wxPoint(x, py + 14 * i), wxSize(w, -1));
}

void OrvikDialogActiveFrameSetting::BindControls()
{
    Bind(wxEVT_COMBOBOX, &OrvikDialogActiveFrameSetting::OnSpeedMode, this, ID_AFS_SpeedMode);
    Bind(wxEVT_COMBOBOX, &OrvikDialogActiveFrameSetting::OnScanDPI, this, ID_AFS_ScanDPI);
    Bind(wxEVT_TEXT, &OrvikDialogActiveFrameSetting::OnScanCustom, this, ID_AFS_ScanCustom);
    Bind(wxEVT_COMBOBOX, &OrvikDialogActiveFrameSetting::OnOutputDPI, this, ID_AFS_OutputDPI);
    Bind(wxEVT_TEXT, &OrvikDialogActiveFrameSetting::OnOutputCustom, this, ID_AFS_OutputCustom);
    Bind(wxEVT_COMBOBOX, &OrvikDialogActiveFrameSetting::OnColorDepth, this, ID_AFS_ColorDepth);
    Bind(wxEVT_SLIDER, &OrvikDialogActiveFrameSetting::OnExposureSlider, this, ID_AFS_ExposureSlider);
    Bind(wxEVT_SPINCTRL, &OrvikDialogActiveFrameSetting::OnExposureSpin, this, ID_AFS_ExposureSpin);
    Bind(wxEVT_BUTTON, &OrvikDialogActiveFrameSetting::OnExposureReset, this, ID_AFS_ExposureReset);
    Bind(wxEVT_CHECKBOX, &OrvikDialogActiveFrameSetting::OnAutoContrast, this, ID_AFS_AutoContrast);
    Bind(wxEVT_BUTTON, &OrvikDialogActiveFrameSetting::OnApplyToAll, this, ID_AFS_ApplyToAll);
    Bind(wxEVT_BUTTON, &OrvikDialogActiveFrameSetting::OnToggle, this, ID_AFS_Toggle);
    Bind(wxEVT_BUTTON, &OrvikDialogActiveFrameSetting::OnOpenLocation, this, ID_AFS_OpenLocation);
}

void OrvikDialogActiveFrameSetting::FillResolutionBox(wxComboBox* box)
{
    // The custom entry always comes last, at index m_lstResolutions.size(). The handlers use that
    // index to tell it apart from list entries.
    for (int32_t dpi : m_lstResolutions)
        box->Append(wxString::Format("%d", dpi));
    box->Append(DeviceText("Base_Custom"));
}

void OrvikDialogActiveFrameSetting::SetCustomShown(wxComboBox* box, wxTextCtrl* custom, bool shown)
{
    // Beside the custom field the box is as wide as its entries need ("Custom" in the language).
    box->InvalidateBestSize();
    // With the field shown, the box shrinks to its best width but not below 120; with it hidden,
    // the box returns to 180. The field is placed 5 px to the box's right.
    const int width = shown ? std::max(120, box->GetBestSize().x) : 180;
    box->SetSize(wxSize(width, -1));
    custom->Move(box->GetPosition().x + width + 5, custom->GetPosition().y);
    custom->Show(shown);
    // If the field now reaches within 11 px of the right edge, the window is refitted. m_nWidth
    // remembers the wider size so later resizes in SetAdvanced keep it.
    if (shown && custom->GetRect().GetRight() + 11 > GetClientSize().x) {
        FitTextsToControls(this);
        m_nWidth = std::max(m_nWidth, GetSize().x);
    }
}

void OrvikDialogActiveFrameSetting::ShowResolution(wxComboBox* box, wxTextCtrl* custom, int32_t dpi)
{
    // A value not in the list selects the custom entry and shows the field. For example, 1000 with
    // a list of 600 and 1200 selects index 2, the custom entry.
    int index = -1;
    for (size_t i = 0; i < m_lstResolutions.size(); ++i)
        if (m_lstResolutions[i] == dpi) {
            index = static_cast<int>(i);
            break;
        }
    // The flag is restored rather than cleared, so a call nested inside another update leaves
    // m_bUpdating set for its caller.
    const bool wasUpdating = m_bUpdating;
    m_bUpdating = true;
    box->SetSelection(index >= 0 ? index : static_cast<int>(m_lstResolutions.size()));
    custom->ChangeValue(wxString::Format("%d", dpi));
    SetCustomShown(box, custom, index < 0);
    m_bUpdating = wasUpdating;
}

void OrvikDialogActiveFrameSetting::ReloadSettings()
{
    // While the controls are filled from the globals, m_bUpdating keeps the handlers from writing
    // anything back.
    m_bUpdating = true;
    ShowResolution(m_pScanDPI, m_pScanCustom, g_nDPI);
    ShowResolution(m_pOutputDPI, m_pOutputCustom, g_nOutputDPI);
    // Any colour depth other than 1 shows as 8 bit, and an out-of-range speed mode shows as index
    // 0.
    m_pColorDepth->SetSelection(g_nColorDepth == 1 ? 1 : 0);
    const int items = static_cast<int>(m_pSpeedMode->GetCount());
    m_pSpeedMode->SetSelection(g_nSpeedMode >= 0 && g_nSpeedMode < items ? g_nSpeedMode : 0);
    m_pAutoContrast->SetValue(g_bAutoContrast[FilmTypeIndex()] != 0);
    m_pDirectory->SetLabel(g_strSaveDir);
    m_bUpdating = false;
    // Fast mode (index 0 on speed-mode models) is reapplied, which selects the 1800 entry where
    // there is one and locks the scan resolution; every other case unlocks.
    if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode) && m_pSpeedMode->GetSelection() == 0)
        ApplySpeedMode(0, false);
    else
        SetFastModeLock(false);
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::LoadCurrentFrame()
{
    OrvikImage* frame = CurrentFrame();
    // Without a current frame nothing changes, including whether the exposure controls are
    // enabled.
    if (!frame)
        return;
    m_pExposureSlider->Enable();
    m_pExposureSpin->Enable();
    m_pExposureReset->Enable();
    // Switching frames resets the exposure step to 1; no step is kept per frame.
    ResetExposure();

    // The frame's values go into the controls and back into the globals, so later handlers and
    // StoreIntoFrame work with this frame's settings.
    m_bUpdating = true;
    ShowResolution(m_pScanDPI, m_pScanCustom, frame->m_nScanDPI);
    g_nDPI = frame->m_nScanDPI;
    m_pColorDepth->SetSelection(frame->m_nColorDepth == 1 ? 1 : 0);
    g_nColorDepth = m_pColorDepth->GetSelection();
    const int items = static_cast<int>(m_pSpeedMode->GetCount());
    const int speed = frame->m_nSpeedMode >= 0 && frame->m_nSpeedMode < items ? frame->m_nSpeedMode : 0;
    m_pSpeedMode->SetSelection(speed);
    g_nSpeedMode = speed;
    // This is the same scan mode rule as in ApplySpeedMode: index 0 gives 0 on speed-mode models
    // and 1 otherwise, and any other index gives 3.
    g_nScanMode = speed != 0 ? 3 : (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode) ? 0 : 1);
    ShowResolution(m_pOutputDPI, m_pOutputCustom, frame->m_nOutputDPI);
    g_nOutputDPI = frame->m_nOutputDPI;
    m_bUpdating = false;
    // Unlike ApplySpeedMode, this only locks. It does not select the 1800 entry, so the frame's
    // stored scan resolution stays on show.
    SetFastModeLock(IPModelHas(g_nModelCode, IPModelFacts::SpeedMode) && speed == 0);
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::StoreIntoFrame()
{
    // Without a current frame nothing is stored, but the globals still hold the values.
    if (OrvikImage* frame = CurrentFrame()) {
        frame->m_nScanDPI = g_nDPI;
        frame->m_nOutputDPI = g_nOutputDPI;
        frame->m_nColorDepth = g_nColorDepth;
        frame->m_nSpeedMode = g_nSpeedMode;
    }
}

void OrvikDialogActiveFrameSetting::SetFastModeLock(bool locked)
{
    // The toggle button is locked too: the lower panel (output resolution, information) must not
    // stay hidden behind it, so the window takes its larger size first.
    if (locked && !m_bAdvanced)
        SetAdvanced(true);
    m_bFastLocked = locked;
    m_pScanDPI->Enable(!locked);
    m_pScanCustom->Enable(!locked);
    m_pApplyToAll->Enable(!locked);
    m_pToggle->Enable(!locked);
}

void OrvikDialogActiveFrameSetting::ApplySpeedMode(int item, bool fromUser)
{
    g_nSpeedMode = item;
    g_nScanMode = item != 0 ? 3 : (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode) ? 0 : 1);
    if (IPModelHas(g_nModelCode, IPModelFacts::SpeedMode)) {
        if (item == 0) {
            // The fast mode scans at 1800 dpi only; without such an entry the box stays as it is.
            for (size_t i = 0; i < m_lstResolutions.size() && i < 10; ++i) {
                if (m_lstResolutions[i] == kFastModeDPI) {
                    m_bUpdating = true;
                    m_pScanDPI->SetSelection(static_cast<int>(i));
                    SetCustomShown(m_pScanDPI, m_pScanCustom, false);
                    m_bUpdating = false;
                    g_nDPI = kFastModeDPI;
                    break;
                }
            }
            // The lock is applied even when no 1800 entry was found; the previous resolution then
            // stays selected but fixed.
            SetFastModeLock(true);
        } else if (m_bFastLocked || fromUser) {
            SetFastModeLock(false);
            if (m_lstResolutions.size() > 2)
                m_pScanCustom->ChangeValue(wxString::Format("%d", m_lstResolutions[2]));
        }
        // The hook runs only for changes by the user, never for ReloadSettings.
        if (fromUser && FrameDialogLinks().speedModeChanged)
            FrameDialogLinks().speedModeChanged();
    }
    StoreIntoFrame();
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::OnSpeedMode(wxCommandEvent&)
{
    if (m_bUpdating)
        return;
    ApplySpeedMode(m_pSpeedMode->GetSelection(), true);
}

void OrvikDialogActiveFrameSetting::OnScanDPI(wxCommandEvent&)
{
    if (m_bUpdating)
        return;
    // An index at or past the list size is the custom entry; a negative index means nothing is
    // selected and is ignored.
    const int sel = m_pScanDPI->GetSelection();
    if (sel < 0)
        return;
    const bool custom = sel >= static_cast<int>(m_lstResolutions.size());
    m_bUpdating = true;
    if (!custom) {
        g_nDPI = m_lstResolutions[sel];
        m_pScanCustom->ChangeValue(wxString::Format("%d", g_nDPI));
    } else {
        // Choosing custom reads the field's current text, reads a non-number as 0, caps the value
        // at the optical resolution and writes the cleaned value back.
        g_nDPI = static_cast<int32_t>(ClampToOptical(ReadDPI(m_pScanCustom->GetValue())));
        m_pScanCustom->ChangeValue(wxString::Format("%d", g_nDPI));
    }
    SetCustomShown(m_pScanDPI, m_pScanCustom, custom);
    // The output resolution follows the scan resolution.
    m_pOutputDPI->SetSelection(sel);
    m_pOutputCustom->ChangeValue(m_pScanCustom->GetValue());
    SetCustomShown(m_pOutputDPI, m_pOutputCustom, custom);
    g_nOutputDPI = g_nDPI;
    m_bUpdating = false;
    StoreIntoFrame();
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::OnScanCustom(wxCommandEvent&)
{
    if (m_bUpdating)
        return;
    // Typing above the optical resolution rewrites the field with the limit and moves the caret to
    // the end; for example, 5000 with an optical 4800 becomes 4800.
    long value = ReadDPI(m_pScanCustom->GetValue());
    const int optical = OpticalDPI();
    if (optical > 0 && value > optical) {
        value = optical;
        m_pScanCustom->ChangeValue(wxString::Format("%ld", value));
        m_pScanCustom->SetInsertionPointEnd();
    }
    g_nDPI = static_cast<int32_t>(value);
    // The output resolution takes the value, and its box shows it (the output box may have been
    // left on a list entry since the scan box chose "Custom").
    ShowResolution(m_pOutputDPI, m_pOutputCustom, g_nDPI);
    g_nOutputDPI = g_nDPI;
    StoreIntoFrame();
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::OnOutputDPI(wxCommandEvent&)
{
    if (m_bUpdating)
        return;
    const int sel = m_pOutputDPI->GetSelection();
    if (sel < 0)
        return;
    const bool custom = sel >= static_cast<int>(m_lstResolutions.size());
    if (!custom) {
        g_nOutputDPI = m_lstResolutions[sel];
        m_pOutputCustom->ChangeValue(wxString::Format("%d", g_nOutputDPI));
    } else {
        g_nOutputDPI = static_cast<int32_t>(ClampToOptical(ReadDPI(m_pOutputCustom->GetValue())));
        m_pOutputCustom->ChangeValue(wxString::Format("%d", g_nOutputDPI));
    }
    SetCustomShown(m_pOutputDPI, m_pOutputCustom, custom);
    StoreIntoFrame();
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::OnOutputCustom(wxCommandEvent&)
{
    if (m_bUpdating)
        return;
    long value = ReadDPI(m_pOutputCustom->GetValue());
    const int optical = OpticalDPI();
    if (optical > 0 && value > optical) {
        value = optical;
        m_pOutputCustom->ChangeValue(wxString::Format("%ld", value));
        m_pOutputCustom->SetInsertionPointEnd();
    }
    // Unlike OnScanCustom, this leaves the scan resolution as it is.
    g_nOutputDPI = static_cast<int32_t>(value);
    StoreIntoFrame();
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::OnColorDepth(wxCommandEvent&)
{
    if (m_bUpdating)
        return;
    g_nColorDepth = m_pColorDepth->GetSelection() == 1 ? 1 : 0;
    StoreIntoFrame();
    RefreshInformation();
}

void OrvikDialogActiveFrameSetting::ApplyExposureStep(int step)
{
    int32_t exposure, red, green, blue;
    ActiveFrameExposure(step, exposure, red, green, blue);
    // The channel values are set before ApplyFrameExposure, whose redraw and status refresh read
    // them.
    g_nExposureR = red;
    g_nExposureG = green;
    g_nExposureB = blue;
    ApplyFrameExposure(exposure);
}

void OrvikDialogActiveFrameSetting::OnExposureSlider(wxCommandEvent&)
{
    // Slider and spin mirror each other, so both always show the same step.
    m_pExposureSpin->SetValue(m_pExposureSlider->GetValue());
    ApplyExposureStep(m_pExposureSlider->GetValue());
}

void OrvikDialogActiveFrameSetting::OnExposureSpin(wxCommandEvent&)
{
    m_pExposureSlider->SetValue(m_pExposureSpin->GetValue());
    ApplyExposureStep(m_pExposureSpin->GetValue());
}

void OrvikDialogActiveFrameSetting::ResetExposure()
{
    m_pExposureSlider->SetValue(1);
    m_pExposureSpin->SetValue(1);
    ResetFrameExposure();
}

void OrvikDialogActiveFrameSetting::OnExposureReset(wxCommandEvent&) { ResetExposure(); }

void OrvikDialogActiveFrameSetting::OnAutoContrast(wxCommandEvent&)
{
    // The setting is stored per film type, indexed by FilmTypeIndex().
    g_bAutoContrast[FilmTypeIndex()] = m_pAutoContrast->GetValue() ? 1 : 0;
}

void OrvikDialogActiveFrameSetting::SetAutoContrast(bool on)
{
    m_pAutoContrast->SetValue(on);
    // SetValue alone sends no event, so one is built and processed to run OnAutoContrast, which
    // stores the value.
    wxCommandEvent event(wxEVT_CHECKBOX, ID_AFS_AutoContrast);
    event.SetEventObject(m_pAutoContrast);
    event.SetInt(on ? 1 : 0);
    m_pAutoContrast->GetEventHandler()->ProcessEvent(event);
}

bool OrvikDialogActiveFrameSetting::GetAutoContrast() const { return m_pAutoContrast->GetValue(); }

void OrvikDialogActiveFrameSetting::OnApplyToAll(wxCommandEvent&)
{
    OrvikImage* current = CurrentFrame();
    // Every frame, the current one included, takes the window's scan settings.
    for (auto& frame : g_lstFrames) {
        frame->m_nScanDPI = g_nDPI;
        frame->m_nOutputDPI = g_nOutputDPI;
        frame->m_nColorDepth = g_nColorDepth;
        frame->m_nSpeedMode = g_nSpeedMode;
    }
    // Edits are synchronised only when there is a current frame to copy from.
    if (current) {
        for (auto& frame : g_lstFrames) {
            OrvikImage* other = frame.get();
            if (other == current)
                continue;
            // The other frames are redrawn from their corrected pictures (RefreshCorrected): a full
            // refresh would run the display corrections again and rewrite the gamma table of the
            // holder's current frame, which the scan reads.
            if (current->m_lstEdits.empty()) {
                // Back to its unedited picture: its edits go, newest first. The shared zoom level
                // belongs to the frame on screen and stays as it is.
                auto& edits = other->m_lstEdits;
                while (!edits.empty()) {
                    edits.back()->Detach(*other);
                    edits.pop_back();
                }
                other->RefreshCorrected();
                continue;
            }
            // The other frame's geometric edits go, newest first ...
            auto& edits = other->m_lstEdits;
            // Counting down keeps the remaining indexes valid while entries are erased.
            // NewGeometric serves as the test: a non-null copy marks a geometric edit, and that
            // copy is discarded here.
            for (size_t i = edits.size(); i-- > 0;) {
                if (edits[i]->NewGeometric()) {
                    edits[i]->Detach(*other);
                    edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            // ... and it takes the current frame's, in order.
            for (const auto& edit : current->m_lstEdits) {
                // Only geometric edits produce a copy; the others stay with the current frame.
                // Each copy is attached to the other frame before it joins that frame's list,
                // which keeps the current frame's order.
                std::unique_ptr<OrvikImageModify> copy = edit->NewGeometric();
                if (!copy)
                    continue;
                copy->Attach(*other);
                edits.push_back(std::move(copy));
            }
            other->RefreshCorrected();
        }
    }
    if (FrameDialogLinks().refreshThumbnails)
        FrameDialogLinks().refreshThumbnails();
}

void OrvikDialogActiveFrameSetting::SetAdvanced(bool advanced)
{
    m_bAdvanced = advanced;
    m_pLowerPanel->Show(advanced);
    m_pToggle->SetLabel(DeviceText(advanced ? "Dialog_ActiveFrameSetting_Normal" : "Dialog_ActiveFrameSetting_Advance"));
    // The height comes from the layout constant, while the width stays m_nWidth, so a window
    // widened for long texts stays wide.
    SetSize(wxSize(m_nWidth, (advanced ? kLargeSize : kSmallSize).y));
}

void OrvikDialogActiveFrameSetting::OnToggle(wxCommandEvent&) { SetAdvanced(!m_bAdvanced); }

void OrvikDialogActiveFrameSetting::OnOpenLocation(wxCommandEvent&)
{
    // The system file browser, started with an argument vector.
    const wxString folder = g_strSaveDir;
    const wxCharBuffer path = folder.utf8_str();
    // The folder is passed as one argument without a shell, so spaces or quotes in the path need
    // no escaping; the UTF-8 buffer stays alive for the call.
    const char* argv[] = {"xdg-open", path.data(), nullptr};
    // With wxEXEC_ASYNC, a result of 0 or less means the process could not be started, and the
    // user is told which folder failed to open.
    if (wxExecute(const_cast<char**>(argv), wxEXEC_ASYNC) <= 0) {
        ORVIK_LOG("Open File Location failed", LOG_WARNING);
        OrvikMessageBox(FormatLangText(g_pLang, "Message_FolderNotOpened", {folder}), DeviceText("Base_AppName"),
                        wxOK | wxICON_WARNING, this);
    }
}

void OrvikDialogActiveFrameSetting::OnClose(wxCloseEvent& event)
{
    // The window lives as long as the main window: closing only hides it.
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    // A close that cannot be vetoed goes on to the default handling.
    event.Skip();
}

void OrvikDialogActiveFrameSetting::RefreshInformation()
{
    // An unknown ruler unit falls back to pixels (0).
    const int unit = g_nUnit >= 0 && g_nUnit <= 2 ? g_nUnit : 0;
    const InfoRect r = CurrentInfoRect();
    const int32_t dpi = g_nDPI;
    // Reference pixels are rescaled to the scan resolution. For example, a selection 2400 wide at
    // 1200 per inch, scanned at 600 dpi, is 2400 × 600 / 1200 = 1200 pixels. Without a resolution,
    // every value is 0.
    const int64_t leftPx = r.resolution > 0 ? r.left * dpi / r.resolution : 0;
    const int64_t topPx = r.resolution > 0 ? r.top * dpi / r.resolution : 0;
    const int64_t widthPx = r.resolution > 0 ? r.width * dpi / r.resolution : 0;
    const int64_t heightPx = r.resolution > 0 ? r.height * dpi / r.resolution : 0;
    const double width = InUnit(r.width, r.resolution, dpi, unit);
    const double height = InUnit(r.height, r.resolution, dpi, unit);
    // The size counts three bytes per pixel, doubled for 16 bit. For example, 2400 × 3000 × 3 =
    // 21,600,000 bytes, about 20.6 MB, or 41.2 MB at 16 bit.
    const double megabytes =
        static_cast<double>(widthPx) * heightPx * 3 * (m_pColorDepth->GetSelection() == 1 ? 2 : 1) / 1024 / 1024;

    // The Width and Height labels in the scan group show the same figures as the information
    // lines, without the unit suffix.
    m_pSelWidth->SetLabel(UnitValue(width, unit, "%0.2f"));
    m_pSelHeight->SetLabel(UnitValue(height, unit, "%0.2f"));

    // Plain labels followed by the value, and the size format of the language.
    m_apInfo[0]->SetLabel(DeviceText("Dialog_ActiveFrameSetting_LeftFormat") +
                          wxString::Format(" %d", static_cast<int>(leftPx)));
    m_apInfo[1]->SetLabel(DeviceText("Dialog_ActiveFrameSetting_TopFormat") +
                          wxString::Format(" %d", static_cast<int>(topPx)));
    m_apInfo[2]->SetLabel(DeviceText("Dialog_ActiveFrameSetting_WidthFormat") + " " +
                          UnitValue(width, unit, "%0.2f") + UnitSuffix(unit));
    m_apInfo[3]->SetLabel(DeviceText("Dialog_ActiveFrameSetting_HeightFormat") + " " +
                          UnitValue(height, unit, "%0.2f") + UnitSuffix(unit));
    m_apInfo[4]->SetLabel(FormatLangText(g_pLang, "Dialog_ActiveFrameSetting_SizeFomrat", {megabytes}));
    // The output size depends on the output resolution, which the scan handlers also change, so it
    // is refreshed every time.
    RefreshOutputSize();
}

void OrvikDialogActiveFrameSetting::RefreshOutputSize()
{
    const int unit = g_nUnit >= 0 && g_nUnit <= 2 ? g_nUnit : 0;
    const int optical = OpticalDPI();
    // The output size describes the whole scan area at the optical resolution, not the current
    // selection. In the pixel unit it is counted at the output resolution.
    const int64_t maxW = g_pScanner ? g_pScanner->m_inquiry.wMaxWidth : 0;
    const int64_t maxH = g_pScanner ? g_pScanner->m_inquiry.wMaxHeight : 0;
    m_pOutWidth->SetLabel(UnitValue(InUnit(maxW, optical, g_nOutputDPI, unit), unit, "%0.3f"));
    m_pOutHeight->SetLabel(UnitValue(InUnit(maxH, optical, g_nOutputDPI, unit), unit, "%0.3f"));
}

std::vector<wxString> OrvikDialogActiveFrameSetting::InformationLines() const
{
    std::vector<wxString> lines;
    // This collects the current text of the five information lines, in display order.
    for (wxStaticText* t : m_apInfo)
        lines.push_back(t->GetLabel());
    return lines;
}
