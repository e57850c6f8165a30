// Region statistics: reads an image region (grid-sampled, optionally inverted), writes histograms,
// means, clip levels and HSV values; builds records from the level block and applies their tables.
#include <algorithm>
#include <cmath>

#include "imageproc/image_process.h"

namespace {
// Grid step for a sampling percentage: 100 % looks at every pixel, 30 % at every third.
int GridStep(float percent)
{
    // The negated test also sends NaN to step 1. For 30 %, 100/30 + 0.5 = 3.83 truncates to 3.
    if (!(percent > 0) || percent >= 100)
        return 1;
    return std::max(1, static_cast<int>(100.0f / percent + 0.5f));
}
}  // namespace

bool CIP_ImageProcess::Statistics(const CIP_RawImg& image, const IPRect& rect, float gridPercent, bool invert,
                                  float clipPercent, IPStatistics& out)
{
    // out is cleared first, so a false return leaves zeroed statistics.
    out = IPStatistics{};
    if (!image.m_pData || image.m_iWidth <= 0 || image.m_iHeight <= 0 || image.m_iChannels < 1 ||
        image.m_iChannels > 3 || (image.m_iBits != 8 && image.m_iBits != 16))
        return false;
    const int channels = image.m_iChannels;
    const int levels = 1 << image.m_iBits;
    out.channels = channels;
    out.levels = levels;
    out.hist.assign(static_cast<size_t>(channels) * levels, 0);
    // The rectangle is inclusive on all sides and is clipped to the image.
    const int left = std::max(0, rect.left), top = std::max(0, rect.top);
    const int right = std::min(image.m_iWidth - 1, rect.right), bottom = std::min(image.m_iHeight - 1, rect.bottom);
    // An empty region returns true with count 0, so callers must check count, as RunAutoExposure
    // does.
    if (right < left || bottom < top)
        return true;
    const int step = GridStep(gridPercent);
    // With left 0, right 9 and step 3, columns 0, 3, 6 and 9 are sampled, so nx = 4.
    const uint64_t nx = static_cast<uint64_t>((right - left) / step + 1);
    const uint64_t ny = static_cast<uint64_t>((bottom - top) / step + 1);
    out.count = nx * ny;
    const int top1 = levels - 1;
    // Moving step pixels along an interleaved row skips step·channels samples.
    const size_t rowStep = static_cast<size_t>(step) * channels;
    for (int y = top; y <= bottom; y += step) {
        const uint8_t* row = image.Row(y);
        for (int c = 0; c < channels; ++c) {
            uint32_t* h = out.hist.data() + static_cast<size_t>(c) * levels;
            const size_t first = static_cast<size_t>(left) * channels + c;
            const size_t last = static_cast<size_t>(right) * channels + c;
            if (image.m_iBits == 8) {
                for (size_t i = first; i <= last; i += rowStep)
                    ++h[invert ? top1 - row[i] : row[i]];
            } else {
                const uint16_t* r16 = reinterpret_cast<const uint16_t*>(row);  // little-endian host
                for (size_t i = first; i <= last; i += rowStep)
                    ++h[invert ? top1 - r16[i] : r16[i]];
            }
        }
    }
    // Means from the histograms: exact, with 64-bit sums that cannot overflow.
    for (int c = 0; c < channels; ++c) {
        const uint32_t* h = out.Hist(c);
        uint64_t sum = 0;
        for (int v = 0; v < levels; ++v)
            sum += static_cast<uint64_t>(h[v]) * static_cast<uint64_t>(v);
        // Here count is at least 1, because nx and ny are each at least 1.
        out.mean[c] = static_cast<double>(sum) / static_cast<double>(out.count);
    }
    // A negative clipPercent skips clipping. Otherwise lowClip is the first level, counted from
    // the dark end over all channels, where the sum exceeds the limit, and highClip is the same
    // from the bright end. For count 10000, 3 channels and 1 %, the limit is 300.
    if (clipPercent >= 0) {
        const double limit = static_cast<double>(channels) * out.count * clipPercent / 100.0;
        uint64_t sum = 0;
        out.lowClip = 0;
        for (int v = 0; v < levels; ++v) {
            for (int c = 0; c < channels; ++c)
                sum += out.Hist(c)[v];
            if (sum > limit) {
                out.lowClip = v;
                break;
            }
        }
        sum = 0;
        out.highClip = top1;
        for (int v = top1; v >= 0; --v) {
            for (int c = 0; c < channels; ++c)
                sum += out.Hist(c)[v];
            if (sum > limit) {
                out.highClip = v;
                break;
            }
        }
    }
    return true;
}

