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
#include "imageproc/ip_cpu.h"
#if QUORIN_X86_AVX2
#include <immintrin.h>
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

namespace {
// One window count of the noise filter for one sample: the samples of the window that lie within
// the sample's tolerance, their number and their sum.
struct WindowCount {
    int n = 0;
    int64_t sum = 0;
};

// Counts the window rows y0..y1, columns x0..x0 + cols - 1 (cols <= 7) of one padded plane.
WindowCount CountWindow(const uint16_t* plane, size_t pitch, int y0, int y1, int cols, int lo, int hi)
{
    WindowCount w;
#if defined(__SSE2__) && defined(__x86_64__)
    // lo <= v <= hi as two saturating differences that are zero. The samples inside are summed as
    // signed v - 32768 (pairs added by one multiply-add), so sum = that + 32768 x n.
    const __m128i zero = _mm_setzero_si128();
    const __m128i vlo = _mm_set1_epi16(static_cast<short>(lo));
    const __m128i vhi = _mm_set1_epi16(static_cast<short>(hi));
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLaneMask + 8 - cols));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = zero, counts = zero;
    for (int wy = y0; wy <= y1; ++wy) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + static_cast<size_t>(wy) * pitch));
        const __m128i inside = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi16(_mm_subs_epu16(vlo, v), zero), _mm_cmpeq_epi16(_mm_subs_epu16(v, vhi), zero)),
            lanes);
        counts = _mm_sub_epi16(counts, inside);  // inside lanes are -1
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_and_si128(_mm_xor_si128(v, bias), inside), ones));
    }
    // Four 32-bit partial sums (each at most 14 x 32768 in size) and eight counts of at most 7.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128i countSums = _mm_sad_epu8(counts, zero);
    w.n = static_cast<int>(_mm_cvtsi128_si64(countSums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(countSums, countSums)));
    w.sum = static_cast<int64_t>(_mm_cvtsi128_si32(acc)) + int64_t(32768) * w.n;
#else
    const unsigned span = static_cast<unsigned>(hi - lo);
    for (int wy = y0; wy <= y1; ++wy) {
        const uint16_t* p = plane + static_cast<size_t>(wy) * pitch;
        for (int wx = 0; wx < cols; ++wx) {
            const int q = p[wx];
            const int inside = static_cast<unsigned>(q - lo) <= span;
            w.n += inside;
            w.sum += q & -inside;
        }
    }
#endif
    return w;
}

#if QUORIN_X86_AVX2
// What the sixteen-sample path needs of a channel's tables, per high byte (key): bits 0-13 the
// lower tolerance as a distance (-toleranceLow x unit), bits 14-15 the window radius r (1 to 3),
// bits 16-31 the upper tolerance (toleranceHigh x unit). Empty when the tables do not fit that
// (then every sample takes the one-sample path).
using LaneTable = std::vector<uint32_t>;

LaneTable MakeLaneTable(const OrvikUniformColor::Channel& ch, int unit)
{
    LaneTable t(256);
    for (int v = 0; v < 256; ++v) {
        const int down = -ch.toleranceLow[v] * unit, up = ch.toleranceHigh[v] * unit;
        const int r = (ch.radiusOf[v] + 3) / 2;
        // A row of seven samples inside the tolerance, summed as v - lo, must stay below 2^16.
        if (down < 0 || up < 0 || down > 0x3FFF || up > 0x3FFF || r > 3 || 7 * (down + up) > 65535)
            return {};
        t[v] = static_cast<uint32_t>(down) | static_cast<uint32_t>(r) << 14 | static_cast<uint32_t>(up) << 16;
    }
    return t;
}

// 32 bits of each lane of two halves of eight back into sixteen 16-bit lanes, in order.
__attribute__((target("avx2"))) inline __m256i Pack16(__m256i low, __m256i high)
{
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
}

