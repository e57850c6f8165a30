// Shared pieces of the dust removal's files: sample access and row passes that serve both bands in
// memory and whole files streamed through the work memory.
#pragma once

#include <cstdint>
#include <functional>

#include "imageproc/dust_removal.h"

namespace isdr {

inline int Sample(const uint8_t* row, int i, bool wide)
{
    return wide ? reinterpret_cast<const uint16_t*>(row)[i] : row[i];
}

// Visible luminance of pixel x of an RGB row.
inline int Luminance(const uint8_t* rgb, int x, bool wide)
{
    return (299 * Sample(rgb, 3 * x, wide) + 587 * Sample(rgb, 3 * x + 1, wide) + 114 * Sample(rgb, 3 * x + 2, wide)) /
           1000;
}

// Visits rows [first, last) in order with their infrared row and (when asked for) RGB row.
using RowVisitor = std::function<void(int y, const uint8_t* ir, const uint8_t* rgb)>;
using RowPass = std::function<bool(int first, int last, bool needRgb, const RowVisitor& visit)>;

// A pass over images in memory.
RowPass MemoryPass(const CIP_RawImg& ir, const CIP_RawImg* rgb);

// Phase 1 on any row source: width, height and bits of the infrared plane.
void FindArea(const RowPass& pass, int width, int height, int bits, float areaThreshold, IPRect& area);

// Phase 2 on any row source over `rect`; stores the results in g_IsdrParams.
void Statistics(const RowPass& pass, int bits, const IPRect& rect);

}  // namespace isdr
