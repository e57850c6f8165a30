/*
 * Draws the rulers beside the viewer and lets the horizontal one drag a frame-alignment mark. Each
 * ruler feeds OrvikMeterTicks with the picture extent, zoom, scroll thumb, unit and full scan
 * area, then paints the ticks and its DrawExtra. The mark lives in file statics: a press near an
 * image edge starts it, motion moves it, and the release turns the distance into film steps and a
 * prescan request.
 */
#include "ui/meter.h"

#include <wx/dcbuffer.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/globals.h"
#include "app/log.h"
#include "device/orvik_scanner.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "settings/settings.h"
#include "ui/viewer.h"
#include "ui/window_links.h"

namespace {

// Full scan area set by SetFullScanAreaForTests; a negative width means none is set and the
// scanner's inquiry is used.
double s_fTestWidth = -1, s_fTestHeight = -1;

// The alignment mark being dragged (image pixels), -1 when none.
int s_nMark = -1;
bool s_bMarkFromLeft = true;

}  // namespace

void SetFullScanAreaForTests(double widthInches, double heightInches)
{
    s_fTestWidth = widthInches;
    s_fTestHeight = heightInches;
}

// Inches are the maximum pixel size divided by the optical dpi: width 4800 at 2400 dpi gives 2
// inches. Without a scanner, or with dpi 0, both stay 0.
void OrvikFullScanArea(double& widthInches, double& heightInches)
{
    widthInches = heightInches = 0;
    if (s_fTestWidth >= 0) {
        widthInches = s_fTestWidth;
        heightInches = s_fTestHeight;
        return;
    }
    if (!g_pScanner || g_pScanner->m_inquiry.wOpticalDpi == 0)
        return;
    const double dpi = g_pScanner->m_inquiry.wOpticalDpi;
    widthInches = g_pScanner->m_inquiry.wMaxWidth / dpi;
    heightInches = g_pScanner->m_inquiry.wMaxHeight / dpi;
}

// Unit 1 is centimetres (inches times 2.54), unit 2 is inches, and any other value is picture
// pixels. Example in inches: 1000 pixels over 2 inches give a 250-pixel half-inch step; a
// 400-pixel ruler makes the extent 1400 and count 6, labelled 0.5 to 3.0.
std::vector<OrvikMeterTick> OrvikMeterTicks(int imagePixels, double zoom, int offset, int rulerLength, int unit,
                                            double fullInches)
{
    std::vector<OrvikMeterTick> ticks;
    if (imagePixels <= 0 || !(zoom > 0))
        return ticks;
    const int extent = imagePixels + std::max(rulerLength, 0);
    if (unit != 1 && unit != 2) {
        // Pixels: a tick every 10 picture pixels, a long labelled one every 150.
        for (int p = 0; p <= extent; p += 10) {
            OrvikMeterTick t;
            t.pos = static_cast<int>(p * zoom) - offset;
            const bool major = p % 150 == 0;
            t.length = major ? 10 : 5;
            if (major)
                t.label = wxString::Format("%d", p);
            ticks.push_back(t);
        }
        return ticks;
    }
    const double full = unit == 1 ? fullInches * 2.54 : fullInches;
    if (!(full > 0))
        return ticks;
    // Half a unit per tick.
    const double step = imagePixels / full * 0.5;
    if (!(step >= 1))
        return ticks;
    const int count = static_cast<int>(extent / step) + 1;
    for (int n = 1; n <= count; ++n) {
        OrvikMeterTick t;
        // The picture position is cut to whole pixels before zoom is applied. n starts at 1, so
        // there is no tick at 0.
        t.pos = static_cast<int>(static_cast<int>(n * step) * zoom) - offset;
        t.length = 5;
        t.label = wxString::Format("%0.1f", n * 0.5);
        ticks.push_back(t);
    }
    return ticks;
}

// ---- OrvikMeter

OrvikMeter::OrvikMeter(wxWindow* parent, bool horizontal, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_bHorizontal(horizontal)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &OrvikMeter::OnPaint, this);
}

int OrvikMeter::ScrollOffset() const { return m_pScroll ? m_pScroll->GetThumbPosition() : 0; }

// Display image size divided by the zoom, in picture pixels: 800 wide at zoom 2 gives 400. No
// frame, an unrefreshed frame or an invalid image gives 0, and then no ticks.
int OrvikMeter::ImageExtent() const
{
    OrvikImage* frame = CurrentFrame();
    if (!frame || !frame->m_bRefreshed || !frame->m_imgDisplay.IsOk())
        return 0;
    return static_cast<int>((m_bHorizontal ? frame->m_imgDisplay.GetWidth() : frame->m_imgDisplay.GetHeight()) /
                            DisplayZoom());
}

std::vector<OrvikMeterTick> OrvikMeter::Ticks() const
{
    double w = 0, h = 0;
    OrvikFullScanArea(w, h);
    const wxSize size = GetClientSize();
    return OrvikMeterTicks(ImageExtent(), DisplayZoom(), ScrollOffset(),
                           m_bHorizontal ? size.x : size.y, g_nUnit, m_bHorizontal ? w : h);
}