// Samples x .. x + 15 of row y of one plane (x - 3 >= 0, x + 18 < width: no window is cut at the
// sides). Writes each lane's window mean to `result`, its count to `n` and its sum to `sum`, and
// returns two bits per lane (bits 2i and 2i + 1 for lane i) whose sample is isolated: fewer than a third of its
// window inside its tolerance; those lanes still need the isolation rule. The window of a lane
// takes ring 2 and 3 (the samples 2 and 3 away) by its radius; rows outside top..last are left
// out for every lane, as the one-sample count clamps its window. The samples inside are summed as
// v - lo: a row of seven stays below 2^16 (the table's rule) and is widened once per row.
__attribute__((target("avx2"))) unsigned FilterRun16(const uint16_t* plane, size_t pitch, int y, int top, int last,
                                                     int x, const uint32_t* table, const uint32_t* quotientLow,
                                                     bool eightBit, const int* third, uint16_t* result, uint16_t* n,
                                                     uint32_t* sum)
{
    const __m256i zero = _mm256_setzero_si256();
    const uint16_t* centre = plane + static_cast<size_t>(y - top) * pitch + x;
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(centre));
    const __m256i key = eightBit ? s : _mm256_srli_epi16(s, 8);
    const __m256i e0 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table),
                                              _mm256_cvtepu16_epi32(_mm256_castsi256_si128(key)), 4);
    const __m256i e1 = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table),
                                              _mm256_cvtepu16_epi32(_mm256_extracti128_si256(key, 1)), 4);
    const __m256i word = _mm256_set1_epi32(0xFFFF);
    const __m256i lower = Pack16(_mm256_and_si256(e0, word), _mm256_and_si256(e1, word));
    const __m256i upper = Pack16(_mm256_srli_epi32(e0, 16), _mm256_srli_epi32(e1, 16));
    const __m256i r = _mm256_srli_epi16(lower, 14);
    const __m256i lo = _mm256_subs_epu16(s, _mm256_and_si256(lower, _mm256_set1_epi16(0x3FFF)));
    __m256i hi = _mm256_adds_epu16(s, upper);
    if (eightBit)
        hi = _mm256_min_epu16(hi, _mm256_set1_epi16(255));
    const __m256i span = _mm256_sub_epi16(hi, lo);
    const __m256i ring2 = _mm256_cmpgt_epi16(r, _mm256_set1_epi16(1));
    const __m256i ring3 = _mm256_cmpgt_epi16(r, _mm256_set1_epi16(2));
    const __m256i rings[4] = {_mm256_set1_epi16(-1), _mm256_set1_epi16(-1), ring2, ring3};

    __m256i counts = zero, sumLow = zero, sumHigh = zero;
    for (int dy = -3; dy <= 3; ++dy) {
        const int wy = y + dy;
        if (wy < top || wy > last)
            continue;
        const uint16_t* row = plane + static_cast<size_t>(wy - top) * pitch + x;
        const int ady = dy < 0 ? -dy : dy;
        __m256i rowSum = zero;
        for (int dx = -3; dx <= 3; ++dx) {
            const int adx = dx < 0 ? -dx : dx;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + dx));
            const __m256i d = _mm256_sub_epi16(v, lo);
            // d <= span (samples below lo wrap round to more than span).
            const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(d, span), zero),
                                                    rings[ady > adx ? ady : adx]);
            counts = _mm256_sub_epi16(counts, inside);
            rowSum = _mm256_add_epi16(rowSum, _mm256_and_si256(d, inside));
        }
        sumLow = _mm256_add_epi32(sumLow, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(rowSum)));
        sumHigh = _mm256_add_epi32(sumHigh, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rowSum, 1)));
    }

    // sum = n x lo + the sum of v - lo (below 49 x 65536); mean = (sum x (2^32 / n + 1)) >> 32, whose
    // factor is 2^32 + 1 for n = 1: its low 32 bits are 1, and the mean is the sum itself.
    __m256i halves[2];
    const __m256i sums[2] = {sumLow, sumHigh};
    for (int h = 0; h < 2; ++h) {
        const __m128i part16 = h ? _mm256_extracti128_si256(counts, 1) : _mm256_castsi256_si128(counts);
        const __m128i lo16 = h ? _mm256_extracti128_si256(lo, 1) : _mm256_castsi256_si128(lo);
        const __m256i n32 = _mm256_cvtepu16_epi32(part16);
        const __m256i total = _mm256_add_epi32(_mm256_mullo_epi32(n32, _mm256_cvtepu16_epi32(lo16)), sums[h]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + 8 * h), total);
        const __m256i q = _mm256_i32gather_epi32(reinterpret_cast<const int*>(quotientLow), n32, 4);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(total, q), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(total, 32), _mm256_srli_epi64(q, 32));
        __m256i mean = _mm256_blend_epi32(even, odd, 0xAA);
        mean = _mm256_add_epi32(mean, _mm256_and_si256(total, _mm256_cmpeq_epi32(n32, _mm256_set1_epi32(1))));
        halves[h] = mean;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(result), Pack16(halves[0], halves[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(n), counts);
    // Isolated: n < (window area) / 3, the third chosen by the lane's radius.
    __m256i thirds = _mm256_set1_epi16(static_cast<short>(third[1]));
    thirds = _mm256_blendv_epi8(thirds, _mm256_set1_epi16(static_cast<short>(third[2])), ring2);
    thirds = _mm256_blendv_epi8(thirds, _mm256_set1_epi16(static_cast<short>(third[3])), ring3);
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(thirds, counts)));
}

