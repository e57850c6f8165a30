// The program's pictures in res/ (the program folder's "res/"): button pictures and the
// application icon as SVG (drawn crisp at any size), cursors as .cur files. Names are file names
// without the extension; see res/ART.txt for the list.
//
// A missing or unreadable picture never stops the program: OrvikArt gives a visible stand-in (a
// magenta square with a cross) and logs a warning once per name.
#pragma once

#include <wx/bmpbndl.h>
#include <wx/cursor.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

// The picture `name` (res/<name>.svg, else res/<name>.png) at `size`.
wxBitmapBundle OrvikArt(const wxString& name, wxSize size);
// True when res/ holds a picture of that name.
bool OrvikArtExists(const wxString& name);
// The application icon (several sizes).
wxIconBundle OrvikAppIcon();
// A cursor from res/<file> (a .cur file with its hot spot); `fallback` when it cannot be read.
wxCursor OrvikArtCursor(const wxString& file, wxStockCursor fallback);
// The stand-in picture for a missing name.
wxBitmap OrvikMissingArt(wxSize size);
