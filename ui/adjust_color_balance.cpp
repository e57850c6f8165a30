/*
 * Image-adjustment page with six signed slider and spin pairs whose effect is previewed on a
 * before/after compare view and then applied to the current frame. Every control change goes
 * through SetValue, which clamps the value, keeps the slider and spin equal, rebuilds that kind's
 * process-wide preview edit and recomputes the after picture. The after picture is a copy of the
 * source with each non-zero edit applied in kApplyOrder. A resize lays the controls out, fetches
 * the source picture again and recomputes the after picture. StartOver, run by the compare view's
 * revert, zeroes everything; Apply builds fresh edits in the same order and hands them to the
 * current frame.
 */
#include "ui/adjust_color_balance.h"

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "app/globals.h"
#include "image/modify_axes.h"
#include "image/modify_hsl.h"
#include "settings/orvik_lang.h"
#include "ui/adjust_compare.h"
#include "ui/adjust_view.h"
#include "ui/dialog_image_adjust.h"

// Set by each constructor; the destructor clears it only while it still names that page.
OrvikDialogIA_ColorBalance* OrvikDialogIA_ColorBalance::g_pMain = nullptr;

namespace {
// The six preview edits, one of each kind, process-wide like the page's values; each is made anew
// whenever its value changes so its parameter always equals the control (a lightness map keeps its
// ranges once shown, so an edit set back to 0 must not be reused).
std::array<std::unique_ptr<OrvikImageModify>, OrvikDialogIA_ColorBalance::kValueCount> g_apPreview;

// Left and right label keys of each pair (the single-label pairs have no right label).
wxString LeftLabel(int which)
{
    // Indices 0..5 alternate between the left and right columns; the default branch serves the
    // yellow-blue pair.
    switch (which) {
    case OrvikDialogIA_ColorBalance::kBrightness: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Brightness(g_pLang);
    case OrvikDialogIA_ColorBalance::kCyanRed: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Cyan(g_pLang);
    case OrvikDialogIA_ColorBalance::kContrast: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Contrast(g_pLang);
    case OrvikDialogIA_ColorBalance::kMagentaGreen: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Magenta(g_pLang);
    case OrvikDialogIA_ColorBalance::kSaturation: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Saturation(g_pLang);
    default: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Yellow(g_pLang);
    }
}
wxString RightLabel(int which)
{
    switch (which) {
    case OrvikDialogIA_ColorBalance::kCyanRed: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Red(g_pLang);
    case OrvikDialogIA_ColorBalance::kMagentaGreen: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Green(g_pLang);
    case OrvikDialogIA_ColorBalance::kYellowBlue: return OrvikLang::Dialog_ImageAdjustment_ColorBalance_Blue(g_pLang);
    // Brightness, contrast and saturation have no right label.
    default: return wxString();
    }
}
}  // namespace

OrvikDialogIA_ColorBalance::OrvikDialogIA_ColorBalance(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    g_pMain = this;
    m_pBefore = new OrvikDialogIA_ColorBalanceBeforeView(this, wxPoint(0, 0), wxSize(100, 100));
    m_pAfter = new OrvikDialogIA_ColorBalanceAfterView(this, wxPoint(0, 0), wxSize(100, 100));
    m_pCompare = std::make_unique<OrvikAdjustCompare>(
        this, OrvikLang::Dialog_ImageAdjustment_ColorBalance_Before(g_pLang),
        OrvikLang::Dialog_ImageAdjustment_ColorBalance_After(g_pLang), m_pBefore, m_pAfter, [this] { StartOver(); });
    for (int i = 0; i < kValueCount; ++i) {
        m_lstLabels.push_back(new wxStaticText(this, wxID_ANY, LeftLabel(i)));
        const wxString right = RightLabel(i);
        // A null entry is kept, so the labels of pair i always sit at 2*i and 2*i+1, the positions
        // Relayout relies on.
        m_lstLabels.push_back(right.empty() ? nullptr
                                            : new wxStaticText(this, wxID_ANY, right, wxDefaultPosition, wxDefaultSize,
                                                               wxALIGN_RIGHT | wxST_NO_AUTORESIZE));
        // The slider and spin range of -100..100 matches the clamp in SetValue.
        m_apSliders[static_cast<size_t>(i)] = new wxSlider(this, wxID_ANY, 0, -100, 100);
        m_apSpins[static_cast<size_t>(i)] =
            new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, -100, 100, 0);
        // Both controls go through SetValue, which copies the value into the other control, so the
        // pair never disagrees.
        m_apSliders[static_cast<size_t>(i)]->Bind(wxEVT_SLIDER, [this, i](wxCommandEvent&) {
            SetValue(i, m_apSliders[static_cast<size_t>(i)]->GetValue());
        });
        m_apSpins[static_cast<size_t>(i)]->Bind(wxEVT_SPINCTRL, [this, i](wxSpinEvent&) {
            SetValue(i, m_apSpins[static_cast<size_t>(i)]->GetValue());
        });
    }
    // The layout runs first, then the source picture is fetched again and the after view rebuilt
    // from it; Skip lets default size handling continue.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Relayout();
        m_imgSource = AdjustSourcePicture();
        m_pBefore->SetPicture(m_imgSource);
        RecomputeAfter();
        e.Skip();
    });
}

