#include "imageproc/filter_median.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageproc/ip_common.h"
#include "imageproc/ip_cpu.h"
#if QUORIN_X86_AVX2
#include <immintrin.h>
#endif

namespace {
const uint16_t kNoBins[16] = {0};

// Running histogram of one channel's window keys (the sample at 8 bits, its high byte at 16 bits):
// 256 fine bins and 16 coarse bins of 16 levels, so a rank is found by skipping coarse bins.
struct RunningHistogram {
    uint16_t coarse[16];
    uint16_t fine[256];

    void Clear()
    {
        std::memset(coarse, 0, sizeof(coarse));
        std::memset(fine, 0, sizeof(fine));
    }
    void Add(unsigned key)
    {
        ++fine[key];
        ++coarse[key >> 4];
    }
    void Remove(unsigned key)
    {
        --fine[key];
        --coarse[key >> 4];
    }
    // Number of keys below `level` (0..256): the coarse bins below its bin plus the fine bins below it
    // within its bin, each as a masked sum over 16 lanes.
    int CountBelow(int level) const
    {
        const int bin = level >> 4, offset = level & 15;
        const uint16_t* f = bin < 16 ? fine + bin * 16 : kNoBins;
#if defined(__SSE2__)
        const __m128i low = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i high = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i b = _mm_set1_epi16(static_cast<short>(bin));
        const __m128i o = _mm_set1_epi16(static_cast<short>(offset));
        auto load = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        __m128i sum = _mm_add_epi16(_mm_and_si128(load(coarse), _mm_cmplt_epi16(low, b)),
                                    _mm_and_si128(load(coarse + 8), _mm_cmplt_epi16(high, b)));
        sum = _mm_add_epi16(sum, _mm_and_si128(load(f), _mm_cmplt_epi16(low, o)));
        sum = _mm_add_epi16(sum, _mm_and_si128(load(f + 8), _mm_cmplt_epi16(high, o)));
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
        sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 2));
        return _mm_cvtsi128_si32(sum) & 0xFFFF;
#else
        int n = 0;
        for (int i = 0; i < bin && i < 16; ++i)
            n += coarse[i];
        for (int i = 0; i < offset; ++i)
            n += f[i];
        return n;
#endif
    }
    // Advances (level, below) to the level holding rank k (1-based from the darkest); `below` counts
    // the samples under `level`. Ranks asked for in increasing order continue from the last one.
    int Rank(int k, int& level, int& below) const
    {
        for (;;) {
            if ((level & 15) == 0 && below + coarse[level >> 4] < k) {
                below += coarse[level >> 4];
                level += 16;
                continue;
            }
            if (below + fine[level] >= k)
                return level;
            below += fine[level];
            ++level;
        }
    }
};

