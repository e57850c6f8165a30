#include "imageproc/filter_noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "imageproc/filter_bands.h"
#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

namespace {
// Lanes 0..len-1 set when loaded from kLaneMask + 8 - len.
const uint16_t kLaneMask[16] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0};

struct RangeSet {
    int start[6];
    int end[6];
    int upper[6];
    int lower[6];
};
const RangeSet kWorking[3] = {
    {{0, 11, 29, 62, 116, 198}, {10, 28, 61, 115, 197, 255}, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}},
    {{0, 6, 41, 71, 103, 196}, {5, 40, 70, 102, 195, 255}, {1, 2, 3, 4, 5, 6}, {-1, -2, -3, -4, -5, -6}},
    {{0, 5, 17, 27, 60, 133}, {4, 16, 26, 59, 132, 255}, {2, 2, 3, 4, 8, 9}, {-2, -2, -3, -4, -8, -9}},
};
const int kRadius[6] = {3, 3, 3, 2, 2, 1};

// 1 / i for i up to 65535 + 256 (the largest |q - s| + 256), so the isolation weight multiplies
// instead of dividing once per window sample.
const double* Reciprocals()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(65536 + 257, 0.0);
        for (size_t i = 1; i < t.size(); ++i)
            t[i] = 1.0 / static_cast<double>(i);
        return t;
    }();
    return table.data();
}

// floor(2^32 / n) + 1 for n up to 256: (sum x entry) >> 32 is sum / n exactly for every sum of n
// samples of at most 16 bits (sum < 2^32 / n), without a division per sample.
const uint64_t* Quotients()
{
    static const std::vector<uint64_t> table = [] {
        std::vector<uint64_t> t(257, 0);
        for (uint64_t n = 1; n < t.size(); ++n)
            t[n] = (uint64_t(1) << 32) / n + 1;
        return t;
    }();
    return table.data();
}

// Tolerance of value v in range i (not yet rounded). The first and last ranges use l x their own
// tolerance. A middle range runs linearly from its start value to l x its own tolerance at its
// midpoint, and from there to its end value; the start value is the width-weighted mean of the
// previous range's and this range's tolerance (x l), the end value likewise with the next range.
double Tolerance(const int* tol, const int* start, const int* end, int i, int v, double l)
{
    const double own = l * tol[i];
    if (i == 0 || i == OrvikUniformColor::kRanges - 1)
        return own;
    const double wp = end[i - 1] - start[i - 1] + 1, wi = end[i] - start[i] + 1, wn = end[i + 1] - start[i + 1] + 1;
    const double atStart = l * (tol[i - 1] * wp + tol[i] * wi) / (wp + wi);
    const double atEnd = l * (tol[i] * wi + tol[i + 1] * wn) / (wi + wn);
    const double mid = (start[i] + end[i]) / 2.0;
    if (v < mid)
        return atStart + (own - atStart) * (v - start[i]) / (mid - start[i]);
    if (end[i] <= mid)
        return own;
    return own + (atEnd - own) * (v - mid) / (end[i] - mid);
}
}  // namespace

OrvikUniformColor::OrvikUniformColor()
{
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < kRanges; ++i) {
            m_channel[c].rangeStart[i] = kWorking[c].start[i];
            m_channel[c].rangeEnd[i] = kWorking[c].end[i];
            m_channel[c].upper[i] = kWorking[c].upper[i];
            m_channel[c].lower[i] = kWorking[c].lower[i];
            m_channel[c].radius[i] = kRadius[i];
        }
    }
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            m_fDistance[dy + 4][dx + 4] = std::sqrt(static_cast<double>(dy * dy + dx * dx));
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            m_fInverseDistance[dy + 4][dx + 4] = (dy || dx) ? 1.0 / m_fDistance[dy + 4][dx + 4] : 0.0;
    SetIntensity(100);
}

OrvikUniformColor::~OrvikUniformColor() = default;