// The isolation weights of samples x .. x + 15 of row y of one plane (the same rows and rings as
// FilterRun16): per lane the sum over its window, the sample itself left out, of
// reach x (1 / distance) x (1 / (|v - s| + unit)) for the places with |v - s| <= reachA. Each lane
// adds its terms in the order of the one-sample sum (rows down, columns across; a place outside the
// lane's window or tolerance adds zero), so every lane's sum is the same double as there; the
// one-sample sum stops early once it reaches its bound, which cannot change whether it reaches it.
// Here the rows stop once every lane has reached its `bound` (0 for a lane whose sum is not needed).
__attribute__((target("avx2"))) void WeighRun16(const uint16_t* plane, size_t pitch, int y, int top, int last, int x,
                                                const uint16_t* sample, const uint16_t* reachA, const double* reach,
                                                const uint16_t* ring2, const uint16_t* ring3, int unit,
                                                const double (*inverse)[9], const double* reciprocal,
                                                const double* bound, double* weight)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sample));
    const __m256i limit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reachA));
    const __m256i rings[4] = {_mm256_set1_epi16(-1), _mm256_set1_epi16(-1),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring2)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ring3))};
    const __m256i units = _mm256_set1_epi32(unit);
    const __m256d reach0 = _mm256_loadu_pd(reach), reach1 = _mm256_loadu_pd(reach + 4),
                  reach2 = _mm256_loadu_pd(reach + 8), reach3 = _mm256_loadu_pd(reach + 12);
    const __m256d bound0 = _mm256_loadu_pd(bound), bound1 = _mm256_loadu_pd(bound + 4),
                  bound2 = _mm256_loadu_pd(bound + 8), bound3 = _mm256_loadu_pd(bound + 12);
    const __m256d none = _mm256_setzero_pd();
    __m256d sum0 = none, sum1 = none, sum2 = none, sum3 = none;
    for (int dy = -3; dy <= 3; ++dy) {
        const int wy = y + dy;
        if (wy < top || wy > last)
            continue;
        const uint16_t* row = plane + static_cast<size_t>(wy - top) * pitch + x;
        const int ady = dy < 0 ? -dy : dy;
        for (int dx = -3; dx <= 3; ++dx) {
            if (dy == 0 && dx == 0)
                continue;
            const int adx = dx < 0 ? -dx : dx;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + dx));
            const __m256i d = _mm256_or_si256(_mm256_subs_epu16(v, s), _mm256_subs_epu16(s, v));
            const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_subs_epu16(d, limit), zero),
                                                    rings[ady > adx ? ady : adx]);
            if (_mm256_testz_si256(inside, inside))
                continue;  // every lane adds zero here
            const __m256d place = _mm256_set1_pd(inverse[dy + 4][dx + 4]);
            const __m256i indexLow = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(d)), units);
            const __m256i indexHigh = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(d, 1)), units);
            const __m256i insideLow = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(inside));
            const __m256i insideHigh = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(inside, 1));
            // A lane outside adds (reach x place) x 0 = +0, which leaves its sum as it was.
            const __m256d r0 = _mm256_mask_i32gather_pd(
                none, reciprocal, _mm256_castsi256_si128(indexLow),
                _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(insideLow))), 8);
            const __m256d r1 = _mm256_mask_i32gather_pd(
                none, reciprocal, _mm256_extracti128_si256(indexLow, 1),
                _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(insideLow, 1))), 8);
            const __m256d r2 = _mm256_mask_i32gather_pd(
                none, reciprocal, _mm256_castsi256_si128(indexHigh),
                _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(insideHigh))), 8);
            const __m256d r3 = _mm256_mask_i32gather_pd(
                none, reciprocal, _mm256_extracti128_si256(indexHigh, 1),
                _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(insideHigh, 1))), 8);
            sum0 = _mm256_add_pd(sum0, _mm256_mul_pd(_mm256_mul_pd(reach0, place), r0));
            sum1 = _mm256_add_pd(sum1, _mm256_mul_pd(_mm256_mul_pd(reach1, place), r1));
            sum2 = _mm256_add_pd(sum2, _mm256_mul_pd(_mm256_mul_pd(reach2, place), r2));
            sum3 = _mm256_add_pd(sum3, _mm256_mul_pd(_mm256_mul_pd(reach3, place), r3));
        }
        const int reached = _mm256_movemask_pd(_mm256_cmp_pd(sum0, bound0, _CMP_GE_OQ)) &
                            _mm256_movemask_pd(_mm256_cmp_pd(sum1, bound1, _CMP_GE_OQ)) &
                            _mm256_movemask_pd(_mm256_cmp_pd(sum2, bound2, _CMP_GE_OQ)) &
                            _mm256_movemask_pd(_mm256_cmp_pd(sum3, bound3, _CMP_GE_OQ));
        if (reached == 15)
            break;
    }
    _mm256_storeu_pd(weight, sum0);
    _mm256_storeu_pd(weight + 4, sum1);
    _mm256_storeu_pd(weight + 8, sum2);
    _mm256_storeu_pd(weight + 12, sum3);
}
#endif

