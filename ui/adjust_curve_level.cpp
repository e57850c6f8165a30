/*
 * The curves and levels page and its three helper panels: a curve view that edits the selected
 * channel's curve with the mouse, a histogram view of the source picture, and a levels bar that
 * owns the levels edit and lets its markers be dragged. Each panel reads the page's selected
 * channel through m_pPage and calls RecomputeAfter after a change. RecomputeAfter copies the
 * source and applies the levels, the black point, the white point and the curve, in that order.
 * Each size event loads the source picture again and refreshes every view. Apply hands the four
 * edits over and NewEdits makes fresh ones.
 */
#include "ui/adjust_curve_level.h"

#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/globals.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "ui/adjust_compare.h"
#include "ui/adjust_view.h"
#include "ui/dialog_image_adjust.h"

// Each g_pMain points at the most recently built instance of its class and is null until one is
// built; each destructor clears it only while it still points at the instance being destroyed.
OrvikDialogIA_CurveLevel* OrvikDialogIA_CurveLevel::g_pMain = nullptr;
OrvikDialogIA_CurveLevelCurveView* OrvikDialogIA_CurveLevelCurveView::g_pMain = nullptr;
OrvikDialogIA_CurveLevelHistogramView* OrvikDialogIA_CurveLevelHistogramView::g_pMain = nullptr;
OrvikDialogIA_CurveLevelHistogramBar* OrvikDialogIA_CurveLevelHistogramBar::g_pMain = nullptr;

using orvik_adjust::LevelMarker;

// ---- Curve view ----------------------------------------------------------------------------------

OrvikDialogIA_CurveLevelCurveView::OrvikDialogIA_CurveLevelCurveView(OrvikDialogIA_CurveLevel* page, const wxPoint& pos)
    : wxPanel(page, wxID_ANY, pos, wxSize(kSize, kSize), wxBORDER_NONE), m_pPage(page)
{
    g_pMain = this;
    // The paint style and the buffered paint DC make the paint handler clear the background
    // itself, so no separate erase runs.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &OrvikDialogIA_CurveLevelCurveView::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { LeftDown(e.GetX(), e.GetY()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { Motion(e.GetX(), e.GetY(), e.LeftIsDown()); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { LeftUp(); });
}

OrvikDialogIA_CurveLevelCurveView::~OrvikDialogIA_CurveLevelCurveView()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogIA_CurveLevelCurveView::LeftDown(int x, int y)
{
    // CurveClick refuses clicks at x 0 or at x kSize and beyond, and clicks above the view, so the
    // end points never get a neighbour on their own x; only an accepted click resamples the curve
    // and recomputes the after picture.
    if (orvik_adjust::CurveClick(m_pPage->ChannelCurve(), kSize, kSize, x, y)) {
        Sample();
        m_pPage->RecomputeAfter();
    }
}

void OrvikDialogIA_CurveLevelCurveView::Motion(int x, int y, bool leftDown)
{
    if (leftDown && orvik_adjust::CurveDrag(m_pPage->ChannelCurve(), kSize, kSize, x, y)) {
        Sample();
        m_pPage->RecomputeAfter();
    }
    // The readout follows the pointer even with no button held. With x 50 the input reads 49,
    // because 50 / 101 * 100 is 49.5 and the fraction is cut off.
    if (x >= 0 && y >= 0)
        m_pPage->ShowCurveReadout(orvik_adjust::CurveInputPercent(x, kSize),
                                  orvik_adjust::CurveOutputPercent(m_pPage->ChannelCurve(), x, kSize));
}

void OrvikDialogIA_CurveLevelCurveView::LeftUp()
{
    // A release always resamples and recomputes, even when no click or drag before it changed the
    // curve.
    Sample();
    m_pPage->RecomputeAfter();
}

void OrvikDialogIA_CurveLevelCurveView::Sample()
{
    // One sample per view column. CurveSample caps each sample at kSize, so the drawn line never
    // climbs past the top row.
    for (int x = 0; x < kSize; ++x)
        m_afSamples[static_cast<size_t>(x)] = orvik_adjust::CurveSample(m_pPage->ChannelCurve(), x, kSize);
    Refresh();
}

