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

// Everything the detection's steps share: the planes, the rectangle, the thresholds, the
// equalisation tables, the agreement flag, the working levels and the edge fall-off.
struct DetectContext {
    const CIP_RawImg& ir;
    const CIP_RawImg& rgb;
    const IPIsdrParams& params;
    int width = 0, height = 0, bits = 0;
    bool wide = false;
    int full = 0;
    int equalisedTop = 0;   // M: the top of the equalisation tables
    IPRect rect{};          // the processing rectangle inside the picture
    int64_t baseThreshold;  // T0
    std::vector<int> eqV, eqI;
    bool agreement = false;
    // Working levels in fractions of full.
    int first = 0, l25 = 0, l10 = 0, l05 = 0, l3 = 0, l20 = 0, l35 = 0, l5 = 0;
    // Edge bands (bw, bh), the inner rectangle and the fall-off depths (Dh, Dv).
    int bandH = 0, bandV = 0;
    int innerLeft = 0, innerRight = 0, innerTop = 0, innerBottom = 0;
    int64_t fallH = 0, fallV = 0;
    // The pixel loop's range: the rectangle moved in by margin + 1.
    int xFirst = 0, xLast = 0, yFirst = 0, yLast = 0;

    DetectContext(const CIP_RawImg& irPlane, const CIP_RawImg& rgbPlane, const IPIsdrParams& p)
        : ir(irPlane), rgb(rgbPlane), params(p), baseThreshold(0)
    {
    }
};

// a. Equalisation tables of the visible luminance and the infrared over the rectangle.
void EqualisationTables(DetectContext& d)
{
    const IPRect& rc = d.rect;
    const int64_t area = int64_t(rc.right - rc.left + 1) * (rc.bottom - rc.top + 1);
    std::vector<int64_t> lumHist(d.full, 0), irHist(d.full, 0);
    for (int y = rc.top; y <= rc.bottom; ++y) {
        const uint8_t* irRow = d.ir.Row(y);
        const uint8_t* rgbRow = d.rgb.Row(y);
        for (int x = rc.left; x <= rc.right; ++x) {
            ++irHist[Sample(irRow, x, d.wide)];
            ++lumHist[Luminance(rgbRow, x, d.wide)];
        }
    }
    d.eqV = Equalisation(lumHist, area, d.full, d.equalisedTop);
    d.eqI = Equalisation(irHist, area, d.full, d.equalisedTop);
}

// b. The agreement flag of negatives that are not dye-opaque, over runs of 10 pixels.
bool AgreementFlag(const DetectContext& d)
{
    if (d.params.filmClass != 2 || d.params.dyeOpaque)
        return false;
    const IPRect& rc = d.rect;
    int64_t runs = 0, disagree = 0;
    int inRun = 0, darkI = 0, darkV = 0;
    for (int y = rc.top; y <= rc.bottom; ++y) {
        const uint8_t* irRow = d.ir.Row(y);
        const uint8_t* rgbRow = d.rgb.Row(y);
        for (int x = rc.left; x <= rc.right; ++x) {
            darkI += d.eqI[Sample(irRow, x, d.wide)] < d.full / 2;
            darkV += d.eqV[Luminance(rgbRow, x, d.wide)] < d.full / 2;
            if (++inRun == 10) {
                ++runs;
                disagree += (darkI > 5) != (darkV > 5);
                inRun = darkI = darkV = 0;
            }
        }
    }
    return 4 * disagree < runs;
}

// c. Working levels.
void WorkingLevels(DetectContext& d)
{
    const int full = d.full;
    d.first = IsdrFirstWorkingLevel(d.bits, d.params.resolution);
    d.l25 = full * 250 / 1000;
    d.l10 = full * 100 / 1000;
    d.l05 = full * 5 / 1000 + 1;
    d.l3 = full * 30 / 1000;
    d.l20 = full * 200 / 1000;
    d.l35 = full * 350 / 1000;
    d.l5 = full * 5 / 100;
}