// One band through the filter. 16-bit samples: the high byte selects the radius and the
// tolerances, and the tolerances, the isolation reach a and the 18-level closeness rule are scaled
// by 256, as are the |q - s| + 1 terms of the isolation weight (|q - s| + 256), so a 16-bit image
// decides like its 8-bit reduction.
template <typename T>
class BandFilter {
public:
    static constexpr int kShift = sizeof(T) == 1 ? 0 : 8;
    static constexpr int kUnit = 1 << kShift;
    static constexpr int kMaxValue = sizeof(T) == 1 ? 255 : 65535;

    BandFilter(const OrvikUniformColor& f, const T* band, int rows, int contextRows, int width, T* out)
        : m_f(f), m_band(band), m_out(out), m_rows(rows), m_width(width), m_stride(static_cast<int64_t>(width) * 3),
          m_top(-std::min(contextRows, 5)),  // the window reaches at most five context rows up
          m_pitch(width + 8)
    {
        MakePlanes();
    }

    void Run()
    {
        int vectorFrom = m_width;
#if QUORIN_X86_AVX2
        if (PrepareLanes())
            vectorFrom = 3;
#endif
        for (int y = 0; y < m_rows; ++y) {
            for (int c = 0; c < 3; ++c) {
                int x = 0;
                for (; x < vectorFrom; ++x)
                    One(y, x, c);
#if QUORIN_X86_AVX2
                if (vectorFrom < m_width)
                    x = Lanes(y, c);
#endif
                for (; x < m_width; ++x)
                    One(y, x, c);
            }
        }
    }

private:
    // The window of sample (x, y) of channel c, the tolerance lo..hi of its value s.
    struct Sample {
        int s, key, r, lo, hi;
    };