void OrvikDialogIA_CurveLevelCurveView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(220, 220, 220)));
    // With kSize 101 the grid lines fall at 25, 50 and 75.
    for (int q = 1; q < 4; ++q) {
        dc.DrawLine(q * kSize / 4, 0, q * kSize / 4, kSize);
        dc.DrawLine(0, q * kSize / 4, kSize, q * kSize / 4);
    }
    // The colour is indexed by channel (0 all in black, then red, green, blue); SetChannel clamps
    // the channel to 0 to 3, so the index stays in range.
    static const wxColour colours[] = {*wxBLACK, wxColour(200, 0, 0), wxColour(0, 200, 0), wxColour(0, 0, 200)};
    dc.SetPen(wxPen(colours[m_pPage->Channel()]));
    // Outputs grow upwards: a sample of 0 is drawn at the bottom row and a sample of kSize at y 0.
    for (int x = 1; x < kSize; ++x)
        dc.DrawLine(x - 1, kSize - static_cast<int>(m_afSamples[static_cast<size_t>(x - 1)]), x,
                    kSize - static_cast<int>(m_afSamples[static_cast<size_t>(x)]));
    dc.SetBrush(*wxWHITE_BRUSH);
    // Each curve point gets a 5 x 5 square centred on it, flipped the same way as the line.
    for (const auto& p : m_pPage->ChannelCurve().Points())
        dc.DrawRectangle(static_cast<int>(p.x) - 2, kSize - static_cast<int>(p.y) - 2, 5, 5);
    dc.SetPen(*wxGREY_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, kSize, kSize);
}

// ---- Histogram view ------------------------------------------------------------------------------

OrvikDialogIA_CurveLevelHistogramView::OrvikDialogIA_CurveLevelHistogramView(OrvikDialogIA_CurveLevel* page,
                                                                             const wxPoint& pos)
    : wxPanel(page, wxID_ANY, pos, wxSize(256, 101)), m_pPage(page)
{
    g_pMain = this;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &OrvikDialogIA_CurveLevelHistogramView::OnPaint, this);
}

OrvikDialogIA_CurveLevelHistogramView::~OrvikDialogIA_CurveLevelHistogramView()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogIA_CurveLevelHistogramView::Recount(const OrvikPicture& source)
{
    // The counts start at zero, so an empty source gives empty histograms, which ScaleHistogram
    // turns into zero heights and the view draws no bars.
    orvik_adjust::Histograms counts{};
    // Width times height is taken in 64 bits so a large picture cannot overflow an int; the data
    // is read as three bytes per pixel.
    if (source.IsOk())
        counts = orvik_adjust::CountHistograms(source.GetData(),
                                               static_cast<int64_t>(source.GetWidth()) * source.GetHeight());
    for (size_t k = 0; k < 4; ++k)
        m_aafScaled[k] = orvik_adjust::ScaleHistogram(counts[k]);
    Refresh();
}

void OrvikDialogIA_CurveLevelHistogramView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    static const wxColour colours[] = {*wxBLACK, wxColour(200, 0, 0), wxColour(0, 200, 0), wxColour(0, 0, 200)};
    const int channel = m_pPage->Channel();
    dc.SetPen(wxPen(colours[channel]));
    // The tallest scaled bar is 100 / 1.2, about 83, so it reaches up to y 17; a bin scaled to 0
    // draws nothing.
    for (int i = 0; i < 256; ++i) {
        const int v = static_cast<int>(m_aafScaled[static_cast<size_t>(channel)][static_cast<size_t>(i)]);
        if (v > 0)
            dc.DrawLine(i, 100, i, 100 - v);
    }
}

// ---- Levels bar ----------------------------------------------------------------------------------

