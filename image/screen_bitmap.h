// Screen bitmaps behind a small seam. The frame records make a bitmap of each picture they show;
// a real wxBitmap needs a display, so the GUI installs a maker that builds one, and without it (tests,
// quorin-cli) a bitmap only keeps a shared copy of its picture. The model never draws with bitmaps:
// composites are made on pictures and turned into a bitmap at the end.
#pragma once

#include <functional>
#include <memory>

#include "image/picture.h"

class OrvikScreenBitmap {
public:
    explicit OrvikScreenBitmap(const OrvikPicture& picture) : m_imgSource(picture) {}
    virtual ~OrvikScreenBitmap() = default;

    int GetWidth() const { return m_imgSource.IsOk() ? m_imgSource.GetWidth() : 0; }
    int GetHeight() const { return m_imgSource.IsOk() ? m_imgSource.GetHeight() : 0; }
    // The picture the bitmap was made from.
    const OrvikPicture& Picture() const { return m_imgSource; }

private:
    OrvikPicture m_imgSource;
};

using OrvikBitmapMaker = std::function<std::shared_ptr<OrvikScreenBitmap>(const OrvikPicture&)>;

// Installs the maker (null restores the headless one).
void SetScreenBitmapMaker(OrvikBitmapMaker maker);
// A bitmap of the picture; null for an empty picture.
std::shared_ptr<OrvikScreenBitmap> MakeScreenBitmap(const OrvikPicture& picture);
