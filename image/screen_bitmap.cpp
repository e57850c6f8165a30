/*
 * Keeps one process-wide bitmap maker and builds bitmaps through it, falling back to a bitmap that
 * only holds the picture when no maker is installed.
 */
#include "image/screen_bitmap.h"

namespace {
OrvikBitmapMaker& Maker()
{
    static OrvikBitmapMaker maker;
    return maker;
}
}  // namespace

void SetScreenBitmapMaker(OrvikBitmapMaker maker) { Maker() = std::move(maker); }

std::shared_ptr<OrvikScreenBitmap> MakeScreenBitmap(const OrvikPicture& picture)
{
    if (!picture.IsOk())
        return nullptr;
    if (Maker())
        return Maker()(picture);
    return std::make_shared<OrvikScreenBitmap>(picture);
}
