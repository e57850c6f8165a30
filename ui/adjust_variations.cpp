/*
 * Builds the variations page: a start picture, a current-result view with zoom buttons, a 3 x 3
 * grid of variation buttons, a tone range box, a strength slider and a revert button. Each resize
 * lays out the children and then takes new pictures from the current selection: a start picture
 * sized to the start button, a small source picture sized to a grid button, and a working picture
 * of that small size with the pending edits replayed on it. RefreshPreviews draws every grid
 * button from a copy of the working picture. A click adds one step to both the working picture and
 * the pending list, StartOver empties both, and Apply hands the list to the current frame.
 */
#include "ui/adjust_variations.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "settings/orvik_lang.h"
#include "app/globals.h"
#include "ui/adjust_view.h"
#include "ui/dialog_image_adjust.h"
#include "ui/picture_wx.h"

// Set by the constructor and cleared by the destructor only if it still points at the page being
// destroyed, so destroying an older page leaves a newer one registered.
OrvikDialogIA_Variations* OrvikDialogIA_Variations::g_pMain = nullptr;

namespace {
// Captions follow the Cell order; any number outside the eight named cells, 8 included, gets the
// more-magenta caption.
wxString CaptionOf(int cell)
{
    switch (cell) {
    case OrvikDialogIA_Variations::kMoreGreen: return OrvikLang::Dialog_ImageAdjustment_Variations_MoreGreen(g_pLang);
    case OrvikDialogIA_Variations::kLighter: return OrvikLang::Dialog_ImageAdjustment_Variations_Lighter(g_pLang);
    case OrvikDialogIA_Variations::kMoreYellow: return OrvikLang::Dialog_ImageAdjustment_Variations_MoreYellow(g_pLang);
    case OrvikDialogIA_Variations::kMoreCyan: return OrvikLang::Dialog_ImageAdjustment_Variations_MoreCyan(g_pLang);
    case OrvikDialogIA_Variations::kCurrentPick: return OrvikLang::Dialog_ImageAdjustment_Variations_CurrentPick(g_pLang);
    case OrvikDialogIA_Variations::kMoreRed: return OrvikLang::Dialog_ImageAdjustment_Variations_MoreRed(g_pLang);
    case OrvikDialogIA_Variations::kMoreBlue: return OrvikLang::Dialog_ImageAdjustment_Variations_MoreBlue(g_pLang);
    case OrvikDialogIA_Variations::kDarker: return OrvikLang::Dialog_ImageAdjustment_Variations_Darker(g_pLang);
    default: return OrvikLang::Dialog_ImageAdjustment_Variations_MoreMagenta(g_pLang);
    }
}

// A picture button's bitmap: grey 192, 192, 192 is transparent. An empty picture gives a 1 x 1 grey.
wxBitmap ButtonBitmap(const OrvikPicture& picture)
{
    OrvikPicture img = picture.IsOk() && picture.GetWidth() > 0 ? picture : OrvikPicture(1, 1);
    // Only a picture that is not ok gets its single pixel painted grey 192, which the mask below
    // makes transparent, so an empty preview shows as a blank button.
    if (!picture.IsOk())
        img.SetRGB(0, 0, 192, 192, 192);
    wxBitmap bmp = ToWxBitmap(img);
    bmp.SetMask(new wxMask(bmp, wxColour(192, 192, 192)));
    return bmp;
}

OrvikPicture ShrunkTo(const OrvikPicture& picture, int areaW, int areaH)
{
    if (!picture.IsOk())
        return OrvikPicture();
    int w = 0, h = 0;
    // For example, 100 x 100 into an 85 x 85 area becomes 90 x 90 and then 81 x 81.
    orvik_adjust::ShrinkToFit(picture.GetWidth(), picture.GetHeight(), areaW, areaH, w, h);
    // An area too small for any size gives 0 x 0, which is turned into an empty picture so callers
    // only need to test IsOk.
    if (w <= 0 || h <= 0)
        return OrvikPicture();
    if (w == picture.GetWidth() && h == picture.GetHeight())
        return picture.Copy();
    return picture.Scale(w, h);
}
}  // namespace

