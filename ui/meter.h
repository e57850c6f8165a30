// OrvikMeterX and OrvikMeterY: the rulers above and left of the viewer. They show the current
// frame's extent in pixels, centimetres or inches (setting Unit: 0, 1, 2), scrolled with the
// viewer. Ruler X also carries the frame alignment marks (zoom 1, function-info byte 16 and holder
// kind 1): a mark dragged from either end of the picture moves the holder by that distance and
// prescans the frame again (through ViewerHooks(), ui/viewer.h).
//
// How the main window feeds them: create each with the main window as parent, call
// SetScrollBar(the horizontal bar for X, the vertical bar for Y), and Refresh() them whenever the
// viewer is redrawn, the scroll bars move, the zoom or the unit changes. The picture is
// CurrentFrame() (image/image_state.h) at g_nZoomLevel; the full scan area comes from the scanner's
// inquiry data (largest width and height in pixels over the optical dpi).
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <vector>

class wxScrollBar;

// One tick of a ruler: position along the ruler in window pixels, length, label ("" for none).
struct OrvikMeterTick {
    int pos = 0;
    int length = 0;
    wxString label;
};

// Full scan area in inches from the open scanner (0 x 0 without one). Tests may set it.
void OrvikFullScanArea(double& widthInches, double& heightInches);
void SetFullScanAreaForTests(double widthInches, double heightInches);  // < 0: use the scanner

// The ticks of one ruler: picture extent `imagePixels` (unzoomed), zoom, scroll offset, the ruler's
// own length in window pixels, unit 0/1/2 and the full scan extent in inches along that axis.
std::vector<OrvikMeterTick> OrvikMeterTicks(int imagePixels, double zoom, int offset, int rulerLength, int unit,
                                            double fullInches);

class OrvikMeter : public wxWindow {
public:
    OrvikMeter(wxWindow* parent, bool horizontal, wxWindowID id, const wxPoint& pos, const wxSize& size);
    void SetScrollBar(wxScrollBar* bar) { m_pScroll = bar; }
    int ScrollOffset() const;
    // The ticks as drawn now.
    std::vector<OrvikMeterTick> Ticks() const;

protected:
    void OnPaint(wxPaintEvent& event);
    // Picture extent along the ruler, unzoomed (0 without a refreshed current frame).
    int ImageExtent() const;
    virtual void DrawExtra(wxDC&) {}

    bool m_bHorizontal;
    wxScrollBar* m_pScroll = nullptr;
};

class OrvikMeterX : public OrvikMeter {
public:
    OrvikMeterX(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    ~OrvikMeterX() override;
    static OrvikMeterX* g_pMain;

    // The alignment mark being dragged, in image pixels (-1: none), and which end it came from.
    static int AlignmentMark();
    static bool AlignmentFromLeft();
    // True when the marks may be used now (zoom 1, byte 16, holder kind 1).
    static bool AlignmentAvailable();

private:
    void OnMouse(wxMouseEvent& event);
    void DrawExtra(wxDC& dc) override;
};

class OrvikMeterY : public OrvikMeter {
public:
    OrvikMeterY(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    ~OrvikMeterY() override;
    static OrvikMeterY* g_pMain;
};