void OrvikUniformColor::SetIntensity(int intensity)
{
    const int t = std::clamp(intensity, 1, 200);
    const double l = t / 100.0;
    for (auto& ch : m_channel) {
        for (int i = 0; i < kRanges; ++i) {
            for (int v = ch.rangeStart[i]; v <= ch.rangeEnd[i] && v < 256; ++v) {
                if (v < 0)
                    continue;
                int hi = static_cast<int>(Tolerance(ch.upper, ch.rangeStart, ch.rangeEnd, i, v, l) + 0.5);
                int lo = static_cast<int>(Tolerance(ch.lower, ch.rangeStart, ch.rangeEnd, i, v, l) - 0.5);
                if (hi == lo) {
                    ++hi;
                    --lo;
                }
                ch.toleranceHigh[v] = static_cast<int16_t>(hi);
                ch.toleranceLow[v] = static_cast<int16_t>(lo);
                ch.radiusOf[v] = static_cast<uint8_t>(ch.radius[i]);
            }
        }
    }
}

// 16-bit samples: the high byte selects the radius and the tolerances, and the tolerances, the
// isolation reach a and the 18-level closeness rule are scaled by 256, as are the |q - s| + 1 terms of
// the isolation weight (|q - s| + 256), so a 16-bit image decides like its 8-bit reduction.
template <typename T>
void OrvikUniformColor::FilterBandT(const T* band, int rows, int contextRows, int width, T* out) const
{
    constexpr int shift = sizeof(T) == 1 ? 0 : 8;
    constexpr int unit = 1 << shift;
    constexpr int maxValue = sizeof(T) == 1 ? 255 : 65535;
    const int64_t stride = static_cast<int64_t>(width) * 3;
    const int top = -std::min(contextRows, 5);  // the window reaches at most five context rows up
    const uint64_t* quotient = Quotients();
    auto at = [&](int y, int x, int c) -> int { return band[y * stride + x * 3 + c]; };
    // A planar 16-bit copy of the band and its context rows, each row padded by 8 samples, so that
    // one row of a window (at most 7 samples) is counted with one 8-lane load.
    const int planeRows = rows - top;
    const int pitch = width + 8;
    std::vector<uint16_t> planes(static_cast<size_t>(3) * planeRows * pitch, 0);
    for (int y = top; y < rows; ++y) {
        const T* src = band + y * stride;
        uint16_t* p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = planes.data() + (static_cast<size_t>(c) * planeRows + (y - top)) * pitch;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                p[c][x] = src[x * 3 + c];
    }
    for (int y = 0; y < rows; ++y) {
        const int above = y - 1 < top ? y : y - 1;   // neighbours are clamped at the edges
        const int below = y + 1 > rows - 1 ? y : y + 1;
        for (int x = 0; x < width; ++x) {
            const int left = x > 0 ? x - 1 : x;
            const int right = x < width - 1 ? x + 1 : x;
            for (int c = 0; c < 3; ++c) {
                const Channel& ch = m_channel[c];
                const int s = at(y, x, c);
                const int key = s >> shift;
                const int r = (ch.radiusOf[key] + 3) / 2;
                const int lo = std::max(0, s + ch.toleranceLow[key] * unit);
                const int hi = std::min(maxValue, s + ch.toleranceHigh[key] * unit);
                const int x0 = std::max(0, x - r), x1 = std::min(width - 1, x + r);
                const int y0 = std::max(top, y - r), y1 = std::min(rows - 1, y + r);
                const int area = (x1 - x0 + 1) * (y1 - y0 + 1);
                int n = 0;
                int64_t sum = 0;
                const uint16_t* plane = planes.data() + static_cast<size_t>(c) * planeRows * pitch + x0;
#if defined(__SSE2__) && defined(__x86_64__)
                {
                    // lo <= v <= hi as two saturating differences that are zero. The samples inside
                    // are summed as signed v - 32768 (pairs added by one multiply-add), so
                    // sum = that + 32768 x n.
                    const __m128i zero = _mm_setzero_si128();
                    const __m128i vlo = _mm_set1_epi16(static_cast<short>(lo));
                    const __m128i vhi = _mm_set1_epi16(static_cast<short>(hi));
                    const __m128i lanes =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneMask + 8 - (x1 - x0 + 1)));
                    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
                    const __m128i ones = _mm_set1_epi16(1);
                    __m128i acc = zero, counts = zero;
                    for (int wy = y0; wy <= y1; ++wy) {
                        const __m128i v = _mm_loadu_si128(
                            reinterpret_cast<const __m128i*>(plane + static_cast<size_t>(wy - top) * pitch));
                        const __m128i inside = _mm_and_si128(
                            _mm_and_si128(_mm_cmpeq_epi16(_mm_subs_epu16(vlo, v), zero),
                                          _mm_cmpeq_epi16(_mm_subs_epu16(v, vhi), zero)),
                            lanes);
                        counts = _mm_sub_epi16(counts, inside);  // inside lanes are -1
                        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_and_si128(_mm_xor_si128(v, bias), inside), ones));
                    }
                    // Four 32-bit partial sums (each at most 14 x 32768 in size) and eight counts of
                    // at most 7.
                    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
                    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
                    const __m128i countSums = _mm_sad_epu8(counts, zero);
                    n = static_cast<int>(_mm_cvtsi128_si64(countSums) +
                                         _mm_cvtsi128_si64(_mm_unpackhi_epi64(countSums, countSums)));
                    sum = static_cast<int64_t>(_mm_cvtsi128_si32(acc)) + int64_t(32768) * n;
                }
