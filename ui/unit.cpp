/*
 * Draws the corner button that shows the ruler unit and advances that shared setting when clicked.
 * A left press or double click calls NextUnit, which steps g_nUnit, repaints the button and asks
 * the rulers and the frame information to redraw through the window links; each paint reads
 * g_nUnit again.
 */
#include "ui/unit.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "settings/settings.h"
#include "ui/window_links.h"

OrvikUnit* OrvikUnit::g_pMain = nullptr;

OrvikUnit::OrvikUnit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &OrvikUnit::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &OrvikUnit::OnLeftDown, this);
    // A double click also advances, so two fast clicks step the unit twice.
    Bind(wxEVT_LEFT_DCLICK, &OrvikUnit::OnLeftDown, this);
    g_pMain = this;
}

OrvikUnit::~OrvikUnit()
{
    // Cleared only while it still points here, so destroying an older button keeps a newer one's
    // registration.
    if (g_pMain == this)
        g_pMain = nullptr;
}

wxString OrvikUnit::UnitText(int unit)
{
    switch (unit) {
    case 1:
        return "cm";
    case 2:
        return "in";
    default:
        return "px";
    }
}

void OrvikUnit::NextUnit()
{
    // Any value outside 0..1 wraps to 0: 1 -> 2, 2 -> 0, -5 -> 0.
    g_nUnit = (g_nUnit >= 0 && g_nUnit < 2) ? g_nUnit + 1 : 0;
    Refresh();
    const OrvikWindowLinks& links = WindowLinks();
    if (links.repaintRulers)
        links.repaintRulers();
    // The frame settings show the selection's width and height in the ruler unit.
    if (links.refreshFrameInformation)
        links.refreshFrameInformation();
}

void OrvikUnit::OnLeftDown(wxMouseEvent&) { NextUnit(); }

void OrvikUnit::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(wxColour(236, 238, 241)));
    dc.Clear();
    dc.SetPen(wxPen(wxColour(170, 176, 184)));
    // Only the bottom and right borders, on the last pixel row and column.
    dc.DrawLine(0, size.y - 1, size.x, size.y - 1);
    dc.DrawLine(size.x - 1, 0, size.x - 1, size.y);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(8);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(43, 58, 74));
    const wxString text = UnitText(g_nUnit);
    const wxSize ext = dc.GetTextExtent(text);
    dc.DrawText(text, (size.x - ext.x) / 2, (size.y - ext.y) / 2);
}
