// UnsharpMask: sharpens with a box-blurred mask (amount 100 %, threshold 0). Reads a 3-channel raw
// file of the current geometry and writes the result (input and output may be the same path).
#pragma once

#include "imageproc/filter_bands.h"
#include "imageproc/raw_image.h"

// The sharpening's own result codes, beside the library's common ones.
enum IPUnsharpResult : int {
    IP_UNSHARP_SIZE = 101,     // source and target differ in size
    IP_UNSHARP_ALLOC = 102,    // a buffer could not be had
    IP_UNSHARP_FORMAT = 103,   // not a 3-channel image of 8 or 16 bits
};

// Radius by resolution: 1 from 3500 dots per inch on, 0 (no change) below.
int UnsharpRadius(int resolution);

// Sharpens `source` into `target` (same width, height and bits; not the same buffer). Radius 0
// copies. Returns 0, 101, 102, 103, or 607 when an image or its data is missing.
int UnsharpMaskImage(const CIP_RawImg* source, CIP_RawImg* target, int resolution);

// Fills output rows [firstRow, lastRow) of a 3-channel image `height` rows high with radius `radius`;
// reads input rows up to 2 x radius away.
void UnsharpMaskRows(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow,
                     int width, int height, int bits, int radius);

// File level: false when a file cannot be opened or the image is not usable.
bool UnsharpMask(const char* input, const char* output, int resolution);
