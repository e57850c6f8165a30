#include "imageproc/filter_median.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imageproc/ip_common.h"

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
}  // namespace

void MedianFilterRows(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow,
                      int width, int height, int bits, int channels)
{
    if (bits == 16)
        FilterRows<uint16_t>(input, output, firstRow, lastRow, width, height, channels);
    else
        FilterRows<uint8_t>(input, output, firstRow, lastRow, width, height, channels);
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
