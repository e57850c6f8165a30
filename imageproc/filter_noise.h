// NoiseReduction: edge-preserving noise reduction by tolerance windows (OrvikUniformColor). Reads a
// 3-channel raw file of the current geometry band by band and writes a new file (same path allowed).
#pragma once

#include <cstdint>

class OrvikUniformColor {
public:
    static constexpr int kRanges = 6;
    static constexpr int kBandRows = 50;     // rows per band
    static constexpr int kContextRows = 6;   // rows of the previous band kept above each band
    static constexpr int kCopyRows = 10;     // a band of this many rows or fewer is copied

    struct Channel {
        int rangeStart[kRanges];
        int rangeEnd[kRanges];
        int upper[kRanges];
        int lower[kRanges];
        int radius[kRanges];
        // Per value 0..255: radius, and the rounded tolerance offsets: the window of a sample v is
        // [v + toleranceLow[v], v + toleranceHigh[v]] limited to the sample range.
        uint8_t radiusOf[256];
        int16_t toleranceLow[256];
        int16_t toleranceHigh[256];
    };

    OrvikUniformColor();  // the working ranges at intensity 100
    virtual ~OrvikUniformColor();

    // Intensity limited to 1..200; rebuilds the per-value tables.
    void SetIntensity(int intensity);

    // Filters one band of `rows` rows (row 0 at `band`, the rows above it readable down to
    // -contextRows) into `out`; width pixels of 3 channels, bits 8 or 16. A band of kCopyRows rows or
    // fewer is copied. Reads only the input, so bands may run on different threads.
    void FilterBand(const uint8_t* band, int rows, int contextRows, int width, int bits, uint8_t* out) const;

    Channel m_channel[3];
    double m_fDistance[9][9];  // sqrt(dy^2 + dx^2) for dy, dx in -4..4
    double m_fInverseDistance[9][9];  // 1 / distance (0 at the centre)

private:
    template <typename T>
    void FilterBandT(const T* band, int rows, int contextRows, int width, T* out) const;
};

// True when both files could be opened and the output was written; an aborted run also returns true
// and leaves a partial output (when the output is the input's own path, the input stays as it was).
// False for unusable geometry, no work memory, or a failed write. RawGeometry gives the size.
bool NoiseReduction(const char* input, const char* output, int intensity);