// d. Edge fall-off towards the rectangle's edges: the infrared of a strip at the left edge (e)
// against the centre's (c).
void EdgeFallOff(DetectContext& d)
{
    const IPIsdrParams& p = d.params;
    const IPRect& rc = d.rect;
    const int W = d.width, H = d.height;
    const bool wide = d.wide;
    const int rw = rc.right - rc.left + 1, rh = rc.bottom - rc.top + 1;
    d.bandH = static_cast<int>(int64_t(p.edgeBandH) * rw / 1000);
    d.bandV = static_cast<int>(int64_t(p.edgeBandV) * rh / 1000);
    d.innerLeft = rc.left + d.bandH;
    d.innerRight = rc.right - d.bandH;
    d.innerTop = rc.top + d.bandV;
    d.innerBottom = rc.bottom - d.bandV;
    const int stripRight = rc.left + std::max(1, (d.innerRight - d.innerLeft + 1) / 5);  // exclusive
    const int cx0 = W / 3, cx1 = std::max(cx0 + 1, 2 * W / 3), cy0 = H / 3, cy1 = std::max(cy0 + 1, 2 * H / 3);
    int64_t e = 0, c = 0;
    if (!p.dyeOpaque) {
        int64_t sum = 0, n = 0;
        for (int y = rc.top; y <= rc.bottom; ++y)
            for (int x = rc.left; x < std::min(stripRight, rc.right + 1); ++x, ++n)
                sum += Sample(d.ir.Row(y), x, wide);
        e = n ? sum / n : 0;
        sum = n = 0;
        for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x, ++n)
                sum += Sample(d.ir.Row(y), x, wide);
        c = n ? sum / n : 0;
    } else {
        // Dye-opaque film: the levels where the strip's and the centre's own infrared histograms,
        // counted down from the top, exceed a tenth of their pixels.
        std::vector<int64_t> strip(d.full, 0), centre(d.full, 0);
        int64_t ns = 0, nc = 0;
        for (int y = rc.top; y <= rc.bottom; ++y)
            for (int x = rc.left; x < std::min(stripRight, rc.right + 1); ++x, ++ns)
                ++strip[Sample(d.ir.Row(y), x, wide)];
        for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x, ++nc)
                ++centre[Sample(d.ir.Row(y), x, wide)];
        e = TopTenth(strip, ns);
        c = TopTenth(centre, nc);
    }
    const int64_t fallBase = std::max<int64_t>(0, c - e);
    d.fallH = fallBase + int64_t(1000 - p.edgeLevelH) * d.full / 1000;
    d.fallV = fallBase + int64_t(1000 - p.edgeLevelV) * d.full / 1000;
}

// e - h. One pixel's verdict, one byte: bit 0 defect, bit 1 spread, bits 2 and up the spread radius
// (0: nothing to do). `fallV` is the row's vertical fall-off.
uint8_t JudgePixel(const DetectContext& d, const uint8_t* irRow, const uint8_t* rgbRow, int x, int64_t fallV)
{
    const IPIsdrParams& p = d.params;
    const bool wide = d.wide, opaque = p.dyeOpaque;
    const int W = d.width, g = p.margin, u = wide ? 256 : 1;
    const int v = Sample(irRow, x, wide);
    int64_t fallH = 0;
    if (d.bandH > 0 && x < d.innerLeft)
        fallH = (d.innerLeft - x) * d.fallH / d.bandH;
    else if (d.bandH > 0 && x > d.innerRight)
        fallH = (x - d.innerRight) * d.fallH / d.bandH;
    const int64_t fall = std::max(fallV, fallH);
    const int64_t t = d.baseThreshold - fall;
    const int ev = d.eqV[Luminance(rgbRow, x, wide)];
    const int ei = d.eqI[v];
    const int L = x > 0 ? d.eqV[Luminance(rgbRow, x - 1, wide)] : -1;
    const int R = x < W - 1 ? d.eqV[Luminance(rgbRow, x + 1, wide)] : -1;

    bool defect = false, reset = false, neighbour = false;
    int64_t depth = 0;
    if (d.agreement && t >= v && v > 0.97 * t && ev < d.l5 && ei < d.l5 && std::abs(ev - ei) < d.l5) {
        reset = true;
    } else if (!opaque) {
        if (v <= t) {
            defect = true;
            depth = t - v;
        } else if (ev > d.l20 &&
                   ((L >= 0 && L - ev > int64_t(ev) * 300 / 1000) || (R >= 0 && R - ev > int64_t(ev) * 300 / 1000)) &&
                   v < t * 108 / 100) {
            defect = true;
            neighbour = true;
            depth = t - v;
        }
    } else if (v <= t) {
        const int64_t r = ev - ei + (wide ? 512 : 0);
        const int64_t gg = fall + d.l35;
        neighbour = (L >= 0 && L - ev > gg * 400 / 1000) || (R >= 0 && R - ev > gg * 400 / 1000);
        if ((r > gg * (ei / d.l10 + 1) * 100 / 1000 && (r > gg || neighbour)) ||
            (ei < d.l05 && ev > d.l3 && r > d.l3) || (ei < u && ei + 2 * u < ev)) {
            defect = true;
            depth = r - d.l35;
        }
    }
    if (!defect && !reset)
        return 0;
    int rho = 1;
    bool spread = reset;
    if (defect) {
        rho = std::clamp(g + (neighbour ? 0 : 1) - (std::abs(depth) <= d.l25 ? 1 : 0), 0, 10);
        spread = false;
        if (rho >= 1) {
            int64_t tp = t * 800 / 1000 + 1;
            if (p.resolution > 3600)
                tp = tp * 800 / 1000 + 1;
            spread = opaque ? ei < d.first : v < tp;
        }
    }
    return static_cast<uint8_t>((defect ? 1 : 0) | (spread ? 2 : 0) | (rho << 2));
}