OrvikDialogIA_CurveLevelHistogramBar::OrvikDialogIA_CurveLevelHistogramBar(OrvikDialogIA_CurveLevel* page,
                                                                           const wxPoint& pos, const wxSize& size)
    : wxPanel(page, wxID_ANY, pos, size), m_pPage(page), m_pLevels(std::make_unique<OrvikImageModify_Histogram>()),
      m_timer(this)
{
    g_pMain = this;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &OrvikDialogIA_CurveLevelHistogramBar::OnPaint, this);
    Bind(wxEVT_TIMER, &OrvikDialogIA_CurveLevelHistogramBar::OnTimer, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { LeftDown(e.GetX(), e.GetY()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        if (e.LeftIsDown())
            Motion(e.GetX());
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { LeftUp(); });
}

OrvikDialogIA_CurveLevelHistogramBar::~OrvikDialogIA_CurveLevelHistogramBar()
{
    m_timer.Stop();
    if (g_pMain == this)
        g_pMain = nullptr;
}

// The braced values must follow the member order of LevelsChannel: output black and white, then
// input black, midtone and white.
orvik_adjust::LevelsChannel OrvikDialogIA_CurveLevelHistogramBar::Channel(int k) const
{
    const OrvikImageModify_Histogram& l = *m_pLevels;
    return {l.m_afOutBlack[k], l.m_afOutWhite[k], l.m_afInBlack[k], l.m_afInMid[k], l.m_afInWhite[k]};
}

void OrvikDialogIA_CurveLevelHistogramBar::SetChannel(int k, const orvik_adjust::LevelsChannel& c)
{
    OrvikImageModify_Histogram& l = *m_pLevels;
    l.m_afOutBlack[k] = c.outBlack;
    l.m_afOutWhite[k] = c.outWhite;
    l.m_afInBlack[k] = c.inBlack;
    l.m_afInMid[k] = c.inMid;
    l.m_afInWhite[k] = c.inWhite;
}

// The caller owns the returned edit; the bar goes on with a new default one and no picked marker.
std::unique_ptr<OrvikImageModify_Histogram> OrvikDialogIA_CurveLevelHistogramBar::TakeLevels()
{
    auto out = std::move(m_pLevels);
    m_pLevels = std::make_unique<OrvikImageModify_Histogram>();
    m_picked = LevelMarker::None;
    Refresh();
    return out;
}

void OrvikDialogIA_CurveLevelHistogramBar::LeftDown(int x, int y)
{
    const wxSize s = GetClientSize();
    // A press in the upper half of the bar picks an input marker and a press in the lower half
    // picks an output marker, as PickLevelMarker decides by y.
    m_picked = orvik_adjust::PickLevelMarker(Channel(m_pPage->Channel()), s.x, s.y, x, y);
    // A release outside the bar is not seen here: a 100 ms timer watches the button instead.
    if (m_picked != LevelMarker::None)
        m_timer.Start(100);
}

void OrvikDialogIA_CurveLevelHistogramBar::Motion(int x)
{
    // A drag that began away from every marker moves nothing.
    if (m_picked == LevelMarker::None)
        return;
    orvik_adjust::LevelsChannel c = Channel(m_pPage->Channel());
    // LevelFraction maps x inside the margins to 0..1 and clamps it, so a marker dragged past an
    // end stays at that end. Moving input black keeps the midtone at its share of the span: with
    // black 0, mid 0.5 and white 1, dragging black to 0.2 puts mid at 0.2 + 0.5 * 0.8 = 0.6.
    orvik_adjust::MoveLevelMarker(c, m_picked, orvik_adjust::LevelFraction(x, GetClientSize().x));
    SetChannel(m_pPage->Channel(), c);
    // During the drag only the bar repaints; the after picture is recomputed once, when the marker
    // is dropped.
    Refresh();
}

void OrvikDialogIA_CurveLevelHistogramBar::LeftUp() { Drop(); }

void OrvikDialogIA_CurveLevelHistogramBar::Drop()
{
    // The timer is stopped first so OnTimer cannot drop the same drag a second time.
    m_timer.Stop();
    m_pPage->RecomputeAfter();
    m_picked = LevelMarker::None;
}

void OrvikDialogIA_CurveLevelHistogramBar::OnTimer(wxTimerEvent&)
{
    if (m_picked != LevelMarker::None && !wxGetMouseState().LeftIsDown())
        Drop();
}

void OrvikDialogIA_CurveLevelHistogramBar::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    const wxSize s = GetClientSize();
    // Input markers hang from a line at y 5 and output markers from a line just below the middle
    // of the bar; each triangle is 10 wide and 15 tall, with its tip on its line.
    const int W = s.x, half = s.y / 2;
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawLine(orvik_adjust::kLevelsMargin, 5, W - orvik_adjust::kLevelsMargin, 5);
    dc.DrawLine(orvik_adjust::kLevelsMargin, half + 2, W - orvik_adjust::kLevelsMargin, half + 2);
    const orvik_adjust::LevelsChannel c = Channel(m_pPage->Channel());
    auto marker = [&](float f, int tipY, int grey) {
        const int x = orvik_adjust::LevelX(f, W);
        const wxPoint tri[] = {wxPoint(x, tipY), wxPoint(x - 5, tipY + 15), wxPoint(x + 5, tipY + 15)};
        dc.SetBrush(wxBrush(wxColour(grey, grey, grey)));
        dc.DrawPolygon(3, tri);
    };
    // Greys tell the markers apart: dark for black, middle for the midtone, light for white.
    marker(c.inBlack, 5, 55);
    marker(c.inMid, 5, 128);
    marker(c.inWhite, 5, 200);
    marker(c.outBlack, half + 2, 55);
    marker(c.outWhite, half + 2, 200);
}

