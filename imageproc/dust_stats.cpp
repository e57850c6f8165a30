// Infrared dust removal, phases 1 and 2: the usable infrared area and the infrared statistics
// (threshold level, dye-opaque film, margin). Reads the band pair, writes only g_IsdrParams.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imageproc/dust_internal.h"

IPIsdrParams g_IsdrParams;
std::atomic<int32_t> g_nIsdrFilmClass{2};
std::atomic<bool> g_bIsdrCancel{false};
std::atomic<bool> g_bIsdrDebugDump{false};

void IsdrResetState()
{
    g_IsdrParams = IPIsdrParams{};
    g_nIsdrFilmClass = 2;
    g_bIsdrCancel = false;
    g_bIsdrDebugDump = false;
}

void IsdrSetRunInputs(int filmClass, int resolution)
{
    IPIsdrParams& p = g_IsdrParams;
    const IPIsdrParams fixed;
    p.filmClass = filmClass;
    p.resolution = resolution;
    p.insetLeft = fixed.insetLeft;
    p.insetTop = fixed.insetTop;
    p.insetRight = fixed.insetRight;
    p.insetBottom = fixed.insetBottom;
    p.areaLeft = fixed.areaLeft;
    p.areaTop = fixed.areaTop;
    p.areaRight = fixed.areaRight;
    p.areaBottom = fixed.areaBottom;
    p.defectFactor = fixed.defectFactor;
    p.areaThreshold = fixed.areaThreshold;
    p.baseMarginNormal = fixed.baseMarginNormal;
    p.baseMarginOpaque = fixed.baseMarginOpaque;
    p.edgeBandH = fixed.edgeBandH;
    p.edgeBandV = fixed.edgeBandV;
    p.edgeLevelH = fixed.edgeLevelH;
    p.edgeLevelV = fixed.edgeLevelV;
    p.sparseShare = fixed.sparseShare;
}

int IsdrMargin(int resolution, bool dyeOpaque, float defectFactor, int baseNormal, int baseOpaque)
{
    const int base = (dyeOpaque ? baseOpaque : baseNormal) + (defectFactor > 1.0f ? 1 : 0);
    if (resolution < 321 || (dyeOpaque && resolution < 1201))
        return 0;
    if (resolution < 1201)
        return std::max(base, 1);
    int r = resolution;
    if (!dyeOpaque && r < 2000)
        r += 600;
    return base + r / 1200 - 1;
}