OrvikDialogIA_Variations::OrvikDialogIA_Variations(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    g_pMain = this;
    // Buttons start with the blank bitmap of an empty picture; the real previews arrive with the
    // first size event through TakePictures.
    m_pStartButton = new wxBitmapButton(this, wxID_ANY, ButtonBitmap(OrvikPicture()));
    m_pStartCaption = new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_ImageAdjustment_Variations_Original(g_pLang),
                                       wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_pResultView = new OrvikDialogIA_VariationsView(this, wxPoint(0, 0), wxSize(100, 100));
    m_pPlus = new wxButton(this, wxID_ANY, "+");
    m_pMinus = new wxButton(this, wxID_ANY, "-");
    // All nine cells, the middle one included, get a button and a caption; a click on the middle
    // button reaches ChooseVariation, which ignores it.
    for (int cell = 0; cell < 9; ++cell) {
        m_apButtons[static_cast<size_t>(cell)] = new wxBitmapButton(this, wxID_ANY, ButtonBitmap(OrvikPicture()));
        m_apCaptions[static_cast<size_t>(cell)] =
            new wxStaticText(this, wxID_ANY, CaptionOf(cell), wxDefaultPosition, wxDefaultSize,
                             wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        m_apButtons[static_cast<size_t>(cell)]->Bind(wxEVT_BUTTON, [this, cell](wxCommandEvent&) { ChooseVariation(cell); });
    }
    const wxString tones[] = {OrvikLang::Dialog_ImageAdjustment_Variations_Shadows(g_pLang),
                              OrvikLang::Dialog_ImageAdjustment_Variations_Midtones(g_pLang),
                              OrvikLang::Dialog_ImageAdjustment_Variations_Highlights(g_pLang)};
    // The tone ranges are in the order 0 shadows, 1 midtones, 2 highlights, and that index is the
    // tone range handed to each edit.
    m_pToneRange = new wxComboBox(this, wxID_ANY, tones[1], wxDefaultPosition, wxDefaultSize, 3, tones, wxCB_READONLY);
    m_pToneRange->SetSelection(1);
    // Strength runs 0..6 and starts at 3; RefreshPreviews adds 1, so the previews show 1 to 7
    // steps.
    m_pStrength = new wxSlider(this, wxID_ANY, 3, 0, 6, wxDefaultPosition, wxDefaultSize,
                               wxSL_HORIZONTAL | wxSL_AUTOTICKS);
    m_pFine = new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_ImageAdjustment_Variations_Fine(g_pLang));
    m_pCoarse = new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_ImageAdjustment_Variations_Coarse(g_pLang),
                                 wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    m_pRevert = new wxButton(this, wxID_ANY, OrvikLang::Base_Revert(g_pLang));

    m_pStartButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartOver(); });
    m_pRevert->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartOver(); });
    m_pPlus->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomIn(); });
    m_pMinus->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ZoomOut(); });
    m_pStrength->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { RefreshPreviews(); });
    m_pToneRange->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { RefreshPreviews(); });
    // Layout runs first so that TakePictures reads the new client size and shrinks the pictures to
    // the new button areas; Skip lets the panel's default size handling run as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Relayout();
        TakePictures();
        e.Skip();
    });
}