void OrvikMeter::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(7);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(43, 58, 74));
    const wxPen tickPen(wxColour(43, 58, 74));
    dc.SetPen(tickPen);
    for (const OrvikMeterTick& t : Ticks()) {
        // Ticks more than 40 pixels outside the window are skipped; the margin keeps labels of
        // ticks just off the edge.
        if (t.pos < -40 || t.pos > (m_bHorizontal ? size.x : size.y) + 40)
            continue;
        if (m_bHorizontal) {
            dc.DrawLine(t.pos, size.y - t.length, t.pos, size.y);
            if (!t.label.empty())
                dc.DrawText(t.label, t.pos + 2, 1);
        } else {
            dc.DrawLine(size.x - t.length, t.pos, size.x, t.pos);
            if (!t.label.empty()) {
                // Read from below, as on a drawing board.
                const wxSize ext = dc.GetTextExtent(t.label);
                // Turned 90 degrees, the text runs upward from its anchor, so anchoring one text
                // width below puts the label between pos+2 and pos+2+width.
                dc.DrawRotatedText(t.label, 1, t.pos + 2 + ext.x, 90);
            }
        }
    }
    dc.SetPen(wxPen(wxColour(170, 176, 184)));
    if (m_bHorizontal)
        dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
    else
        dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
    DrawExtra(dc);
}

// ---- OrvikMeterX

OrvikMeterX* OrvikMeterX::g_pMain = nullptr;
OrvikMeterY* OrvikMeterY::g_pMain = nullptr;

OrvikMeterX::OrvikMeterX(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : OrvikMeter(parent, true, id, pos, size)
{
    Bind(wxEVT_LEFT_DOWN, &OrvikMeterX::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &OrvikMeterX::OnMouse, this);
    Bind(wxEVT_MOTION, &OrvikMeterX::OnMouse, this);
    // A lost capture ends the drag with no film move.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) { s_nMark = -1; });
    g_pMain = this;
}

OrvikMeterX::~OrvikMeterX()
{
    if (HasCapture())
        ReleaseMouse();
    // The static pointer and the mark are cleared only if this ruler is still the registered one.
    if (g_pMain == this) {
        g_pMain = nullptr;
        s_nMark = -1;
    }
}

int OrvikMeterX::AlignmentMark() { return s_nMark; }
bool OrvikMeterX::AlignmentFromLeft() { return s_bMarkFromLeft; }

// Available only at zoom level 1, with a scanner that has the focus-and-eject function and a
// holder-kind hook that reports 1.
bool OrvikMeterX::AlignmentAvailable()
{
    if (g_nZoomLevel != 1 || !g_pScanner || !g_pScanner->m_functionInfo.byFocusAndEject)
        return false;
    const OrvikViewerHooks& hooks = ViewerHooks();
    return hooks.holderKind && hooks.holderKind() == 1;
}

void OrvikMeterX::OnMouse(wxMouseEvent& event)
{
    const int width = ImageExtent();
    const int x = event.GetX() + ScrollOffset();  // zoom 1: screen pixels are picture pixels
    const auto redraw = [this] {
        Refresh();
        if (WindowLinks().repaintViewer)
            WindowLinks().repaintViewer();
    };
    if (event.LeftDown()) {
        if (s_nMark >= 0 || width <= 0 || !AlignmentAvailable())
            return;
        // Example: with width 600, a press at 597 is within 5 of the right edge, so the mark
        // starts at 600, counted from the right.
        if (std::abs(x) <= 5) {
            s_bMarkFromLeft = true;
            s_nMark = 0;
        } else if (std::abs(x - width) <= 5) {
            s_bMarkFromLeft = false;
            s_nMark = width;
        } else {
            return;
        }
        if (!HasCapture())
            CaptureMouse();
        redraw();
        return;
    }
    if (s_nMark < 0)
        return;
    // Clamped to the picture; the upper bound is kept at least 0, as std::clamp needs it not below
    // the lower bound.
    s_nMark = std::clamp(x, 0, std::max(width, 0));
    if (event.Dragging() || event.Moving()) {
        redraw();
        return;
    }
    if (!event.LeftUp())
        return;
    if (HasCapture())
        ReleaseMouse();
    // Example: with width 600, a mark from the right released at 450 gives distance 150 and 150 *
    // 360 / 600 = 90 previous steps; a drag from the left goes next. Steps are capped at 32767 to
    // fit int16_t.
    const int distance = s_bMarkFromLeft ? s_nMark : width - s_nMark;
    const bool next = s_bMarkFromLeft;
    s_nMark = -1;
    redraw();
    if (distance <= 0 || width <= 0)
        return;  // nothing was dragged: no move, no new prescan
    const auto steps = static_cast<int16_t>(std::min<long>(32767, static_cast<long>(distance) * 360 / width));
    ORVIK_LOG(wxString::Format("Frame alignment %s %d steps", next ? "next" : "previous", steps), 2);
    const OrvikViewerHooks& hooks = ViewerHooks();
    if (hooks.moveFilm)
        hooks.moveFilm(next, steps);
    else if (g_pScanner)
        next ? g_pScanner->FilmNextStep(steps) : g_pScanner->FilmPrevStep(steps);
    if (hooks.prescanCurrentFrame)
        hooks.prescanCurrentFrame();
}

void OrvikMeterX::DrawExtra(wxDC& dc)
{
    if (s_nMark < 0)
        return;
    const int x = s_nMark - ScrollOffset();
    dc.SetPen(wxPen(wxColour(226, 62, 38), 2));
    dc.DrawLine(x, 0, x, GetClientSize().y);
}

// ---- OrvikMeterY

OrvikMeterY::OrvikMeterY(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : OrvikMeter(parent, false, id, pos, size)
{
    g_pMain = this;
}

OrvikMeterY::~OrvikMeterY()
{
    if (g_pMain == this)
        g_pMain = nullptr;
}