// ---- Page ----------------------------------------------------------------------------------------

OrvikDialogIA_CurveLevel::OrvikDialogIA_CurveLevel(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    g_pMain = this;
    // The edits must exist before anything can call RecomputeAfter; the size handler, which calls
    // it, is bound only after every panel below has been made.
    NewEdits();
    // The views start at a placeholder size; Relayout places them on the first size event.
    m_pBefore = new OrvikDialogIA_CurveLevelBeforeView(this, wxPoint(0, 0), wxSize(100, 100));
    m_pAfter = new OrvikDialogIA_CurveLevelAfterView(this, wxPoint(0, 0), wxSize(100, 100));
    m_pCompare = std::make_unique<OrvikAdjustCompare>(
        this, OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels_Before(g_pLang),
        OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels_After(g_pLang), m_pBefore, m_pAfter, [this] { StartOver(); });
    m_pChannelLabel = new wxStaticText(this, wxID_ANY, OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels_Channel(g_pLang),
                                       wxPoint(10, 320));
    const wxString channels[] = {OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels_RGB(g_pLang),
                                 OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels_Red(g_pLang),
                                 OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels_Green(g_pLang),
                                 OrvikLang::Dialog_ImageAdjustment_CurvesAndLevels_Blue(g_pLang)};
    m_pChannelList = new wxComboBox(this, wxID_ANY, channels[0], wxPoint(80, 316), wxSize(120, -1), 4, channels,
                                    wxCB_READONLY);
    m_pChannelList->SetSelection(0);
    m_pCurveView = new OrvikDialogIA_CurveLevelCurveView(this, wxPoint(80, 350));
    m_pOutLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(10, 400), wxSize(68, 18));
    m_pInLabel = new wxStaticText(this, wxID_ANY, wxString(), wxPoint(105, 460), wxSize(140, 18));
    m_pHistogram = new OrvikDialogIA_CurveLevelHistogramView(this, wxPoint(270, 322));
    m_pBar = new OrvikDialogIA_CurveLevelHistogramBar(this, wxPoint(260, 426), wxSize(276, 40));
    // The readouts start at 0 % for input and output.
    ShowCurveReadout(0, 0);

    m_pChannelList->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { SetChannel(m_pChannelList->GetSelection()); });
    // Each resize loads the source again, so the before view, the histogram and the after view
    // follow it. Skip lets the default size handling run as well.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        Relayout();
        m_imgSource = AdjustSourcePicture();
        m_pBefore->SetPicture(m_imgSource);
        m_pHistogram->Recount(m_imgSource);
        RecomputeAfter();
        e.Skip();
    });
}

OrvikDialogIA_CurveLevel::~OrvikDialogIA_CurveLevel()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikDialogIA_CurveLevel::NewEdits()
{
    // Every channel's curve starts as the straight line from (0, 0) to (kSize, kSize).
    m_pCurve = std::make_unique<OrvikImageModify_Curve>();
    for (auto& c : m_pCurve->m_aCurves)
        orvik_adjust::ResetCurve(c, OrvikDialogIA_CurveLevelCurveView::kSize, OrvikDialogIA_CurveLevelCurveView::kSize);
    m_pBlack = std::make_unique<OrvikImageModify_BlackEyeDrop>(0, 0, 0);
    m_pWhite = std::make_unique<OrvikImageModify_WhiteEyeDrop>(255, 255, 255);
}

void OrvikDialogIA_CurveLevel::Relayout() { m_pCompare->Layout(GetClientSize().x); }

// The levels are reset inside the bar's current edit, while the black and white point edits are
// replaced. The source is not loaded again; the picture from the last size event is used.
void OrvikDialogIA_CurveLevel::StartOver()
{
    m_pBar->Levels().Reset();
    m_pBlack = std::make_unique<OrvikImageModify_BlackEyeDrop>(0, 0, 0);
    m_pWhite = std::make_unique<OrvikImageModify_WhiteEyeDrop>(255, 255, 255);
    for (auto& c : m_pCurve->m_aCurves)
        orvik_adjust::ResetCurve(c, OrvikDialogIA_CurveLevelCurveView::kSize, OrvikDialogIA_CurveLevelCurveView::kSize);
    m_pCompare->SetZoom(0);
    m_pBefore->SetPicture(m_imgSource);
    RecomputeAfter();
    // The curve view is resampled after the reset so that the drawn line matches the reset curves.
    m_pCurveView->Sample();
    m_pBar->Refresh();
    m_pHistogram->Recount(m_imgSource);
}