#else
                {
                    const unsigned span = static_cast<unsigned>(hi - lo);
                    for (int wy = y0; wy <= y1; ++wy) {
                        const uint16_t* p = plane + static_cast<size_t>(wy - top) * pitch;
                        for (int wx = 0; wx <= x1 - x0; ++wx) {
                            const int q = p[wx];
                            const int inside = static_cast<unsigned>(q - lo) <= span;
                            n += inside;
                            sum += q & -inside;
                        }
                    }
                }
#endif
                // n >= 1 (s itself lies in its window) and n <= 49 (a 7 x 7 window at most).
                int result = static_cast<int>((static_cast<uint64_t>(sum) * quotient[n]) >> 32);
                if (n < area / 3) {
                    // An isolated sample: weigh how close the window comes to it.
                    const int lo8 = std::max(0, key + ch.toleranceLow[key]);
                    const int hi8 = std::min(255, key + ch.toleranceHigh[key]);
                    const int m = std::max(key - lo8, hi8 - key);
                    const int a = ((3 * m) % 256) * unit;
                    // reach / distance per window place; the sum stops as soon as it reaches the
                    // bound, since every term is positive and only "below the bound" matters.
                    const double reach = a * 300.0 * std::sqrt(2.0 * r * r);
                    const double bound = 200.0 * area;
                    const double* reciprocal = Reciprocals();
                    double weight = 0;
                    for (int wy = y0; wy <= y1 && weight < bound; ++wy) {
                        const T* p = band + wy * stride + c;
                        const double* inverse = m_fInverseDistance[wy - y + 4] + 4 - x;
                        for (int wx = x0; wx <= x1; ++wx) {
                            const int d = std::abs(p[wx * 3] - s);
                            if (d <= a && (wy != y || wx != x))
                                weight += reach * inverse[wx] * reciprocal[d + unit];
                        }
                    }
                    if (weight < bound) {
                        const int close = 18 * unit;
                        auto e = [s](int pair) { return std::abs(pair / 2 - s); };
                        const int d1 = at(above, right, c) + at(below, left, c);
                        const int d2 = at(above, left, c) + at(below, right, c);
                        int total, count = 2;
                        if (e(d1) + close < e(d2))
                            total = d1;
                        else if (std::abs(e(d1) - e(d2)) <= close)
                            total = d1 + d2, count = 4;
                        else
                            total = d2;
                        for (const int pair : {at(above, x, c) + at(below, x, c), at(y, left, c) + at(y, right, c)}) {
                            const int running = std::abs(total / count - s);
                            if (e(pair) + close < running)
                                total = pair, count = 2;
                            else if (std::abs(e(pair) - running) <= close)
                                total += pair, count += 2;
                        }
                        result = total / count;
                    }
                }
                out[y * stride + x * 3 + c] = static_cast<T>(result);
            }
        }
    }
}

