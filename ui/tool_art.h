// Pictures of the tool panels' buttons. A picture comes from the program's pictures in res/
// (ui/art.h) when one of that name is there; otherwise a plain stand-in is drawn: a light tile with
// a short glyph. Grey 192, 192, 192 is transparent in both.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

wxBitmap ToolPicture(const wxString& name, const wxString& glyph, wxSize size);