// The scalar filter: one running histogram per channel, slid along the row.
template <typename T>
void FilterRows(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow, int width,
                int height, int channels)
{
    constexpr int shift = sizeof(T) == 1 ? 0 : 8;
    const uint64_t rowBytes = static_cast<uint64_t>(width) * channels * sizeof(T);
    RunningHistogram hist[3];
    for (int y = firstRow; y < lastRow; ++y) {
        T* out = reinterpret_cast<T*>(output(y));
        const T* centre = reinterpret_cast<const T*>(input(y));
        // The border of two pixels keeps its values.
        if (y < 2 || y >= height - 2 || width < 5) {
            std::memcpy(out, centre, rowBytes);
            continue;
        }
        const T* rows[5];
        for (int i = 0; i < 5; ++i)
            rows[i] = reinterpret_cast<const T*>(input(y - 2 + i));
        for (int c = 0; c < channels; ++c) {
            out[c] = centre[c];
            out[channels + c] = centre[channels + c];
            out[(width - 2) * channels + c] = centre[(width - 2) * channels + c];
            out[(width - 1) * channels + c] = centre[(width - 1) * channels + c];
            hist[c].Clear();
            for (int i = 0; i < 5; ++i)
                for (int x = 0; x < 5; ++x)
                    hist[c].Add(rows[i][x * channels + c] >> shift);
        }
        for (int x = 2; x < width - 2; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int at = x * channels + c;
                const int s = centre[at];
                // s >= low quantile (rank 11) when at least 11 keys are at or below s's key; s <= high
                // quantile (rank 15, x 256 at 16 bits) when fewer than 15 keys lie below s rounded up.
                const int key = s >> shift;
                const int keyUp = (s + (1 << shift) - 1) >> shift;
                int result = s;
                if (hist[c].CountBelow(key + 1) < 11 || hist[c].CountBelow(keyUp) >= 15) {
                    int level = 0, below = 0;
                    const int median = hist[c].Rank(13, level, below) << shift;
                    const int l2 = centre[at - 2 * channels], l1 = centre[at - channels];
                    const int r1 = centre[at + channels], r2 = centre[at + 2 * channels];
                    const int u2 = rows[0][at], u1 = rows[1][at], d1 = rows[3][at], d2 = rows[4][at];
                    const int64_t h = std::abs(s - l2) + std::abs(s - l1) + std::abs(s - r1) + std::abs(s - r2);
                    const int64_t v = std::abs(s - u2) + std::abs(s - u1) + std::abs(s - d1) + std::abs(s - d2);
                    // p = h / (h + v), 0.99 when v = 0 and 0.01 when only h is 0; the ratio
                    // max(p, 1 - p) / min(p, 1 - p) <= 2 is max(h, v) <= 2 min(h, v) in integers.
                    const bool balanced = h > 0 && v > 0 && std::max(h, v) <= 2 * std::min(h, v);
                    if (balanced)
                        result = (s + median) / 2;
                    else if (h >= v)
                        result = (s + u2 + u1 + d1 + d2) / 5;
                    else
                        result = (s + l2 + l1 + r1 + r2) / 5;
                }
                out[at] = static_cast<T>(result);
                // Slide the window one column to the right.
                if (x + 3 < width) {
                    for (int i = 0; i < 5; ++i) {
                        hist[c].Remove(rows[i][(x - 2) * channels + c] >> shift);
                        hist[c].Add(rows[i][(x + 3) * channels + c] >> shift);
                    }
                }
            }
        }
    }
}

#if QUORIN_X86_AVX2
// The median of 25 values as a comparator network working in place on 25 slots: each step puts the
// smaller of slots `lo` and `hi` into `lo` and the larger into `hi`, keeping only what a later step
// or the result reads (keep: 1 the smaller, 2 the larger, 3 both). It is Batcher's odd-even merge
// sort of 32 values (25 plus 7 constant pads) with every step that cannot reach the middle output
// removed; the median ends in slot 15. Checked against every 0/1 input (which suffices for a
// comparator network) when it was made.
struct CompareExchange {
    uint8_t lo, hi, keep;
};
constexpr CompareExchange kMedianOf25[] = {
    {0, 1, 3}, {2, 3, 3}, {0, 2, 3}, {1, 3, 3}, {1, 2, 3}, {4, 5, 3}, {6, 7, 3}, {4, 6, 3}, {5, 7, 3}, {5,
    6, 3}, {0, 4, 3}, {2, 6, 3}, {2, 4, 3}, {1, 5, 3}, {3, 7, 3}, {3, 5, 3}, {1, 2, 3}, {3, 4, 3}, {5, 6,
    3}, {8, 9, 3}, {10, 11, 3}, {8, 10, 3}, {9, 11, 3}, {9, 10, 3}, {12, 13, 3}, {14, 15, 3}, {12, 14, 3},
    {13, 15, 3}, {13, 14, 3}, {8, 12, 3}, {10, 14, 3}, {10, 12, 3}, {9, 13, 3}, {11, 15, 3}, {11, 13, 3},
    {9, 10, 3}, {11, 12, 3}, {13, 14, 3}, {0, 8, 3}, {4, 12, 3}, {4, 8, 3}, {2, 10, 3}, {6, 14, 3}, {6, 10,
    3}, {2, 4, 3}, {6, 8, 3}, {10, 12, 3}, {1, 9, 3}, {5, 13, 3}, {5, 9, 3}, {3, 11, 3}, {7, 15, 3}, {7, 11,
    3}, {3, 5, 3}, {7, 9, 3}, {11, 13, 3}, {1, 2, 3}, {3, 4, 3}, {5, 6, 3}, {7, 8, 3}, {9, 10, 3}, {11, 12,
    3}, {13, 14, 3}, {16, 17, 3}, {18, 19, 3}, {16, 18, 3}, {17, 19, 3}, {17, 18, 3}, {20, 21, 3}, {22, 23,
    3}, {20, 22, 3}, {21, 23, 3}, {21, 22, 3}, {16, 20, 3}, {18, 22, 3}, {18, 20, 3}, {17, 21, 3}, {19, 23,
    3}, {19, 21, 3}, {17, 18, 3}, {19, 20, 3}, {21, 22, 3}, {20, 16, 3}, {22, 18, 3}, {22, 16, 3}, {21, 17,
    3}, {19, 24, 3}, {23, 24, 3}, {19, 21, 3}, {23, 17, 3}, {19, 20, 3}, {21, 22, 3}, {23, 16, 3}, {17, 18,
    3}, {8, 16, 1}, {8, 0, 2}, {4, 20, 2}, {12, 20, 1}, {12, 0, 2}, {10, 18, 1}, {10, 2, 2}, {6, 22, 2},
    {14, 22, 1}, {14, 2, 1}, {14, 0, 2}, {9, 17, 1}, {9, 1, 2}, {5, 21, 2}, {13, 21, 1}, {13, 1, 2}, {3, 19,
    2}, {11, 24, 1}, {11, 19, 2}, {7, 23, 2}, {15, 23, 1}, {15, 19, 1}, {15, 1, 1}, {15, 0, 1}
};
constexpr int kMedianSlot = 15;