// v is mx divided by full, s is (mx − mn)/mx, and h is in degrees in [0, 360).
void CIP_ImageProcess::RgbToHsv(double r, double g, double b, double full, double& h, double& s, double& v)
{
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    v = full > 0 ? mx / full : 0;
    s = mx > 0 ? (mx - mn) / mx : 0;
    h = 0;
    const double d = mx - mn;
    if (d <= 0)
        return;
    // Hue from the largest channel; red wins ties, then blue.
    if (r >= g && r >= b)
        h = 60.0 * (g - b) / d;
    else if (b >= g)
        h = 60.0 * (r - g) / d + 240.0;
    else
        h = 60.0 * (b - r) / d + 120.0;
    if (h < 0)
        h += 360.0;
}

// For h = 200, s = 1 and v = 1: hh = 3.33, sector 3, f = 0.33, so r = 0, g ≈ 0.67 and b = 1.
void CIP_ImageProcess::HsvToRgb(double h, double s, double v, double& r, double& g, double& b)
{
    if (s <= 0) {
        r = g = b = v;
        return;
    }
    h = std::fmod(h, 360.0);
    if (h < 0)
        h += 360.0;
    const double hh = h / 60.0;
    // Adding 360 to a tiny negative h can round to exactly 360, giving hh = 6; the % 6 folds that
    // case into sector 0.
    const int sector = static_cast<int>(hh) % 6;
    const double f = hh - std::floor(hh);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
}

// Sets every entry of m_levelBlock to the same values, built from the top level, the middle level
// (127 for 8 bits, 32767 for 16) and zero.
void CIP_ImageProcess::NeutralLevelBlock(int bits)
{
    const int full = bits == 16 ? 65536 : 256;
    const uint16_t top = static_cast<uint16_t>(full - 1), mid = static_cast<uint16_t>((full - 1) / 2);
    for (auto& b : m_levelBlock)
        b = IPLevelPairs{top, top, mid, mid, 0, 0};
}

void CIP_ImageProcess::RecordsFromLevelBlock(int bits)
{
    // m_recBits copies the block as it is. For 8-bit data, m_rec16 multiplies by 256 and maps 255
    // to 65535 so that white stays full scale; for example, 128 becomes 32768.
    auto wide = [bits](int v) { return bits == 16 ? v : (v == 255 ? 65535 : v * 256); };
    for (int k = 0; k < 4; ++k) {
        const IPLevelPairs& p = m_levelBlock[k];
        m_recBits[k] = IPLevelRecord{p.shadowIn, p.shadowOut, p.midIn, p.midOut, p.highIn, p.highOut};
        m_rec16[k] = IPLevelRecord{wide(p.shadowIn), wide(p.shadowOut), wide(p.midIn),
                                   wide(p.midOut), wide(p.highIn), wide(p.highOut)};
    }
}

int CIP_ImageProcess::BuildSaveApply(CIP_RawImg& image)
{
    // The 16-bit tables are built and saved first, so the saved set always has full 16-bit
    // resolution. The tables are then rebuilt at the image's depth and applied.
    BuildLevelTables(m_rec16, 16);
    SaveCurrentTables();
    BuildLevelTables(m_recBits, image.m_iBits);
    return ApplyCurrentTables(image);
}