    int At(int y, int x, int c) const { return m_band[y * m_stride + x * 3 + c]; }
    const uint16_t* Plane(int c) const { return m_planes.data() + static_cast<size_t>(c) * (m_rows - m_top) * m_pitch; }

    // A planar 16-bit copy of the band and its context rows, each row padded by 8 samples, so that
    // one row of a window (at most 7 samples) is counted with one 8-lane load.
    void MakePlanes()
    {
        const int planeRows = m_rows - m_top;
        m_planes.assign(static_cast<size_t>(3) * planeRows * m_pitch, 0);
        for (int y = m_top; y < m_rows; ++y) {
            const T* src = m_band + y * m_stride;
            uint16_t* p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = m_planes.data() + (static_cast<size_t>(c) * planeRows + (y - m_top)) * m_pitch;
            for (int x = 0; x < m_width; ++x)
                for (int c = 0; c < 3; ++c)
                    p[c][x] = src[x * 3 + c];
        }
    }

    Sample SampleAt(int y, int x, int c) const
    {
        const OrvikUniformColor::Channel& ch = m_f.m_channel[c];
        Sample a;
        a.s = At(y, x, c);
        a.key = a.s >> kShift;
        a.r = (ch.radiusOf[a.key] + 3) / 2;
        a.lo = std::max(0, a.s + ch.toleranceLow[a.key] * kUnit);
        a.hi = std::min(kMaxValue, a.s + ch.toleranceHigh[a.key] * kUnit);
        return a;
    }

    // One sample by itself.
    void One(int y, int x, int c)
    {
        const Sample a = SampleAt(y, x, c);
        const int x0 = std::max(0, x - a.r), x1 = std::min(m_width - 1, x + a.r);
        const int y0 = std::max(m_top, y - a.r), y1 = std::min(m_rows - 1, y + a.r);
        Finish(y, x, c, a, CountWindow(Plane(c) + x0, m_pitch, y0 - m_top, y1 - m_top, x1 - x0 + 1, a.lo, a.hi));
    }

    // The result of a sample from its window count: the window mean, or for an isolated sample
    // the isolation rule.
    void Finish(int y, int x, int c, const Sample& a, const WindowCount& w)
    {
        const int r = a.r;
        const int x0 = std::max(0, x - r), x1 = std::min(m_width - 1, x + r);
        const int y0 = std::max(m_top, y - r), y1 = std::min(m_rows - 1, y + r);
        const int area = (x1 - x0 + 1) * (y1 - y0 + 1);
        // n >= 1 (s itself lies in its window) and n <= 49 (a 7 x 7 window at most).
        int result = static_cast<int>((static_cast<uint64_t>(w.sum) * Quotients()[w.n]) >> 32);
        if (w.n < area / 3 && !Close(y, x, c, a, x0, x1, y0, y1, area))
            result = DirectionalAverage(y, x, c, a.s);
        m_out[y * m_stride + x * 3 + c] = static_cast<T>(result);
    }

    // Whether the window comes close to an isolated sample: its reach / distance summed over the
    // window reaches 200 x area. The sum stops as soon as it reaches the bound, since every term is
    // positive and only "below the bound" matters.
    // The isolation reach of a sample: the largest difference a window place may have to count
    // (reachA), and the weight of a place at distance 1 and difference 0 (reach).
    struct Reach {
        int reachA;
        double reach;
    };
    Reach ReachOf(int c, const Sample& a) const
    {
        const OrvikUniformColor::Channel& ch = m_f.m_channel[c];
        const int key = a.key;
        const int lo8 = std::max(0, key + ch.toleranceLow[key]);
        const int hi8 = std::min(255, key + ch.toleranceHigh[key]);
        const int m = std::max(key - lo8, hi8 - key);
        const int reachA = ((3 * m) % 256) * kUnit;
        return Reach{reachA, reachA * 300.0 * std::sqrt(2.0 * a.r * a.r)};
    }