// The verdicts of one row of the pixel loop, from xFirst on.
void JudgeRow(const DetectContext& d, int y, uint8_t* verdict)
{
    const uint8_t* irRow = d.ir.Row(y);
    const uint8_t* rgbRow = d.rgb.Row(y);
    int64_t fallV = 0;
    if (d.bandV > 0 && y < d.innerTop)
        fallV = (d.innerTop - y) * d.fallV / d.bandV;
    else if (d.bandV > 0 && y > d.innerBottom)
        fallV = (y - d.innerBottom) * d.fallV / d.bandV;
    for (int x = d.xFirst; x <= d.xLast; ++x)
        verdict[x - d.xFirst] = JudgePixel(d, irRow, rgbRow, x, fallV);
}

// i. Writes one row's verdicts into the mask: a defect pixel 0, and a spread square of side rho
// around it set to the pixel's value (0 for a defect, full - 1 for a reset). Returns how many of the
// squares' pixels it found non-zero before writing them.
int32_t WriteRowVerdicts(const DetectContext& d, int y, const uint8_t* verdict, std::vector<uint16_t>& mask)
{
    const int W = d.width, H = d.height;
    int32_t count = 0;
    for (int x = d.xFirst; x <= d.xLast; ++x) {
        const int code = verdict[x - d.xFirst];
        if (code == 0)
            continue;
        const bool defect = code & 1;
        const int rho = code >> 2;
        const uint16_t value = defect ? 0 : static_cast<uint16_t>(d.full - 1);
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
    return count;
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
    DetectContext d(ir, rgb, p);
    d.width = ir.m_iWidth;
    d.height = ir.m_iHeight;
    d.bits = ir.m_iBits;
    d.wide = d.bits == 16;
    d.full = 1 << d.bits;
    d.equalisedTop = d.wide ? d.full - 256 : d.full - 1;
    mask.assign(static_cast<size_t>(d.width) * d.height, static_cast<uint16_t>(d.full - 1));
    p.spreadCount = 0;

    IPRect& rc = d.rect;
    rc = p.processing;
    rc.left = std::max(rc.left, 0);
    rc.top = std::max(rc.top, 0);
    rc.right = std::min(rc.right, d.width - 1);
    rc.bottom = std::min(rc.bottom, d.height - 1);
    const double kValue = static_cast<double>(p.defectFactor) * 1000 - (p.dyeOpaque ? 50 : 0);
    d.baseThreshold = static_cast<int64_t>(kValue) * p.thresholdLevel / 1000 + (d.wide ? 256 : 0);
    // T0 is kept as the band's base threshold; the statistics' threshold level stays as it is, so
    // every band of a crop starts from the same level (carried over, T0 would shrink by the defect
    // factor from band to band and the result would depend on how many bands there are).
    p.baseThreshold = static_cast<int32_t>(d.baseThreshold);
    if (rc.right < rc.left || rc.bottom < rc.top)
        return 0;

    EqualisationTables(d);
    d.agreement = AgreementFlag(d);
    WorkingLevels(d);
    EdgeFallOff(d);

    // e - i. The pixel loop over the rectangle moved in by margin + 1. Each pixel's verdict depends
    // on the planes alone, so blocks of rows are judged on the filter threads, and the mask is then
    // written in row order, exactly as a single pass would, since later squares may overwrite
    // earlier ones.
    d.xFirst = rc.left + p.margin + 1;
    d.xLast = rc.right - p.margin - 1;
    d.yFirst = rc.top + p.margin + 1;
    d.yLast = rc.bottom - p.margin - 1;
    if (d.xFirst > d.xLast || d.yFirst > d.yLast)
        return 0;
    const int columns = d.xLast - d.xFirst + 1;
    constexpr int kBlockRows = 64;
    std::vector<uint8_t> verdicts(static_cast<size_t>(kBlockRows) * columns);
    int32_t count = 0;
    for (int block = d.yFirst; block <= d.yLast; block += kBlockRows) {
        if (g_bIsdrCancel)
            return IP_ISDR_CANCELLED;
        const int blockEnd = std::min(d.yLast + 1, block + kBlockRows);
        IPParallelRows(block, blockEnd, [&](int a, int b) {
            for (int y = a; y < b; ++y)
                JudgeRow(d, y, verdicts.data() + static_cast<size_t>(y - block) * columns);
        });
        for (int y = block; y < blockEnd; ++y)
            count += WriteRowVerdicts(d, y, verdicts.data() + static_cast<size_t>(y - block) * columns, mask);
    }
    p.spreadCount = count;
    return 0;
}
