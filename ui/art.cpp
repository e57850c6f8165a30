#include "ui/art.h"

#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include <mutex>
#include <set>

#include "app/globals.h"
#include "app/log.h"

namespace {

wxString ArtPath(const wxString& name, const wxString& ext) { return g_strAppDir + "res/" + name + ext; }

// One warning per missing name, not one per repaint.
void WarnMissing(const wxString& what)
{
    static std::mutex lock;
    static std::set<wxString> warned;
    // The lock lets calls from several threads share the set; insert(...).second is true only for
    // a name not yet in it, so repeats stay silent.
    std::lock_guard<std::mutex> guard(lock);
    if (warned.insert(what).second)
        ORVIK_LOG("picture missing or unreadable: " + what, 0);
}

}  // namespace

wxBitmap OrvikMissingArt(wxSize size)
{
    // Sizes below 4 are raised to 4 so the border and cross stay visible: a 0x0 request gives a
    // 4x4 bitmap drawn with a 1-pixel pen, since 4 / 16 is 0 and max raises it to 1.
    const int w = std::max(size.GetWidth(), 4), h = std::max(size.GetHeight(), 4);
    wxBitmap bmp(w, h, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    dc.SetPen(wxPen(*wxBLACK, std::max(1, w / 16)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, w, h);
    dc.DrawLine(0, 0, w, h);
    dc.DrawLine(w - 1, 0, -1, h);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

bool OrvikArtExists(const wxString& name)
{
    return wxFileName::FileExists(ArtPath(name, ".svg")) || wxFileName::FileExists(ArtPath(name, ".png"));
}

wxBitmapBundle OrvikArt(const wxString& name, wxSize size)
{
    wxLogNull quiet;  // a broken file gets the stand-in and one log line, not a message box
    const wxString svg = ArtPath(name, ".svg");
    if (wxFileName::FileExists(svg)) {
        wxBitmapBundle b = wxBitmapBundle::FromSVGFile(svg, size);
        if (b.IsOk() && b.GetBitmap(size).IsOk())
            return b;
    }
    const wxString png = ArtPath(name, ".png");
    if (wxFileName::FileExists(png)) {
        wxImage img;
        if (img.LoadFile(png, wxBITMAP_TYPE_PNG) && img.IsOk()) {
            if (img.GetWidth() != size.GetWidth() || img.GetHeight() != size.GetHeight())
                img.Rescale(size.GetWidth(), size.GetHeight(), wxIMAGE_QUALITY_HIGH);
            return wxBitmapBundle(wxBitmap(img));
        }
    }
    WarnMissing(name);
    return wxBitmapBundle(OrvikMissingArt(size));
}

wxIconBundle OrvikAppIcon()
{
    wxIconBundle icons;
    const wxBitmapBundle art = OrvikArt("quorin", wxSize(48, 48));
    for (int s : {16, 24, 32, 48, 64, 128, 256}) {
        wxIcon icon;
        icon.CopyFromBitmap(art.GetBitmap(wxSize(s, s)));
        icons.AddIcon(icon);
    }
    return icons;
}

wxCursor OrvikArtCursor(const wxString& file, wxStockCursor fallback)
{
    wxLogNull quiet;
    const wxString path = g_strAppDir + "res/" + file;
    if (wxFileName::FileExists(path)) {
        wxImage img;
        // The .cur reader keeps the hot spot in the image options, which wxCursor reads.
        if (img.LoadFile(path, wxBITMAP_TYPE_CUR) && img.IsOk()) {
            wxCursor cursor(img);
            if (cursor.IsOk())
                return cursor;
        }
    }
    WarnMissing(file);
    return wxCursor(fallback);
}
