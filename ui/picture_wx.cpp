/*
 * Converts between OrvikPicture and wxImage by copying the raw pixel bytes into a newly allocated
 * buffer of the other kind.
 */
#include "ui/picture_wx.h"

#include <cstring>

wxImage ToWxImage(const OrvikPicture& picture)
{
    if (!picture.IsOk())
        return wxImage();
    wxImage image(picture.GetWidth(), picture.GetHeight(), false);
    // wxImage keeps three RGB bytes per pixel, so PixelCount() * 3 bytes are copied; if the
    // allocation fails, the invalid image is returned.
    if (image.IsOk())
        std::memcpy(image.GetData(), picture.GetData(), picture.PixelCount() * 3);
    return image;
}

OrvikPicture FromWxImage(const wxImage& image)
{
    if (!image.IsOk())
        return OrvikPicture();
    OrvikPicture picture(image.GetWidth(), image.GetHeight(), false);
    if (picture.IsOk())
        std::memcpy(picture.GetData(), image.GetData(), picture.PixelCount() * 3);
    return picture;
}

wxBitmap ToWxBitmap(const OrvikPicture& picture)
{
    return picture.IsOk() ? wxBitmap(ToWxImage(picture)) : wxNullBitmap;
}
