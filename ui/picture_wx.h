// The image model's pictures on screen: OrvikPicture to wxImage and back, copying the pixels (the
// windows draw through wxImage and wxBitmap; the model below them keeps its own buffers).
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

#include "image/picture.h"

// A wxImage with a copy of the pixels (invalid for an empty picture).
wxImage ToWxImage(const OrvikPicture& picture);
// A picture with a copy of the image's RGB pixels (alpha and mask dropped; empty for an invalid image).
OrvikPicture FromWxImage(const wxImage& image);
// A bitmap of the picture (wxNullBitmap for an empty picture); needs a display.
wxBitmap ToWxBitmap(const OrvikPicture& picture);