namespace isdr {

RowPass MemoryPass(const CIP_RawImg& ir, const CIP_RawImg* rgb)
{
    return [&ir, rgb](int first, int last, bool needRgb, const RowVisitor& visit) {
        for (int y = first; y < last; ++y)
            visit(y, ir.Row(y), needRgb && rgb ? rgb->Row(y) : nullptr);
        return true;
    };
}

void FindArea(const RowPass& pass, int width, int height, int bits, float areaThreshold, IPRect& area)
{
    const int64_t full = int64_t(1) << bits;
    const int64_t lo = static_cast<int64_t>(full * static_cast<double>(areaThreshold)) / 100;
    const int64_t hi = full - static_cast<int64_t>(full * static_cast<double>(areaThreshold)) / 200;
    const bool wide = bits == 16;
    // The central tenth of the columns (for row means) and of the rows (for column means).
    const int c0 = width * 45 / 100, c1 = std::max(c0 + 1, width * 55 / 100);
    const int r0 = height * 45 / 100, r1 = std::max(r0 + 1, height * 55 / 100);
    std::vector<int64_t> rowSum(height, 0), colSum(width, 0);
    pass(0, height, false, [&](int y, const uint8_t* ir, const uint8_t*) {
        int64_t s = 0;
        for (int x = c0; x < c1; ++x)
            s += Sample(ir, x, wide);
        rowSum[y] = s;
        if (y >= r0 && y < r1)
            for (int x = 0; x < width; ++x)
                colSum[x] += Sample(ir, x, wide);
    });
    const int64_t rowCount = c1 - c0, colCount = r1 - r0;
    // Means compared as sums, so no rounding decides an edge.
    auto rowOutside = [&](int y) { return rowSum[y] < lo * rowCount || rowSum[y] > hi * rowCount; };
    auto colInside = [&](int x) { return colSum[x] > lo * colCount && colSum[x] < hi * colCount; };

    int top = 0;
    for (int y = height * 20 / 100; y >= 0; --y)
        if (rowOutside(y)) {
            top = y;
            break;
        }
    int bottom = height - 1;
    for (int y = height * 80 / 100; y < height; ++y)
        if (rowOutside(y)) {
            bottom = y;
            break;
        }
    int firstInside = -1, lastInside = -1;
    for (int x = 0; x < width && firstInside < 0; ++x)
        if (colInside(x))
            firstInside = x;
    for (int x = width - 1; x >= 0 && lastInside < 0; --x)
        if (colInside(x))
            lastInside = x;
    if (firstInside < 0) {
        area = IPRect{0, 0, -1, -1};  // no usable infrared column
        return;
    }
    int left = std::max(0, firstInside - 1);
    int right = std::min(width - 1, lastInside + 1);
    // Each edge not at the image border moves one pixel inwards.
    if (left > 0)
        ++left;
    if (right < width - 1)
        --right;
    if (top > 0)
        ++top;
    if (bottom < height - 1)
        --bottom;
    const IPIsdrParams& p = g_IsdrParams;
    // The search rectangle (percent) bounds the area; then the insets are taken off.
    left = std::max(left, static_cast<int>(width * static_cast<double>(p.areaLeft) / 100));
    top = std::max(top, static_cast<int>(height * static_cast<double>(p.areaTop) / 100));
    right = std::min(right, static_cast<int>(width * static_cast<double>(p.areaRight) / 100) - 1);
    bottom = std::min(bottom, static_cast<int>(height * static_cast<double>(p.areaBottom) / 100) - 1);
    area = IPRect{left + p.insetLeft, top + p.insetTop, right - p.insetRight, bottom - p.insetBottom};
}

namespace {
struct Ends {
    int high = 0, low = 0, peak = 0;
};

// Walks the 256 levels from the top: peak, high end (moved once to a sharp rise), low end.
Ends FindEnds(const int64_t* h, int64_t sparse, int64_t j)
{
    Ends e;
    int64_t largest = -1, total = 0;
    int high = -1, low = -1;
    bool moved = false;
    for (int L = 255; L >= 1; --L) {
        const int64_t c = h[L];
        if (c > largest) {
            largest = c;
            e.peak = L;
        }
        if (low < 0 && high >= 0 && total > 900 * j && c < sparse)
            low = L;
        total += c;
        if (high < 0) {
            if (c > sparse)
                high = L;
        } else if (!moved && L < 255 && c > 3 * h[L + 1] && total < 500 * j) {
            high = L;
            moved = true;
        }
    }
    e.high = std::max(high, 0);
    e.low = (low < 0 || low > e.high) ? 0 : low;
    return e;
}
}  // namespace

namespace {
// The level just below the bright infrared peak where the histogram falls into a valley (walking
// down from the high end); `a` is the mean count per level of the infrared range.
int InfraredValley(const int64_t* irH, const Ends& ir, int64_t a, int64_t j)
{
    int valley = ir.high;
    bool started = false, passed = false;
    int64_t largest = 0, smallest = 0, counted = 0;
    for (int L = ir.high; L >= 0; --L) {
        const int64_t c = irH[L];
        counted += c;
        largest = std::max(largest, c);
        valley = L;
        if (passed) {
            if (c <= a * 50 / 1000 || 4 * c > 5 * smallest)
                break;
            smallest = std::min(smallest, c);
        } else if (!started) {
            started = c > a / 2;
        } else if (c < 2 * a && 100 * c < 99 * largest && counted > 500 * j) {
            passed = true;
            smallest = c;
        }
        if (L <= ir.low)
            break;
    }
    return valley;
}

// The visible split level: from the dark end on positives (film class 1), the bright end on
// negatives, where a share of the pixels is passed or the histogram thins out. `Z` gets the pixels
// counted up to it.
int VisibleSplit(const int64_t* visH, const Ends& vis, int filmClass, int64_t j, int64_t& Z)
{
    int visSplit = (vis.low + vis.high) / 2;
    Z = 0;
    const int64_t c = (filmClass == 1 ? 430 : 570) * j;
    const int step = filmClass == 1 ? 1 : -1;
    int64_t largest = 0, prev = 0;
    bool seenBig = false, found = false;
    for (int L = filmClass == 1 ? 0 : 255; filmClass == 1 ? L < vis.high : L > vis.low; L += step) {
        const int64_t n = visH[L];
        Z += n;
        largest = std::max(largest, n);
        const int64_t larger = std::max(n, prev);
        if (Z > c) {
            Z = c;
            visSplit = L;
            found = true;
        } else if (seenBig && larger < 2 * j && largest >= 8 * larger) {
            visSplit = L;
            found = true;
        }
        if (found)
            break;
        seenBig = seenBig || n > j;
        prev = n;
    }
    return visSplit;
}

// The infrared split level: the level, from the same end, that holds a share of Z pixels.
int InfraredSplit(const int64_t* irH, const Ends& ir, int filmClass, int64_t Z)
{
    const int64_t need = (filmClass == 1 ? 720 : 1350) * Z / 1000;
    int64_t run = 0;
    for (int i = 0; i < 256; ++i) {
        const int L = filmClass == 1 ? i : 255 - i;
        run += irH[L];
        if (run > need)
            return L;
    }
    return (ir.low + ir.high) / 2;
}

// The count of disagreements N weighed by how the visible and infrared ranges compare (q) and how
// wide the infrared range is (r); few weighed disagreements mean dye-opaque film.
int64_t WeighedDisagreements(int64_t N, const Ends& vis, const Ends& ir, int filmClass)
{
    const int64_t full = 256;  // the levels of the statistics
    const int64_t q = std::abs((vis.high - vis.low) - (ir.high - ir.low)) * 1000 / full;
    if (filmClass == 1 && q < 100)
        N = (1000 - (1000 - q) / 7) * N / 1000;
    if (filmClass == 2 && q < 85)
        N = (1000 - (1000 - q) / 12) * N / 1000;
    const int64_t r = (ir.high - ir.low) * 1000 / full;
    if (r > 400)
        N = (1000 - r / 4) * N / 1000;
    if (r < 165)
        N = static_cast<int64_t>(((400 - r) * 1.05 + 1000) * N / 1000);
    if (filmClass == 2 && r > 165)
        N = static_cast<int64_t>(N * 0.95);
    return N;
}
}  // namespace

void Statistics(const RowPass& pass, int bits, const IPRect& rect)
{
    IPIsdrParams& p = g_IsdrParams;
    const bool wide = bits == 16;
    const int shift = wide ? 8 : 0;
    const int unit = 1 << shift;
    const int64_t A = rect.right < rect.left || rect.bottom < rect.top
                          ? 0
                          : int64_t(rect.right - rect.left + 1) * (rect.bottom - rect.top + 1);
    const int64_t j = A / 1000;
    // One pass: the joint histogram of the infrared and the visible level of every pixel. Both
    // histograms are its sums, and the counts below the valley and of disagreeing splits, which
    // depend on levels chosen from the histograms, are sums over its cells.
    std::vector<int64_t> joint(size_t(256) * 256, 0);
    if (A > 0)
        pass(rect.top, rect.bottom + 1, true, [&](int, const uint8_t* ir, const uint8_t* rgb) {
            for (int x = rect.left; x <= rect.right; ++x)
                ++joint[size_t(Sample(ir, x, wide) >> shift) * 256 + size_t(Luminance(rgb, x, wide) >> shift)];
        });
    int64_t irH[256] = {0}, visH[256] = {0};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            irH[a] += joint[size_t(a) * 256 + b];
            visH[b] += joint[size_t(a) * 256 + b];
        }
    const int64_t sparse = static_cast<int64_t>(static_cast<double>(p.sparseShare) * A / 100);
    const Ends ir = FindEnds(irH, sparse, j);
    const Ends vis = FindEnds(visH, sparse, j);

