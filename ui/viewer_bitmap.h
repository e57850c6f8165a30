// Screen bitmaps for the windows: the frame records make an OrvikScreenBitmap of every picture they
// show; with OrvikInstallScreenBitmaps in place each of them carries a real wxBitmap made once, so
// repainting never converts pictures again. The viewer installs it when it is created; the
// thumbnail panel and anything else that draws a frame record's bitmaps uses OrvikBitmapOf.
#pragma once

#include <wx/bitmap.h>

#include "image/screen_bitmap.h"

class OrvikWxScreenBitmap : public OrvikScreenBitmap {
public:
    explicit OrvikWxScreenBitmap(const wxImage& picture);
    const wxBitmap& Bitmap() const { return m_bmp; }

private:
    wxBitmap m_bmp;
};

// Makes every new screen bitmap an OrvikWxScreenBitmap (GUI thread, display needed).
void OrvikInstallScreenBitmaps();
// The wxBitmap of a screen bitmap (made now from its picture when it is not an OrvikWxScreenBitmap);
// an invalid bitmap for null or empty.
wxBitmap OrvikBitmapOf(const OrvikScreenBitmap* bitmap);
