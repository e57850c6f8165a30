/*
 * Makes button bitmaps from named artwork when it loads, or else from a drawn tile with a glyph,
 * and gives either one a mask for the key grey.
 */
#include "ui/tool_art.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

#include "ui/art.h"

namespace {
const wxColour kTransparent(192, 192, 192);

// The picture's grey 192, 192, 192 becomes transparent (pictures with an alpha channel already
// carry their transparency).
wxBitmap WithMask(wxBitmap bitmap)
{
    if (bitmap.IsOk() && !bitmap.HasAlpha())
        bitmap.SetMask(new wxMask(bitmap, kTransparent));
    return bitmap;
}

wxBitmap StandIn(const wxString& glyph, wxSize size)
{
    wxBitmap bitmap(size, 24);
    wxMemoryDC dc(bitmap);
    // The background is the key grey, so the corners outside the rounded tile become transparent
    // once WithMask runs.
    dc.SetBackground(wxBrush(kTransparent));
    dc.Clear();
    dc.SetPen(wxPen(wxColour(90, 90, 90)));
    dc.SetBrush(wxBrush(wxColour(236, 236, 236)));
    dc.DrawRoundedRectangle(1, 1, size.x - 2, size.y - 2, 4);
    // Buttons 40 pixels high or taller get a 10-point bold glyph; smaller ones get 8-point.
    wxFont font = wxFont(wxFontInfo(size.y >= 40 ? 10 : 8).Bold());
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(30, 30, 30));
    const wxSize text = dc.GetTextExtent(glyph);
    dc.DrawText(glyph, (size.x - text.x) / 2, (size.y - text.y) / 2);
    // The bitmap is released from the DC before it is returned and masked.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}
}  // namespace

wxBitmap ToolPicture(const wxString& name, const wxString& glyph, wxSize size)
{
    if (OrvikArtExists(name)) {
        // Artwork that exists but yields an invalid bitmap falls through to the drawn tile.
        const wxBitmap picture = OrvikArt(name, size).GetBitmap(size);
        if (picture.IsOk())
            return WithMask(picture);
    }
    return WithMask(StandIn(glyph, size));
}