OrvikDialogIA_ColorBalance::~OrvikDialogIA_ColorBalance()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogIA_ColorBalance::Relayout()
{
    const int W = GetClientSize().x;
    // The compare view lays itself out for width W and returns its height; the controls start 10
    // px below it.
    const int top = m_pCompare->Layout(W) + 10;
    // Three rows of two pairs: brightness | cyan-red, contrast | magenta-green, saturation | yellow-blue.
    const int colW = (W - 30) / 2;
    for (int i = 0; i < kValueCount; ++i) {
        const int x = 10 + (i % 2) * (colW + 10);
        const int y = top + (i / 2) * 70;
        const int sliderW = colW - 130;
        m_lstLabels[static_cast<size_t>(2 * i)]->SetSize(x, y, sliderW / 2, 18);
        if (wxStaticText* right = m_lstLabels[static_cast<size_t>(2 * i + 1)])
            right->SetSize(x + sliderW / 2, y, sliderW / 2, 18);
        m_apSliders[static_cast<size_t>(i)]->SetSize(x, y + 20, sliderW, 30);
        m_apSpins[static_cast<size_t>(i)]->SetSize(x + sliderW + 6, y + 16, 120, -1);
    }
}

void OrvikDialogIA_ColorBalance::StartOver()
{
    for (int i = 0; i < kValueCount; ++i) {
        m_anValues[static_cast<size_t>(i)] = 0;
        m_apSliders[static_cast<size_t>(i)]->SetValue(0);
        m_apSpins[static_cast<size_t>(i)]->SetValue(0);
        // Edits are rebuilt with 0, and RecomputeAfter skips zero values anyway.
        g_apPreview[static_cast<size_t>(i)] = MakeEdit(i, 0);
    }
    m_pCompare->SetZoom(0);
    m_pBefore->SetPicture(m_imgSource);
    // With every value 0, the after view simply shows the unchanged source.
    m_pAfter->SetPicture(m_imgSource);
}

std::unique_ptr<OrvikImageModify> OrvikDialogIA_ColorBalance::MakeEdit(int which, int value)
{
    switch (which) {
    case kBrightness: return std::make_unique<OrvikImageModify_Brightness>(value);
    case kCyanRed: return std::make_unique<OrvikImageModify_CyanRed>(value);
    case kContrast: return std::make_unique<OrvikImageModify_Contrast>(value);
    case kMagentaGreen: return std::make_unique<OrvikImageModify_MagentaGreen>(value);
    case kSaturation: return std::make_unique<OrvikImageModify_Saturation>(value);
    default: return std::make_unique<OrvikImageModify_YellowBlue>(value);
    }
}

void OrvikDialogIA_ColorBalance::SetValue(int which, int value)
{
    // An index outside 0..5 is ignored; a value such as 150 is clamped to 100.
    if (which < 0 || which >= kValueCount)
        return;
    value = std::clamp(value, -100, 100);
    m_anValues[static_cast<size_t>(which)] = value;
    // Each control is set only when it differs, so the control that sent the event is not written
    // back.
    if (m_apSliders[static_cast<size_t>(which)]->GetValue() != value)
        m_apSliders[static_cast<size_t>(which)]->SetValue(value);
    if (m_apSpins[static_cast<size_t>(which)]->GetValue() != value)
        m_apSpins[static_cast<size_t>(which)]->SetValue(value);
    g_apPreview[static_cast<size_t>(which)] = MakeEdit(which, value);
    RecomputeAfter();
}

void OrvikDialogIA_ColorBalance::RecomputeAfter()
{
    // The source is copied so it stays unedited for the before view and later recomputes; without
    // a source, an empty picture is shown.
    OrvikPicture after = m_imgSource.IsOk() ? m_imgSource.Copy() : OrvikPicture();
    if (after.IsOk())
        for (int which : kApplyOrder)
            if (g_apPreview[static_cast<size_t>(which)] && m_anValues[static_cast<size_t>(which)] != 0)
                g_apPreview[static_cast<size_t>(which)]->ApplyToPicture(after);
    m_pAfter->SetPicture(after);
}

// These forward to the compare view, which owns the zoom and revert buttons.
void OrvikDialogIA_ColorBalance::ZoomIn() { m_pCompare->ZoomIn(); }
void OrvikDialogIA_ColorBalance::ZoomOut() { m_pCompare->ZoomOut(); }
wxBitmapButton* OrvikDialogIA_ColorBalance::ZoomInButton() const { return m_pCompare->ZoomInButton(); }
wxBitmapButton* OrvikDialogIA_ColorBalance::ZoomOutButton() const { return m_pCompare->ZoomOutButton(); }
wxBitmapButton* OrvikDialogIA_ColorBalance::RevertButton() const { return m_pCompare->RevertButton(); }

bool OrvikDialogIA_ColorBalance::HasChanges() const
{
    // True when any of the six values is non-zero.
    return std::any_of(m_anValues.begin(), m_anValues.end(), [](int v) { return v != 0; });
}

void OrvikDialogIA_ColorBalance::Apply()
{
    // Fresh edits are built instead of the preview ones, and their ownership moves to
    // ApplyEditsToCurrentFrame; when every value is 0, nothing is applied.
    std::vector<std::unique_ptr<OrvikImageModify>> edits;
    for (int which : kApplyOrder)
        if (m_anValues[static_cast<size_t>(which)] != 0)
            edits.push_back(MakeEdit(which, m_anValues[static_cast<size_t>(which)]));
    if (!edits.empty())
        ApplyEditsToCurrentFrame(std::move(edits));
}