void OrvikDialogIA_CurveLevel::RecomputeAfter()
{
    // Working on a copy leaves the source unchanged for the before view and later recomputes; an
    // empty source gives an empty after picture and no edits run.
    OrvikPicture after = m_imgSource.IsOk() ? m_imgSource.Copy() : OrvikPicture();
    if (after.IsOk()) {
        // This order is the order in which Apply passes the edits on.
        m_pBar->Levels().ApplyToPicture(after);
        m_pBlack->ApplyToPicture(after);
        m_pWhite->ApplyToPicture(after);
        m_pCurve->ApplyToPicture(after);
    }
    m_pAfter->SetPicture(after);
}

void OrvikDialogIA_CurveLevel::SetChannel(int channel)
{
    // Out-of-range values are clamped, so wxNOT_FOUND (-1) from an empty selection becomes channel
    // 0.
    m_nChannel = std::clamp(channel, 0, 3);
    if (m_pChannelList->GetSelection() != m_nChannel)
        m_pChannelList->SetSelection(m_nChannel);
    // A new channel needs no recompute, since the edits hold every channel; only the three
    // per-channel panels are redrawn.
    m_pCurveView->Sample();
    m_pBar->Refresh();
    m_pHistogram->Refresh();
}

void OrvikDialogIA_CurveLevel::ZoomIn() { m_pCompare->ZoomIn(); }
void OrvikDialogIA_CurveLevel::ZoomOut() { m_pCompare->ZoomOut(); }
wxBitmapButton* OrvikDialogIA_CurveLevel::ZoomInButton() const { return m_pCompare->ZoomInButton(); }
wxBitmapButton* OrvikDialogIA_CurveLevel::ZoomOutButton() const { return m_pCompare->ZoomOutButton(); }
wxBitmapButton* OrvikDialogIA_CurveLevel::RevertButton() const { return m_pCompare->RevertButton(); }

void OrvikDialogIA_CurveLevel::ShowCurveReadout(int inputPercent, int outputPercent)
{
    m_pInLabel->SetLabel(
        FormatLangText(g_pLang, "Dialog_ImageAdjustment_CurvesAndLevels_InFormat", {LangArg(inputPercent)}));
    m_pOutLabel->SetLabel(
        FormatLangText(g_pLang, "Dialog_ImageAdjustment_CurvesAndLevels_OutFormat", {LangArg(outputPercent)}));
}

bool OrvikDialogIA_CurveLevel::HasChanges() const
{
    // A curve counts as unchanged only when it has exactly its two start points, (0, 0) and
    // (kSize, kSize), compared exactly.
    constexpr int n = OrvikDialogIA_CurveLevelCurveView::kSize;
    for (const IP_Curve& c : m_pCurve->m_aCurves) {
        const auto& pts = c.Points();
        if (pts.size() != 2 || pts[0].x != 0 || pts[0].y != 0 || pts[1].x != n || pts[1].y != n)
            return true;
    }
    for (int ch = 0; ch < 4; ++ch) {
        // Each channel is compared field by field with a default LevelsChannel. The black and
        // white point edits are not looked at here.
        const orvik_adjust::LevelsChannel now = m_pBar->Channel(ch), start;
        if (now.outBlack != start.outBlack || now.outWhite != start.outWhite || now.inBlack != start.inBlack ||
            now.inMid != start.inMid || now.inWhite != start.inWhite)
            return true;
    }
    return false;
}

void OrvikDialogIA_CurveLevel::Apply()
{
    std::vector<std::unique_ptr<OrvikImageModify>> edits;
    // The edits go in the same order RecomputeAfter uses. After the moves, m_pBlack, m_pWhite and
    // m_pCurve are null until NewEdits makes new ones, so NewEdits has to run before anything can
    // call RecomputeAfter.
    edits.push_back(m_pBar->TakeLevels());
    edits.push_back(std::move(m_pBlack));
    edits.push_back(std::move(m_pWhite));
    edits.push_back(std::move(m_pCurve));
    NewEdits();
    ApplyEditsToCurrentFrame(std::move(edits));
}
