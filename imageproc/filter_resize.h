// Resize: resamples a raw file of the current geometry (1 or 3 channels) to new width and height;
// reads the input file, writes a new output file (the same path is allowed) and sets RawGeometry().
#pragma once

#include <cstdint>

// Output size for a scale: trunc(size x scale). 0 when the scale is not a usable number.
int ResizedLength(int length, double scale);

// Bilinear below the 210 MiB rule (input in the work memory, output rows behind it), nearest
// neighbour streamed row by row above it. True when both files could be opened and the whole output
// was written; RawGeometry then holds (W', H'). False, with the geometry unchanged, for an unusable
// geometry or scale (an output of no pixels, more than IP_RESIZE_MAX_LENGTH per side or more bytes
// than the library accepts for a raw file), a failed write, or the abort flag (the output is then
// partial).
constexpr int IP_RESIZE_MAX_LENGTH = 1000000;
bool Resize(const char* input, const char* output, double scaleX, double scaleY, int channels);

// True when Resize takes the streamed nearest-neighbour path for this input and output: one output
// row plus the whole input exceed the limit (210 MiB unless a test lowers it; 0 restores it).
bool ResizeStreams(int width, int height, int bits, int channels, int newWidth);
void IPSetResizeStreamLimit(uint64_t bytes);