void OrvikUniformColor::FilterBand(const uint8_t* band, int rows, int contextRows, int width, int bits,
                                   uint8_t* out) const
{
    if (rows <= kCopyRows) {
        std::memcpy(out, band, static_cast<uint64_t>(rows) * width * 3 * (bits / 8));
        return;
    }
    if (bits == 16)
        FilterBandT(reinterpret_cast<const uint16_t*>(band), rows, contextRows, width, reinterpret_cast<uint16_t*>(out));
    else
        FilterBandT(band, rows, contextRows, width, out);
}

// The file goes through in chunks of whole 50-row bands: the chunk's input rows sit behind the six
// context rows (the last input rows of the previous chunk, moved to the front), and the bands of a
// chunk are shared out between the threads. Each band reads only unfiltered input, so the result
// does not depend on the chunk size or the thread count. Bands see the unfiltered rows above them as
// context; the first band of the image has none (its window starts at the top row instead of taking
// zero rows into its averages).
bool NoiseReduction(const char* input, const char* output, int intensity)
{
    IPFileShape shape;
    if (!IPCurrentShape(3, shape))
        return false;
    IPFilePtr in(IPOpenRegularFile(input, "rb"));
    if (!in)
        return false;
    IPOutputFile out;
    if (!out.Open(input, output))
        return false;
    OrvikUniformColor filter;
    filter.SetIntensity(intensity);

    const int B = OrvikUniformColor::kBandRows, C = OrvikUniformColor::kContextRows;
    const uint64_t rowBytes = shape.RowBytes();
    const int totalBands = (shape.height + B - 1) / B;
    IPWorkMemory memory(rowBytes * (static_cast<uint64_t>(C) + 2ull * B * totalBands));
    if (!memory.Data() || memory.Size() / rowBytes < static_cast<uint64_t>(C + 2 * B))
        return false;
    const int chunkBands =
        static_cast<int>(std::min<uint64_t>((memory.Size() / rowBytes - C) / (2 * B), static_cast<uint64_t>(totalBands)));
    uint8_t* inArea = memory.Data();
    uint8_t* outArea = inArea + rowBytes * (static_cast<uint64_t>(C) + static_cast<uint64_t>(chunkBands) * B);
    g_nProgress = 0;
    try {
        for (int firstBand = 0; firstBand < totalBands; firstBand += chunkBands) {
            const int bands = std::min(chunkBands, totalBands - firstBand);
            const int firstRow = firstBand * B;
            const int rows = std::min(shape.height - firstRow, bands * B);
            uint8_t* chunkRows = inArea + rowBytes * C;
            IPReadZeroFill(in.get(), chunkRows, rowBytes * static_cast<uint64_t>(rows));
            IPParallelRows(0, bands, [&](int a, int b) {
                for (int k = a; k < b; ++k) {
                    if (IP_AbortFlag)
                        return;
                    const int bandRows = std::min(B, rows - k * B);
                    const int context = firstRow + k * B == 0 ? 0 : C;
                    filter.FilterBand(chunkRows + rowBytes * static_cast<uint64_t>(k * B), bandRows, context,
                                      shape.width, shape.bits, outArea + rowBytes * static_cast<uint64_t>(k * B));
                }
            });
            for (int k = 0; k < bands; ++k) {
                if (IP_AbortFlag) {
                    out.Abandon();
                    return true;
                }
                const int bandRows = std::min(B, rows - k * B);
                if (!out.Write(outArea + rowBytes * static_cast<uint64_t>(k * B), rowBytes * bandRows))
                    return false;
                g_nProgress = static_cast<int32_t>(static_cast<int64_t>(firstRow + k * B + bandRows) * 100 / shape.height);
            }
            if (rows >= C)
                std::memmove(inArea, chunkRows + rowBytes * static_cast<uint64_t>(rows - C), rowBytes * C);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return out.Commit();
}