template <size_t I>
__attribute__((target("avx2"))) inline void Exchange(__m256i* v)
{
    constexpr CompareExchange e = kMedianOf25[I];
    const __m256i a = v[e.lo], b = v[e.hi];
    if constexpr ((e.keep & 1) != 0)
        v[e.lo] = _mm256_min_epu8(a, b);
    if constexpr ((e.keep & 2) != 0)
        v[e.hi] = _mm256_max_epu8(a, b);
}

template <size_t... I>
__attribute__((target("avx2"))) inline void MedianNetwork(__m256i* v, std::index_sequence<I...>)
{
    (Exchange<I>(v), ...);
}

__attribute__((target("avx2"))) inline __m256i Load16(const uint16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The high bytes of 32 samples as bytes (in packus order: samples 0-7, 16-23, 8-15, 24-31; unpacking
// the low and high halves of each 128-bit lane restores 0-15 and 16-31).
__attribute__((target("avx2"))) inline __m256i Keys(const uint16_t* p)
{
    return _mm256_packus_epi16(_mm256_srli_epi16(Load16(p), 8), _mm256_srli_epi16(Load16(p + 16), 8));
}

__attribute__((target("avx2"))) inline __m256i AbsDiff16(__m256i a, __m256i b)
{
    return _mm256_or_si256(_mm256_subs_epu16(a, b), _mm256_subs_epu16(b, a));
}

__attribute__((target("avx2"))) inline __m256i Widen(__m256i x, int part)
{
    return part == 0 ? _mm256_unpacklo_epi16(x, _mm256_setzero_si256())
                     : _mm256_unpackhi_epi16(x, _mm256_setzero_si256());
}

// The decision of the scalar filter for eight samples in 32-bit lanes: s, the median, the sums of
// absolute differences h (row) and v (column), and the sums of the sample with its row and column
// neighbours.
__attribute__((target("avx2"))) inline __m256i Resolve8(__m256i s, __m256i median, __m256i h, __m256i v,
                                                        __m256i rowSum, __m256i columnSum)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i balanced = _mm256_andnot_si256(
        _mm256_cmpgt_epi32(_mm256_max_epi32(h, v), _mm256_slli_epi32(_mm256_min_epi32(h, v), 1)),
        _mm256_and_si256(_mm256_cmpgt_epi32(h, zero), _mm256_cmpgt_epi32(v, zero)));
    // Sums of five samples stay below 2^19, so the float quotient truncates to the integer one.
    const __m256 five = _mm256_set1_ps(5.0f);
    const __m256i byColumn = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(columnSum), five));
    const __m256i byRow = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(rowSum), five));
    const __m256i columnWins = _mm256_cmpgt_epi32(v, h);  // h < v: the row neighbours
    __m256i r = _mm256_blendv_epi8(byColumn, byRow, columnWins);
    return _mm256_blendv_epi8(r, _mm256_srli_epi32(_mm256_add_epi32(s, median), 1), balanced);
}