    bool Close(int y, int x, int c, const Sample& a, int x0, int x1, int y0, int y1, int area) const
    {
        const int s = a.s;
        const Reach reachOf = ReachOf(c, a);
        const int reachA = reachOf.reachA;
        const double reach = reachOf.reach;
        const double bound = 200.0 * area;
        const double* reciprocal = Reciprocals();
        double weight = 0;
        for (int wy = y0; wy <= y1 && weight < bound; ++wy) {
            const T* p = m_band + wy * m_stride + c;
            const double* inverse = m_f.m_fInverseDistance[wy - y + 4] + 4 - x;
            for (int wx = x0; wx <= x1; ++wx) {
                const int d = std::abs(p[wx * 3] - s);
                if (d <= reachA && (wy != y || wx != x))
                    weight += reach * inverse[wx] * reciprocal[d + kUnit];
            }
        }
        return weight >= bound;
    }

    // The average of the neighbour pairs (the two diagonals, the column, the row) that lie nearest
    // to s, taking pairs within the closeness of each other together.
    int DirectionalAverage(int y, int x, int c, int s) const
    {
        const int above = y - 1 < m_top ? y : y - 1;  // neighbours are clamped at the edges
        const int below = y + 1 > m_rows - 1 ? y : y + 1;
        const int left = x > 0 ? x - 1 : x;
        const int right = x < m_width - 1 ? x + 1 : x;
        const int close = 18 * kUnit;
        auto e = [s](int pair) { return std::abs(pair / 2 - s); };
        const int d1 = At(above, right, c) + At(below, left, c);
        const int d2 = At(above, left, c) + At(below, right, c);
        int total, count = 2;
        if (e(d1) + close < e(d2))
            total = d1;
        else if (std::abs(e(d1) - e(d2)) <= close)
            total = d1 + d2, count = 4;
        else
            total = d2;
        for (const int pair : {At(above, x, c) + At(below, x, c), At(y, left, c) + At(y, right, c)}) {
            const int running = std::abs(total / count - s);
            if (e(pair) + close < running)
                total = pair, count = 2;
            else if (std::abs(e(pair) - running) <= close)
                total += pair, count += 2;
        }
        return total / count;
    }

#if QUORIN_X86_AVX2
    static constexpr int kLanes = 16;

    // The sixteen-sample path, where the processor has AVX2, the band is wide enough and the
    // tables allow it (see MakeLaneTable).
    bool PrepareLanes()
    {
        if (!IPUseAvx2() || m_width < kLanes + 6)
            return false;
        for (int c = 0; c < 3; ++c) {
            m_lanes[c] = MakeLaneTable(m_f.m_channel[c], kUnit);
            if (m_lanes[c].empty())
                return false;
        }
        for (int c = 0; c < 3; ++c) {
            m_reach[c].resize(256);
            for (int key = 0; key < 256; ++key) {
                Sample a{};
                a.key = key;
                a.r = (m_f.m_channel[c].radiusOf[key] + 3) / 2;
                m_reach[c][key] = ReachOf(c, a);
            }
        }
        m_quotientLow.resize(64);
        for (size_t k = 0; k < m_quotientLow.size(); ++k)
            m_quotientLow[k] = static_cast<uint32_t>(Quotients()[k]);
        return true;
    }

    // Samples 3 .. of row y of channel c sixteen at a time, as far as their windows stay inside the
    // row; returns the first sample left.
    int Lanes(int y, int c)
    {
        // A third of the window area by radius (the rows cut by the band's edges).
        int third[4] = {0, 0, 0, 0};
        for (int r = 1; r <= 3; ++r)
            third[r] = (2 * r + 1) * (std::min(m_rows - 1, y + r) - std::max(m_top, y - r) + 1) / 3;
        alignas(32) uint16_t result[kLanes], n[kLanes];
        alignas(32) uint32_t sum[kLanes];
        int x = 3;
        for (; x + kLanes + 3 <= m_width; x += kLanes) {
            unsigned isolated =
                0x55555555u & FilterRun16(Plane(c), m_pitch, y, m_top, m_rows - 1, x, m_lanes[c].data(),
                                          m_quotientLow.data(), sizeof(T) == 1, third, result, n, sum);
            T* o = m_out + y * m_stride + x * 3 + c;
            for (int i = 0; i < kLanes; ++i)
                o[i * 3] = static_cast<T>(result[i]);
            if (isolated)
                Isolated(y, x, c, isolated);
        }
        return x;
    }

