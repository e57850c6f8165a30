/*
 * Shows a picture inside a sunken panel at a chosen zoom, on a canvas with horizontal and vertical
 * scroll bars along its bottom and right edges. SetPicture, SetZoom and resizing all go through
 * Relayout, which asks LayoutView for the shown size, scales a bitmap to that size and sets up the
 * scroll bars. Painting and the pointer read-out take their origin from the same layout and thumb
 * positions, so the read-out names the pixel drawn under the pointer. The file also supplies the
 * adjustment pages with the current frame's selection picture and with small 20 x 20 glyphs.
 */
#include "ui/adjust_view.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/scrolbar.h>
#include <wx/toplevel.h>

#include <algorithm>

#include "image/image_state.h"
#include "image/orvik_image.h"
#include "ui/dialog_image_adjust.h"
#include "ui/picture_wx.h"

namespace {
constexpr int kBar = 16;  // scroll bar thickness
}

OrvikDialogIA_PreviewView::OrvikDialogIA_PreviewView(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, wxID_ANY, pos, size, wxBORDER_SUNKEN)
{
    const wxSize client = GetClientSize();
    // The canvas leaves kBar pixels at the right and bottom for the scroll bars, and the corner
    // square stays empty.
    m_pCanvas = new wxWindow(this, wxID_ANY, wxPoint(0, 0), wxSize(client.x - kBar, client.y - kBar));
    // The paint background style together with the buffered DC in OnPaint lets each paint clear
    // and draw in one step, with no separate erase.
    m_pCanvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_pHScroll = new wxScrollBar(this, wxID_ANY, wxPoint(0, client.y - kBar), wxSize(client.x - kBar, kBar),
                                 wxSB_HORIZONTAL);
    m_pVScroll = new wxScrollBar(this, wxID_ANY, wxPoint(client.x - kBar, 0), wxSize(kBar, client.y - kBar),
                                 wxSB_VERTICAL);
    m_pHScroll->Disable();
    m_pVScroll->Disable();
    m_pCanvas->Bind(wxEVT_PAINT, &OrvikDialogIA_PreviewView::OnPaint, this);
    m_pCanvas->Bind(wxEVT_MOTION, &OrvikDialogIA_PreviewView::OnMotion, this);
    // Both the final position and thumb dragging repaint, so the picture follows the thumb while
    // it moves.
    m_pHScroll->Bind(wxEVT_SCROLL_CHANGED, &OrvikDialogIA_PreviewView::OnScroll, this);
    m_pHScroll->Bind(wxEVT_SCROLL_THUMBTRACK, &OrvikDialogIA_PreviewView::OnScroll, this);
    m_pVScroll->Bind(wxEVT_SCROLL_CHANGED, &OrvikDialogIA_PreviewView::OnScroll, this);
    m_pVScroll->Bind(wxEVT_SCROLL_THUMBTRACK, &OrvikDialogIA_PreviewView::OnScroll, this);
    Bind(wxEVT_SIZE, &OrvikDialogIA_PreviewView::OnSize, this);
}

void OrvikDialogIA_PreviewView::SetPicture(const OrvikPicture& picture)
{
    // The view keeps its own copy; an unusable picture leaves it empty and the canvas white.
    m_picture = picture.IsOk() ? picture.Copy() : OrvikPicture();
    Relayout();
}

void OrvikDialogIA_PreviewView::SetZoom(int zoom)
{
    m_nZoom = std::clamp(zoom, 0, kMaxZoom);
    Relayout();
}

void OrvikDialogIA_PreviewView::Relayout()
{
    const wxSize view = m_pCanvas->GetClientSize();
    if (!m_picture.IsOk()) {
        m_layout = orvik_adjust::ViewLayout();
        m_shown = wxBitmap();
    } else {
        m_layout = orvik_adjust::LayoutView(m_picture.GetWidth(), m_picture.GetHeight(), view.x, view.y, m_nZoom);
        if (m_layout.shownW > 0 && m_layout.shownH > 0) {
            const bool same = m_layout.shownW == m_picture.GetWidth() && m_layout.shownH == m_picture.GetHeight();
            // Scaling happens only when the shown size differs from the picture's size, as at zoom
            // levels above 0 or for a picture shrunk to fit.
            m_shown = ToWxBitmap(same ? m_picture : m_picture.Scale(m_layout.shownW, m_layout.shownH));
        } else {
            m_shown = wxBitmap();
        }
    }
    // The scroll bars are enabled only while the shown picture is larger than the view.
    m_pHScroll->SetScrollbar(0, view.x, m_layout.hScroll ? m_layout.hRange + view.x : 0, view.x);
    m_pVScroll->SetScrollbar(0, view.y, m_layout.vScroll ? m_layout.vRange + view.y : 0, view.y);
    m_pHScroll->Enable(m_layout.hScroll);
    m_pVScroll->Enable(m_layout.vScroll);
    m_pCanvas->Refresh();
}