OrvikDialogIA_Variations::~OrvikDialogIA_Variations()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogIA_Variations::Relayout()
{
    const wxSize s = GetClientSize();
    const int W = s.x, H = s.y;
    // b is half the width left after 10-pixel outer margins and a 20-pixel gap, and e is a quarter
    // of the width; for W = 800, H = 650 this gives b = 380, e = 200 and row height r = 100.
    const int b = (W - 40) / 2, e = W / 4;
    const double r = H / 6.5;
    m_pStartButton->SetSize(10, 0, b, H / 2);
    m_pStartCaption->SetSize(10, H / 2 + 2, b, 20);
    m_pResultView->SetSize(b + 30, 0, b, H / 2);
    m_pPlus->SetSize(b + 30, H / 2 + 2, (W - 40) / 4, 20);
    m_pMinus->SetSize(b + 30 + (W - 40) / 4, H / 2 + 2, (W - 40) / 4, 20);
    // The grid fills the first three columns of width e below H / 2 + 25, one row every r pixels,
    // and each button leaves 25 pixels of its row for its caption; in the example the rows start
    // at y = 350, 450 and 550, with buttons 75 high.
    for (int cell = 0; cell < 9; ++cell) {
        const int x = (cell % 3) * e;
        const int y = H / 2 + 25 + static_cast<int>((cell / 3) * r);
        const int bh = static_cast<int>(r) - 25;
        m_apButtons[static_cast<size_t>(cell)]->SetSize(x, y, e - 10, bh);
        m_apCaptions[static_cast<size_t>(cell)]->SetSize(x, y + bh + 2, e - 10, 18);
    }
    // The fourth column stacks the tone range box, the slider with its fine and coarse labels side
    // by side, and the revert button; a height of -1 keeps the control's default height.
    m_pToneRange->SetSize(3 * e, H / 2 + 25, e - 10, -1);
    m_pStrength->SetSize(3 * e, H / 2 + 55, e - 10, 28);
    m_pFine->SetSize(3 * e, H / 2 + 85, (e - 10) / 2, 18);
    m_pCoarse->SetSize(3 * e + (e - 10) / 2, H / 2 + 85, (e - 10) / 2, 18);
    m_pRevert->SetSize(3 * e, H / 2 + 115, e - 10, -1);
}

void OrvikDialogIA_Variations::TakePictures()
{
    const wxSize s = GetClientSize();
    const int W = s.x, H = s.y;
    const int b = (W - 40) / 2, e = W / 4;
    const OrvikPicture displayed = AdjustSourcePicture();
    // The button's border takes a few pixels of its area.
    m_imgStart = ShrunkTo(displayed, b - 8, H / 2 - 8);
    // Grid pictures fit a grid button less its border, e - 10 - 8 wide and r - 25 - 8 high, which
    // matches the sizes set in Relayout.
    m_imgSource = ShrunkTo(displayed, e - 18, static_cast<int>(H / 6.5) - 25 - 8);
    // The working picture keeps the variations chosen so far.
    if (m_imgSource.IsOk()) {
        // Scaling the selection picture to the grid size and replaying the pending list rebuilds
        // the working picture at the new size after a resize.
        m_imgWorking = displayed.Scale(m_imgSource.GetWidth(), m_imgSource.GetHeight());
        for (const auto& op : m_lstPending)
            op->ApplyToPicture(m_imgWorking);
    } else {
        m_imgWorking = OrvikPicture();
    }
    // A disabled page keeps its old previews.
    if (IsEnabled())
        RefreshPreviews();
}

int OrvikDialogIA_Variations::ToneRangeValue() const
{
    const int sel = m_pToneRange->GetSelection();
    // No selection counts as midtones, the constructor's default.
    return sel == wxNOT_FOUND ? 1 : sel;
}

std::unique_ptr<OrvikImageModify_Color> OrvikDialogIA_Variations::MakeVariation(int cell, int steps)
{
    switch (cell) {
    case kMoreGreen: return std::make_unique<OrvikImageModify_MoreGreen>(steps);
    case kLighter: return std::make_unique<OrvikImageModify_MoreLighter>(steps);
    case kMoreYellow: return std::make_unique<OrvikImageModify_MoreYellow>(steps);
    case kMoreCyan: return std::make_unique<OrvikImageModify_MoreCyan>(steps);
    case kMoreRed: return std::make_unique<OrvikImageModify_MoreRed>(steps);
    case kMoreBlue: return std::make_unique<OrvikImageModify_MoreBlue>(steps);
    case kDarker: return std::make_unique<OrvikImageModify_MoreDarker>(steps);
    case kMoreMagenta: return std::make_unique<OrvikImageModify_MoreMagenta>(steps);
    // kCurrentPick and any number outside 0..8 give null, so callers must rule those out before
    // using the edit.
    default: return nullptr;
    }
}