// Filters 16 samples starting at flat index p of the centre row; `median` holds their window
// medians (x 256) and `changed` is all ones where the sample lies outside its quantiles.
__attribute__((target("avx2"))) inline void Finish16(const uint16_t* const* rows, uint16_t* out, int p, int ch,
                                                     __m256i median, __m256i changed)
{
    const uint16_t* c = rows[2] + p;
    const __m256i s = Load16(c);
    const __m256i l2 = Load16(c - 2 * ch), l1 = Load16(c - ch), r1 = Load16(c + ch), r2 = Load16(c + 2 * ch);
    const __m256i u2 = Load16(rows[0] + p), u1 = Load16(rows[1] + p), d1 = Load16(rows[3] + p),
                  d2 = Load16(rows[4] + p);
    const __m256i dh[4] = {AbsDiff16(s, l2), AbsDiff16(s, l1), AbsDiff16(s, r1), AbsDiff16(s, r2)};
    const __m256i dv[4] = {AbsDiff16(s, u2), AbsDiff16(s, u1), AbsDiff16(s, d1), AbsDiff16(s, d2)};
    const __m256i row[5] = {s, l2, l1, r1, r2}, column[5] = {s, u2, u1, d1, d2};
    const __m256i zero = _mm256_setzero_si256();
    // 32-bit lanes in unpack order (packus_epi32 below puts them back): first the low four samples
    // of each 128-bit lane, then the high four.
    __m256i half[2];
    for (int part = 0; part < 2; ++part) {
        __m256i h = zero, v = zero, rowSum = zero, columnSum = zero;
        for (int i = 0; i < 4; ++i) {
            h = _mm256_add_epi32(h, Widen(dh[i], part));
            v = _mm256_add_epi32(v, Widen(dv[i], part));
        }
        for (int i = 0; i < 5; ++i) {
            rowSum = _mm256_add_epi32(rowSum, Widen(row[i], part));
            columnSum = _mm256_add_epi32(columnSum, Widen(column[i], part));
        }
        half[part] = Resolve8(Widen(s, part), Widen(median, part), h, v, rowSum, columnSum);
    }
    const __m256i result = _mm256_packus_epi32(half[0], half[1]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + p), _mm256_blendv_epi8(s, result, changed));
}

// 32 samples from flat index j of the centre row (window inside the row: j >= 2 ch and
// j + 32 + 2 ch <= the row's sample count).
__attribute__((target("avx2"))) void Block32(const uint16_t* const* rows, uint16_t* out, int j, int ch)
{
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const uint16_t* c = rows[2] + j;
    const __m256i key = Keys(c);
    // The sample rounded up to a key is key + 1 when its low byte is not zero.
    const __m256i lowZero = _mm256_packs_epi16(
        _mm256_cmpeq_epi16(_mm256_and_si256(Load16(c), _mm256_set1_epi16(0xFF)), _mm256_setzero_si256()),
        _mm256_cmpeq_epi16(_mm256_and_si256(Load16(c + 16), _mm256_set1_epi16(0xFF)), _mm256_setzero_si256()));
    const __m256i keySigned = _mm256_xor_si256(key, flip);
    __m256i k[25];
    __m256i above = _mm256_setzero_si256(), below = _mm256_setzero_si256();
    for (int dy = 0; dy < 5; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const __m256i q = Keys(rows[dy] + j + dx * ch);
            const __m256i qs = _mm256_xor_si256(q, flip);
            above = _mm256_sub_epi8(above, _mm256_cmpgt_epi8(qs, keySigned));
            below = _mm256_sub_epi8(below, _mm256_cmpgt_epi8(keySigned, qs));
            k[dy * 5 + dx + 2] = q;
        }
    // Below the low quantile: at most 10 keys at or under the sample's key (15 or more above it).
    // Above the high quantile: 15 or more keys under the rounded-up key, which counts the keys under
    // the key itself when the low byte is zero and those at or under it otherwise.
    const __m256i fourteen = _mm256_set1_epi8(14);
    const __m256i atOrBelow = _mm256_sub_epi8(_mm256_set1_epi8(25), above);
    const __m256i underRoundedUp = _mm256_blendv_epi8(atOrBelow, below, lowZero);
    const __m256i changed =
        _mm256_or_si256(_mm256_cmpgt_epi8(above, fourteen), _mm256_cmpgt_epi8(underRoundedUp, fourteen));
    MedianNetwork(k, std::make_index_sequence<sizeof(kMedianOf25) / sizeof(kMedianOf25[0])>());
    const __m256i zero = _mm256_setzero_si256();
    const __m256i median = k[kMedianSlot];
    Finish16(rows, out, j, ch, _mm256_unpacklo_epi8(zero, median), _mm256_unpacklo_epi8(changed, changed));
    Finish16(rows, out, j + 16, ch, _mm256_unpackhi_epi8(zero, median), _mm256_unpackhi_epi8(changed, changed));
}

