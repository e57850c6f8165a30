#include "imageproc/filter_median.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imageproc/ip_common.h"

namespace {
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
                int level = 0, below = 0;
                const int low = hist[c].Rank(11, level, below) << shift;
                const int median = hist[c].Rank(13, level, below) << shift;
                const int high = hist[c].Rank(15, level, below) << shift;
                int result = s;
                if (s < low || s > high) {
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