    // The isolation rule for the lanes marked in `isolated` (two bits each) of samples x .. x + 15:
    // their weights in one go, then the directional average where the window does not come close.
    void Isolated(int y, int x, int c, unsigned isolated)
    {
        alignas(32) uint16_t sample[kLanes], reachA[kLanes], ring2[kLanes], ring3[kLanes];
        alignas(32) double reach[kLanes], weight[kLanes], bound[kLanes];
        int rows[4] = {0, 0, 0, 0};  // window rows by radius (cut by the band's edges)
        for (int r = 1; r <= 3; ++r)
            rows[r] = std::min(m_rows - 1, y + r) - std::max(m_top, y - r) + 1;
        const OrvikUniformColor::Channel& ch = m_f.m_channel[c];
        const uint16_t* row = Plane(c) + static_cast<size_t>(y - m_top) * m_pitch + x;
        int r[kLanes];
        for (int i = 0; i < kLanes; ++i) {
            const int key = row[i] >> kShift;
            const Reach& k = m_reach[c][key];
            r[i] = (ch.radiusOf[key] + 3) / 2;
            sample[i] = row[i];
            reachA[i] = static_cast<uint16_t>(k.reachA);
            reach[i] = k.reach;
            ring2[i] = r[i] >= 2 ? 0xFFFF : 0;
            ring3[i] = r[i] >= 3 ? 0xFFFF : 0;
            bound[i] = isolated >> (2 * i) & 1 ? 200.0 * ((2 * r[i] + 1) * rows[r[i]]) : 0.0;
        }
        WeighRun16(Plane(c), m_pitch, y, m_top, m_rows - 1, x, sample, reachA, reach, ring2, ring3, kUnit,
                   m_f.m_fInverseDistance, Reciprocals(), bound, weight);
        while (isolated) {
            const int i = __builtin_ctz(isolated) / 2;
            isolated &= isolated - 1;
            if (!(weight[i] >= bound[i]))
                m_out[y * m_stride + (x + i) * 3 + c] = static_cast<T>(DirectionalAverage(y, x + i, c, row[i]));
        }
    }

    LaneTable m_lanes[3];
    std::vector<Reach> m_reach[3];  // ReachOf by channel and key
    std::vector<uint32_t> m_quotientLow;
#endif

    const OrvikUniformColor& m_f;
    const T* m_band;
    T* m_out;
    int m_rows, m_width;
    int64_t m_stride;
    int m_top, m_pitch;
    std::vector<uint16_t> m_planes;
};
}  // namespace

template <typename T>
void OrvikUniformColor::FilterBandT(const T* band, int rows, int contextRows, int width, T* out) const
{
    BandFilter<T>(*this, band, rows, contextRows, width, out).Run();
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
    const std::atomic<uint8_t>* abortFlag = IPThreadAbortFlag();  // the bands' threads ask the caller's
    try {
        for (int firstBand = 0; firstBand < totalBands; firstBand += chunkBands) {
            const int bands = std::min(chunkBands, totalBands - firstBand);
            const int firstRow = firstBand * B;
            const int rows = std::min(shape.height - firstRow, bands * B);
            uint8_t* chunkRows = inArea + rowBytes * C;
            IPReadZeroFill(in.get(), chunkRows, rowBytes * static_cast<uint64_t>(rows));
            IPParallelRows(0, bands, [&](int a, int b) {
                for (int k = a; k < b; ++k) {
                    if (IPAbortedBy(abortFlag))
                        return;
                    const int bandRows = std::min(B, rows - k * B);
                    const int context = firstRow + k * B == 0 ? 0 : C;
                    filter.FilterBand(chunkRows + rowBytes * static_cast<uint64_t>(k * B), bandRows, context,
                                      shape.width, shape.bits, outArea + rowBytes * static_cast<uint64_t>(k * B));
                }
            });
            for (int k = 0; k < bands; ++k) {
                if (IPAbortedBy(abortFlag)) {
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