void OrvikDialogIA_PreviewView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(m_pCanvas);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (!m_shown.IsOk())
        return;
    const wxSize view = m_pCanvas->GetClientSize();
    int x0 = 0, y0 = 0;
    // The thumb positions act as the scroll offsets; ShownOrigin uses them only on axes that
    // scroll.
    orvik_adjust::ShownOrigin(m_layout, view.x, view.y, m_nZoom, m_pHScroll->GetThumbPosition(),
                              m_pVScroll->GetThumbPosition(), x0, y0);
    dc.DrawBitmap(m_shown, x0, y0);
}

void OrvikDialogIA_PreviewView::ShowPointer(int x, int y)
{
    // The read-out fields belong to the image adjustment dialog the view sits in.
    auto* dlg = dynamic_cast<OrvikDialogImageAdjustment*>(wxGetTopLevelParent(this));
    // Outside that dialog, pointer movement shows nothing.
    if (!dlg)
        return;
    const wxSize view = m_pCanvas->GetClientSize();
    int px = 0, py = 0;
    // Colours and coordinates come from the full picture, not from the scaled bitmap, so the
    // read-out gives picture pixels at any zoom.
    if (m_picture.IsOk() &&
        orvik_adjust::ViewToPicture(m_layout, m_picture.GetWidth(), m_picture.GetHeight(), view.x, view.y, m_nZoom,
                                    m_pHScroll->GetThumbPosition(), m_pVScroll->GetThumbPosition(), x, y, px, py))
        dlg->ShowReadout(m_picture.GetRed(px, py), m_picture.GetGreen(px, py), m_picture.GetBlue(px, py), px, py);
    else
        dlg->ClearReadout();
}

void OrvikDialogIA_PreviewView::OnMotion(wxMouseEvent& event)
{
    ShowPointer(event.GetX(), event.GetY());
    event.Skip();
}

void OrvikDialogIA_PreviewView::OnScroll(wxScrollEvent& event)
{
    m_pCanvas->Refresh();
    event.Skip();
}

void OrvikDialogIA_PreviewView::OnSize(wxSizeEvent& event)
{
    const wxSize client = GetClientSize();
    // Sizes are kept at least 1, so a panel narrower or shorter than a bar still gives the
    // children valid sizes.
    m_pCanvas->SetSize(0, 0, std::max(client.x - kBar, 1), std::max(client.y - kBar, 1));
    m_pHScroll->SetSize(0, client.y - kBar, std::max(client.x - kBar, 1), kBar);
    m_pVScroll->SetSize(client.x - kBar, 0, kBar, std::max(client.y - kBar, 1));
    Relayout();
    event.Skip();
}

OrvikPicture AdjustSourcePicture()
{
    OrvikImage* frame = CurrentFrame();
    // No current frame gives an empty picture, which the views and pages show as nothing.
    return frame ? frame->CurrentSelectionPicture() : OrvikPicture();
}

wxBitmap AdjustGlyph(char kind)
{
    wxBitmap bmp(20, 20);
    wxMemoryDC dc(bmp);
    // Grey 192 fills the background and is masked out at the end, leaving only the drawn strokes
    // visible.
    dc.SetBackground(wxBrush(wxColour(192, 192, 192)));
    dc.Clear();
    dc.SetPen(wxPen(*wxBLACK, 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    switch (kind) {
    // Both '+' and '-' draw a magnifier: a circle centred at 8, 8 with a handle running to the
    // lower right corner, plus a sign inside.
    case '+':
        dc.DrawCircle(8, 8, 6);
        dc.DrawLine(5, 8, 12, 8);
        dc.DrawLine(8, 5, 8, 12);
        dc.DrawLine(13, 13, 18, 18);
        break;
    case '-':
        dc.DrawCircle(8, 8, 6);
        dc.DrawLine(5, 8, 12, 8);
        dc.DrawLine(13, 13, 18, 18);
        break;
    default:  // revert: an arrow turning back
        dc.DrawArc(16, 10, 4, 10, 10, 10);
        dc.DrawLine(4, 10, 2, 6);
        dc.DrawLine(4, 10, 8, 7);
        break;
    }
    // The bitmap is released from the DC before the mask is built from it.
    dc.SelectObject(wxNullBitmap);
    bmp.SetMask(new wxMask(bmp, wxColour(192, 192, 192)));
    return bmp;
}