// One inner row of a 16-bit image, samples [2 ch, (width - 2) ch) in blocks of 32; the last block
// ends at the row's end and may overlap the one before (the output never aliases the input). The
// caller has copied the border.
__attribute__((target("avx2"))) void FilterRow16Avx2(const uint16_t* const* rows, uint16_t* out, int width,
                                                     int ch)
{
    const int first = 2 * ch, end = (width - 2) * ch;
    for (int j = first;; j += 32) {
        if (j + 32 > end)
            j = end - 32;
        Block32(rows, out, j, ch);
        if (j + 32 >= end)
            break;
    }
}
#endif
}  // namespace

void MedianFilterRowsReference(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow,
                               int width, int height, int bits, int channels)
{
    if (bits == 16)
        FilterRows<uint16_t>(input, output, firstRow, lastRow, width, height, channels);
    else
        FilterRows<uint8_t>(input, output, firstRow, lastRow, width, height, channels);
}

void MedianFilterRows(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow,
                      int width, int height, int bits, int channels)
{
#if QUORIN_X86_AVX2
    // The vector path covers inner rows of 16-bit images with at least 32 filtered samples.
    if (bits == 16 && (width - 4) * channels >= 32 && IPUseAvx2()) {
        const uint64_t rowBytes = static_cast<uint64_t>(width) * channels * 2;
        for (int y = firstRow; y < lastRow; ++y) {
            uint8_t* out = output(y);
            std::memcpy(out, input(y), rowBytes);
            if (y < 2 || y >= height - 2)
                continue;
            const uint16_t* rows[5];
            for (int i = 0; i < 5; ++i)
                rows[i] = reinterpret_cast<const uint16_t*>(input(y - 2 + i));
            FilterRow16Avx2(rows, reinterpret_cast<uint16_t*>(out), width, channels);
        }
        return;
    }
#endif
    MedianFilterRowsReference(input, output, firstRow, lastRow, width, height, bits, channels);
}

int MedianFilterImage(const CIP_RawImg* source, CIP_RawImg* target)
{
    if (!source || !source->m_pData || !target || !target->m_pData)
        return IP_ERR_NO_SOURCE;
    if ((source->m_iBits != 8 && source->m_iBits != 16) || source->m_iChannels < 1 || source->m_iChannels > 3 ||
        source->m_iWidth != target->m_iWidth || source->m_iHeight != target->m_iHeight ||
        source->m_iBits != target->m_iBits || source->m_iChannels != target->m_iChannels ||
        source->m_pData == target->m_pData)
        return IP_ERR_FORMAT;
    const IPRowSource in = [source](int y) { return source->Row(y); };
    const IPRowTarget out = [target](int y) { return target->Row(y); };
    IPParallelRows(0, source->m_iHeight, [&](int a, int b) {
        MedianFilterRows(in, out, a, b, source->m_iWidth, source->m_iHeight, source->m_iBits, source->m_iChannels);
    });
    return IP_OK;
}

bool MedianFilter(const char* input, const char* output)
{
    IPFileShape shape;
    if (!IPCurrentShape(3, shape))
        return false;
    return IPStreamRowFilter(input, output, shape, 2, [&](const IPRowSource& in, int a, int b, const IPRowTarget& out) {
        MedianFilterRows(in, out, a, b, shape.width, shape.height, shape.bits, shape.channels);
    });
}
