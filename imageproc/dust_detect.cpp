// Infrared dust removal, phase 3: defect detection. Reads the band pair and the parameter block,
// writes the defect mask (full - 1 clean, 0 defect) and the phase's results into g_IsdrParams.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imageproc/dust_internal.h"
#include "imageproc/filter_bands.h"

using isdr::Luminance;
using isdr::Sample;

int IsdrFirstWorkingLevel(int bits, int resolution)
{
    const int full = 1 << bits;
    int level = full * 600 / 1000 + 1;
    if (resolution > 3600)
        level = level * 800 / 1000 + 1;
    return level;
}

namespace {
// Equalisation table: entry i = (count of levels 0..i) x M / A, rising at most 5 % of full per entry.
std::vector<int> Equalisation(const std::vector<int64_t>& hist, int64_t area, int full, int M)
{
    std::vector<int> eq(hist.size());
    int64_t cum = 0, prev = 0;
    const int64_t step = int64_t(full) * 5 / 100;
    for (size_t i = 0; i < hist.size(); ++i) {
        cum += hist[i];
        const int64_t v = std::min(area ? cum * M / area : 0, prev + step);
        eq[i] = static_cast<int>(v);
        prev = v;
    }
    return eq;
}

// The level at which the histogram, counted down from the top, first exceeds a tenth of its pixels.
int TopTenth(const std::vector<int64_t>& hist, int64_t pixels)
{
    int64_t run = 0;
    for (int L = static_cast<int>(hist.size()) - 1; L >= 0; --L) {
        run += hist[L];
        if (run > pixels / 10)
            return L;
    }
    return 0;
}
}  // namespace