void OrvikDialogIA_Variations::StartOver()
{
    m_lstPending.clear();
    // The working picture becomes the small source picture again, which drops the variations
    // already applied to it.
    m_imgWorking = m_imgSource.IsOk() ? m_imgSource.Copy() : OrvikPicture();
    m_pStrength->SetValue(3);
    m_pToneRange->SetSelection(1);
    m_pResultView->SetZoom(0);
    m_pPlus->Enable();
    // Zoom 0 is the lowest level, so only "+" can act.
    m_pMinus->Disable();
    RefreshPreviews();
}

void OrvikDialogIA_Variations::RefreshPreviews()
{
    m_pStartButton->SetBitmapLabel(ButtonBitmap(m_imgStart));
    const int steps = m_pStrength->GetValue() + 1;
    for (int cell = 0; cell < 9; ++cell) {
        OrvikPicture pic = m_imgWorking.IsOk() ? m_imgWorking.Copy() : OrvikPicture();
        // The middle cell shows the working picture unchanged; MakeVariation is non-null for every
        // other cell from 0 to 8, and each edit reads the tone range at the moment of drawing.
        if (cell != kCurrentPick && pic.IsOk()) {
            auto op = MakeVariation(cell, steps);
            op->m_nToneRange = ToneRangeValue();
            op->ApplyToPicture(pic);
        }
        m_apButtons[static_cast<size_t>(cell)]->SetBitmapLabel(ButtonBitmap(pic));
    }
    // The result view is rebuilt from the full selection picture with the pending list applied,
    // not from the small working picture.
    ShowResult(true);
    Refresh();
}

void OrvikDialogIA_Variations::ShowResult(bool withPending)
{
    OrvikPicture pic = AdjustSourcePicture();
    // With withPending false, as after a zoom change, the view gets the selection picture without
    // the pending edits.
    if (withPending && pic.IsOk())
        for (const auto& op : m_lstPending)
            op->ApplyToPicture(pic);
    m_pResultView->SetPicture(pic);
}

void OrvikDialogIA_Variations::ChooseVariation(int cell)
{
    if (cell == kCurrentPick || cell < 0 || cell > 8)
        return;
    // One step whatever the slider shows: the slider only changes the previews.
    auto shown = MakeVariation(cell, 1);
    // Two separate edits of the same kind are made: one is applied at once to the small working
    // picture, and the other is kept in the pending list for the full picture. Each takes the tone
    // range chosen at click time, so later changes to the box leave them as they are.
    shown->m_nToneRange = ToneRangeValue();
    if (m_imgWorking.IsOk())
        shown->ApplyToPicture(m_imgWorking);
    auto pending = MakeVariation(cell, 1);
    pending->m_nToneRange = ToneRangeValue();
    m_lstPending.push_back(std::move(pending));
    RefreshPreviews();
}

void OrvikDialogIA_Variations::ZoomIn()
{
    // The zoom is clamped to kMaxZoom; "+" turns off at the top level, and "-" becomes usable
    // after any zoom in.
    const int z = std::min(m_pResultView->Zoom() + 1, OrvikDialogIA_PreviewView::kMaxZoom);
    m_pResultView->SetZoom(z);
    m_pPlus->Enable(z < OrvikDialogIA_PreviewView::kMaxZoom);
    m_pMinus->Enable();
    ShowResult(false);
}

void OrvikDialogIA_Variations::ZoomOut()
{
    // Zoom stops at 0, where "-" turns off; "+" becomes usable again.
    const int z = std::max(m_pResultView->Zoom() - 1, 0);
    m_pResultView->SetZoom(z);
    m_pMinus->Enable(z > 0);
    m_pPlus->Enable();
    ShowResult(false);
}

void OrvikDialogIA_Variations::Apply()
{
    // If nothing has been chosen, the frame is left untouched.
    if (m_lstPending.empty())
        return;
    std::vector<std::unique_ptr<OrvikImageModify>> edits;
    // The edits move into a list of the base edit type in the order chosen; the moved-from entries
    // are left null, hence the clear. The working picture and the previews stay as they are.
    for (auto& op : m_lstPending)
        edits.push_back(std::move(op));
    m_lstPending.clear();
    ApplyEditsToCurrentFrame(std::move(edits));
}
