/*
 * Makes a wxBitmap once per picture a frame record shows, so repainting never converts again: the
 * installed maker wraps each valid picture in OrvikWxScreenBitmap, and OrvikBitmapOf returns that
 * stored bitmap or converts the picture on the spot for any other kind.
 */
#include "ui/viewer_bitmap.h"

OrvikWxScreenBitmap::OrvikWxScreenBitmap(const wxImage& picture) : OrvikScreenBitmap(picture)
{
    if (picture.IsOk())
        m_bmp = wxBitmap(picture);
}

void OrvikInstallScreenBitmaps()
{
    SetScreenBitmapMaker([](const wxImage& picture) -> std::shared_ptr<OrvikScreenBitmap> {
        // An invalid picture gets no screen bitmap at all.
        if (!picture.IsOk())
            return nullptr;
        return std::make_shared<OrvikWxScreenBitmap>(picture);
    });
}

wxBitmap OrvikBitmapOf(const OrvikScreenBitmap* bitmap)
{
    if (!bitmap)
        return wxBitmap();
    if (auto* wx = dynamic_cast<const OrvikWxScreenBitmap*>(bitmap))
        return wx->Bitmap();
    return bitmap->Picture().IsOk() ? wxBitmap(bitmap->Picture()) : wxBitmap();
}
