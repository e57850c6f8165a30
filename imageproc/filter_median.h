// MedianFilter: an adaptive 5 x 5 impulse filter. Reads a 3-channel raw file of the current
// geometry and writes the filtered file (input and output may be the same path); never in place.
#pragma once

#include "imageproc/filter_bands.h"
#include "imageproc/raw_image.h"

// Filters `source` into `target` (same width, height, bits and channels; 1 to 3 channels). Returns 0,
// 607 when an image or its data is missing, 608 for a size or format mismatch.
int MedianFilterImage(const CIP_RawImg* source, CIP_RawImg* target);

// Fills output rows [firstRow, lastRow) of an image `height` rows high; reads input rows up to two
// away. The banded file filter and MedianFilterImage share it.
void MedianFilterRows(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow,
                      int width, int height, int bits, int channels);

// The same with the plain scalar code only (the vector paths are checked against it).
void MedianFilterRowsReference(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow,
                               int width, int height, int bits, int channels);

// File level: true when the files could be opened and the whole image was written.
bool MedianFilter(const char* input, const char* output);