int IsdrDetect(const CIP_RawImg& ir, const CIP_RawImg& rgb, std::vector<uint16_t>& mask)
{
    if (ir.m_iChannels != 1 || !ir.m_pData)
        return IP_ISDR_NOT_ONE_CHANNEL;
    if (rgb.m_iChannels != 3 || !rgb.m_pData || rgb.m_iWidth != ir.m_iWidth || rgb.m_iHeight != ir.m_iHeight ||
        rgb.m_iBits != ir.m_iBits)
        return IP_ERR_FORMAT;
    IPIsdrParams& p = g_IsdrParams;
    const int W = ir.m_iWidth, H = ir.m_iHeight, bits = ir.m_iBits;
    const bool wide = bits == 16;
    const int full = 1 << bits;
    const int M = wide ? full - 256 : full - 1;
    mask.assign(static_cast<size_t>(W) * H, static_cast<uint16_t>(full - 1));
    p.spreadCount = 0;

    IPRect rc = p.processing;
    rc.left = std::max(rc.left, 0);
    rc.top = std::max(rc.top, 0);
    rc.right = std::min(rc.right, W - 1);
    rc.bottom = std::min(rc.bottom, H - 1);
    const int T = p.thresholdLevel;
    const double kValue = static_cast<double>(p.defectFactor) * 1000 - (p.dyeOpaque ? 50 : 0);
    const int64_t T0 = static_cast<int64_t>(kValue) * T / 1000 + (wide ? 256 : 0);
    // T0 is kept as the band's base threshold; the statistics' threshold level stays as it is, so
    // every band of a crop starts from the same level (carried over, T0 would shrink by the defect
    // factor from band to band and the result would depend on how many bands there are).
    p.baseThreshold = static_cast<int32_t>(T0);
    if (rc.right < rc.left || rc.bottom < rc.top)
        return 0;
    const int64_t area = int64_t(rc.right - rc.left + 1) * (rc.bottom - rc.top + 1);

    // a. Equalisation tables of the visible luminance and the infrared over the rectangle.
    std::vector<int64_t> lumHist(full, 0), irHist(full, 0);
    for (int y = rc.top; y <= rc.bottom; ++y) {
        const uint8_t* irRow = ir.Row(y);
        const uint8_t* rgbRow = rgb.Row(y);
        for (int x = rc.left; x <= rc.right; ++x) {
            ++irHist[Sample(irRow, x, wide)];
            ++lumHist[Luminance(rgbRow, x, wide)];
        }
    }
    const std::vector<int> eqV = Equalisation(lumHist, area, full, M);
    const std::vector<int> eqI = Equalisation(irHist, area, full, M);

    // b. The agreement flag of negatives that are not dye-opaque, over runs of 10 pixels.
    bool agreement = false;
    if (p.filmClass == 2 && !p.dyeOpaque) {
        int64_t runs = 0, disagree = 0;
        int inRun = 0, darkI = 0, darkV = 0;
        for (int y = rc.top; y <= rc.bottom; ++y) {
            const uint8_t* irRow = ir.Row(y);
            const uint8_t* rgbRow = rgb.Row(y);
            for (int x = rc.left; x <= rc.right; ++x) {
                darkI += eqI[Sample(irRow, x, wide)] < full / 2;
                darkV += eqV[Luminance(rgbRow, x, wide)] < full / 2;
                if (++inRun == 10) {
                    ++runs;
                    disagree += (darkI > 5) != (darkV > 5);
                    inRun = darkI = darkV = 0;
                }
            }
        }
        agreement = 4 * disagree < runs;
    }

    // c. Working levels.
    const int first = IsdrFirstWorkingLevel(bits, p.resolution);
    const int l25 = full * 250 / 1000, l10 = full * 100 / 1000, l05 = full * 5 / 1000 + 1;
    const int l3 = full * 30 / 1000, l20 = full * 200 / 1000, l35 = full * 350 / 1000;
    const int l5 = full * 5 / 100;

    // d. Edge fall-off towards the rectangle's edges.
    const int rw = rc.right - rc.left + 1, rh = rc.bottom - rc.top + 1;
    const int bw = static_cast<int>(int64_t(p.edgeBandH) * rw / 1000);
    const int bh = static_cast<int>(int64_t(p.edgeBandV) * rh / 1000);
    const int innerLeft = rc.left + bw, innerRight = rc.right - bw;
    const int innerTop = rc.top + bh, innerBottom = rc.bottom - bh;
    const int stripRight = rc.left + std::max(1, (innerRight - innerLeft + 1) / 5);  // exclusive
    const int cx0 = W / 3, cx1 = std::max(cx0 + 1, 2 * W / 3), cy0 = H / 3, cy1 = std::max(cy0 + 1, 2 * H / 3);
    int64_t e = 0, c = 0;
    if (!p.dyeOpaque) {
        int64_t sum = 0, n = 0;
        for (int y = rc.top; y <= rc.bottom; ++y)
            for (int x = rc.left; x < std::min(stripRight, rc.right + 1); ++x, ++n)
                sum += Sample(ir.Row(y), x, wide);
        e = n ? sum / n : 0;
        sum = n = 0;
        for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x, ++n)
                sum += Sample(ir.Row(y), x, wide);
        c = n ? sum / n : 0;
    } else {
        // Dye-opaque film: the levels where the strip's and the centre's own infrared histograms,
        // counted down from the top, exceed a tenth of their pixels.
        std::vector<int64_t> strip(full, 0), centre(full, 0);
        int64_t ns = 0, nc = 0;
        for (int y = rc.top; y <= rc.bottom; ++y)
            for (int x = rc.left; x < std::min(stripRight, rc.right + 1); ++x, ++ns)
                ++strip[Sample(ir.Row(y), x, wide)];
        for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x, ++nc)
                ++centre[Sample(ir.Row(y), x, wide)];
        e = TopTenth(strip, ns);
        c = TopTenth(centre, nc);
    }
    const int64_t fallBase = std::max<int64_t>(0, c - e);
    const int64_t Dh = fallBase + int64_t(1000 - p.edgeLevelH) * full / 1000;
    const int64_t Dv = fallBase + int64_t(1000 - p.edgeLevelV) * full / 1000;

    // e - i. The pixel loop over the rectangle moved in by margin + 1. Each pixel's verdict depends
    // on the planes alone, so blocks of rows are judged on the filter threads into one byte per pixel
    // (bit 0 defect, bit 1 spread, bits 2 and up the spread radius); the mask is then written in row
    // order, exactly as a single pass would, since later squares may overwrite earlier ones.
    const int g = p.margin;
    const bool opaque = p.dyeOpaque;
    const int u = wide ? 256 : 1;
    const int xFirst = rc.left + g + 1, xLast = rc.right - g - 1;
    const int yFirst = rc.top + g + 1, yLast = rc.bottom - g - 1;
    if (xFirst > xLast || yFirst > yLast)
        return 0;
    const int columns = xLast - xFirst + 1;
    auto judgeRow = [&](int y, uint8_t* verdict) {
        const uint8_t* irRow = ir.Row(y);
        const uint8_t* rgbRow = rgb.Row(y);
        int64_t fallV = 0;
        if (bh > 0 && y < innerTop)
            fallV = (innerTop - y) * Dv / bh;
        else if (bh > 0 && y > innerBottom)
            fallV = (y - innerBottom) * Dv / bh;
        for (int x = xFirst; x <= xLast; ++x) {
            verdict[x - xFirst] = 0;
            const int v = Sample(irRow, x, wide);
            int64_t fallH = 0;
            if (bw > 0 && x < innerLeft)
                fallH = (innerLeft - x) * Dh / bw;
            else if (bw > 0 && x > innerRight)
                fallH = (x - innerRight) * Dh / bw;
            const int64_t fall = std::max(fallV, fallH);
            const int64_t t = T0 - fall;
            const int ev = eqV[Luminance(rgbRow, x, wide)];
            const int ei = eqI[v];
            const int L = x > 0 ? eqV[Luminance(rgbRow, x - 1, wide)] : -1;
            const int R = x < W - 1 ? eqV[Luminance(rgbRow, x + 1, wide)] : -1;

            bool defect = false, reset = false, neighbour = false;
            int64_t depth = 0;
            if (agreement && t >= v && v > 0.97 * t && ev < l5 && ei < l5 && std::abs(ev - ei) < l5) {
                reset = true;
            } else if (!opaque) {
                if (v <= t) {
                    defect = true;
                    depth = t - v;
                } else if (ev > l20 &&
                           ((L >= 0 && L - ev > int64_t(ev) * 300 / 1000) || (R >= 0 && R - ev > int64_t(ev) * 300 / 1000)) &&
                           v < t * 108 / 100) {
                    defect = true;
                    neighbour = true;
                    depth = t - v;
                }
            } else if (v <= t) {
                const int64_t r = ev - ei + (wide ? 512 : 0);
                const int64_t gg = fall + l35;
                neighbour = (L >= 0 && L - ev > gg * 400 / 1000) || (R >= 0 && R - ev > gg * 400 / 1000);
                if ((r > gg * (ei / l10 + 1) * 100 / 1000 && (r > gg || neighbour)) ||
                    (ei < l05 && ev > l3 && r > l3) || (ei < u && ei + 2 * u < ev)) {
                    defect = true;
                    depth = r - l35;
                }
            }
            if (!defect && !reset)
                continue;
            int rho = 1;
            bool spread = reset;
            if (defect) {
                rho = std::clamp(g + (neighbour ? 0 : 1) - (std::abs(depth) <= l25 ? 1 : 0), 0, 10);
                spread = false;
                if (rho >= 1) {
                    int64_t tp = t * 800 / 1000 + 1;
                    if (p.resolution > 3600)
                        tp = tp * 800 / 1000 + 1;
                    spread = opaque ? ei < first : v < tp;
                }
            }
            verdict[x - xFirst] = static_cast<uint8_t>((defect ? 1 : 0) | (spread ? 2 : 0) | (rho << 2));
        }
    };
    constexpr int kBlockRows = 64;
    std::vector<uint8_t> verdicts(static_cast<size_t>(kBlockRows) * columns);
    int32_t count = 0;
    for (int block = yFirst; block <= yLast; block += kBlockRows) {
        if (g_bIsdrCancel)
            return IP_ISDR_CANCELLED;
        const int blockEnd = std::min(yLast + 1, block + kBlockRows);
        IPParallelRows(block, blockEnd, [&](int a, int b) {
            for (int y = a; y < b; ++y)
                judgeRow(y, verdicts.data() + static_cast<size_t>(y - block) * columns);
        });
        for (int y = block; y < blockEnd; ++y) {
            const uint8_t* verdict = verdicts.data() + static_cast<size_t>(y - block) * columns;
            for (int x = xFirst; x <= xLast; ++x) {
                const int code = verdict[x - xFirst];
                if (code == 0)
                    continue;
                const bool defect = code & 1;
                const int rho = code >> 2;
                const uint16_t value = defect ? 0 : static_cast<uint16_t>(full - 1);
                if (defect)
                    mask[static_cast<size_t>(y) * W + x] = 0;
                if (!(code & 2) || rho < 1)
                    continue;
                const int sy0 = y - (rho + 1) / 2, sy1 = y + rho / 2;
                const int sx0 = x - (rho + 1) / 2, sx1 = x + rho / 2;
                if (sy0 < 1 || sx0 < 1 || sy1 >= H - 1 || sx1 >= W - 1)
                    continue;
                for (int yy = sy0; yy <= sy1; ++yy)
                    for (int xx = sx0; xx <= sx1; ++xx) {
                        uint16_t& m = mask[static_cast<size_t>(yy) * W + xx];
                        count += m != 0;
                        m = value;
                    }
            }
        }
    }
    p.spreadCount = count;
    return 0;
}