    // Valley below the bright infrared peak.
    const int64_t w = std::max<int64_t>(ir.high - ir.low + 1, 256 * 20 / 100);
    const int64_t a = A / w;
    const int valley = InfraredValley(irH, ir, a, j);

    // Split levels.
    const int filmClass = p.filmClass == 1 ? 1 : 2;
    int64_t Z = 0;
    const int visSplit = VisibleSplit(visH, vis, filmClass, j, Z);
    const int irSplit = InfraredSplit(irH, ir, filmClass, Z);

    // Pixels below the valley, and disagreements between the visible and infrared splits (a sample
    // v is below level L x unit exactly when its level v >> shift is below L).
    int64_t below = 0, N = 0;
    for (int L = 0; L < 256; ++L) {
        if (L < valley)
            below += irH[L];
        for (int b = 0; b < 256; ++b)
            if ((b < visSplit) != (L < irSplit))
                N += joint[size_t(L) * 256 + b];
    }
    p.dyeOpaque = WeighedDisagreements(N, vis, ir, filmClass) < 260 * j;

    // The threshold sits just below the valley, unless more than a fifth of the rectangle lies below
    // it: then the valley is inside the picture's own infrared range, and taking it would mark that
    // fifth as dust, so the first level holding more than the mean count per level is taken instead.
    int T = valley - 1;
    if (below > 200 * j) {
        T = 0;
        for (int L = 0; L < 256; ++L)
            if (irH[L] > a) {
                T = L;
                break;
            }
    }
    p.thresholdLevel = T * unit - unit;
    p.visibleHigh = vis.high * unit;
    p.visibleLow = vis.low * unit;
    p.irHigh = ir.high * unit;
    p.irLow = ir.low * unit;
    p.irPeak = ir.peak * unit;
    p.margin = IsdrMargin(p.resolution, p.dyeOpaque, p.defectFactor, p.baseMarginNormal, p.baseMarginOpaque);
}

}  // namespace isdr

int IsdrFindInfraredArea(const CIP_RawImg& ir, float areaThreshold, IPRect& area)
{
    if (ir.m_iChannels != 1 || !ir.m_pData)
        return IP_ISDR_NOT_ONE_CHANNEL;
    isdr::FindArea(isdr::MemoryPass(ir, nullptr), ir.m_iWidth, ir.m_iHeight, ir.m_iBits, areaThreshold, area);
    return 0;
}

int IsdrStatistics(const CIP_RawImg& ir, const CIP_RawImg& rgb, const IPRect& rect)
{
    if (ir.m_iChannels != 1 || !ir.m_pData)
        return IP_ISDR_NOT_ONE_CHANNEL;
    if (rgb.m_iChannels != 3 || !rgb.m_pData || rgb.m_iWidth != ir.m_iWidth || rgb.m_iHeight != ir.m_iHeight ||
        rgb.m_iBits != ir.m_iBits)
        return IP_ERR_FORMAT;
    IPRect r = rect;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, ir.m_iWidth - 1);
    r.bottom = std::min(r.bottom, ir.m_iHeight - 1);
    isdr::Statistics(isdr::MemoryPass(ir, &rgb), ir.m_iBits, r);
    return 0;
}
