#include "imageproc/filter_unsharp.h"

#include <cstring>
#include <vector>

#include "imageproc/ip_common.h"

namespace {
constexpr int kAmountPercent = 100;
constexpr int kThreshold = 0;

// The blurred value is the f x f window sum divided by f * f. The sums here come from running column
// sums rather than a stored integral image: the same exact integer sums, without a 64-bit table the
// size of the image, and still a fixed cost per pixel whatever the radius. From one row to the next
// the column sums take the row entering the window and drop the row leaving it.
template <typename T>
void SharpenRows(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow, int width,
                 int height, int radius)
{
    constexpr int channels = 3;
    const int maxValue = sizeof(T) == 1 ? 255 : 65535;
    const int f = 4 * radius + 1;
    const int g = 2 * radius;
    const int64_t area = static_cast<int64_t>(f) * f;
    const uint64_t rowBytes = static_cast<uint64_t>(width) * channels * sizeof(T);
    // Pixels at least g + 1 from the left and top edges and g + 2 from the right and bottom edges
    // (counted as x >= g + 1 and width - 1 - x >= g + 2) are sharpened; the others keep their values.
    const int xFirst = g + 1, xLast = width - 1 - (g + 2);
    const int yFirst = g + 1, yLast = height - 1 - (g + 2);
    std::vector<int64_t> columns(static_cast<size_t>(width) * channels);
    bool running = false;  // columns hold the sums of the row before
    for (int y = firstRow; y < lastRow; ++y) {
        const T* src = reinterpret_cast<const T*>(input(y));
        T* out = reinterpret_cast<T*>(output(y));
        std::memcpy(out, src, rowBytes);
        if (radius == 0 || y < yFirst || y > yLast || xFirst > xLast) {
            running = false;
            continue;
        }
        if (running) {
            // One row enters the window at the bottom and one leaves it at the top.
            const T* enter = reinterpret_cast<const T*>(input(y + g));
            const T* leave = reinterpret_cast<const T*>(input(y - g - 1));
            for (size_t i = 0; i < columns.size(); ++i)
                columns[i] += static_cast<int64_t>(enter[i]) - leave[i];
        } else {
            std::fill(columns.begin(), columns.end(), 0);
            for (int dy = -g; dy <= g; ++dy) {
                const T* row = reinterpret_cast<const T*>(input(y + dy));
                for (size_t i = 0; i < columns.size(); ++i)
                    columns[i] += row[i];
            }
            running = true;
        }
        for (int c = 0; c < channels; ++c) {
            int64_t sum = 0;
            for (int x = xFirst - g; x <= xFirst + g; ++x)
                sum += columns[static_cast<size_t>(x) * channels + c];
            for (int x = xFirst;; ++x) {
                const int at = x * channels + c;
                const int s = src[at];
                // The usual 5 x 5 window divides by a constant, which the compiler turns into a
                // multiplication; the quotient is the same.
                const int64_t d = s - (area == 25 ? sum / 25 : sum / area);
                if (d > kThreshold || d < -kThreshold) {
                    int64_t v = s + d * kAmountPercent / 100;
                    out[at] = static_cast<T>(v < 0 ? 0 : (v > maxValue ? maxValue : v));
                }
                if (x == xLast)
                    break;
                sum += columns[static_cast<size_t>(x + g + 1) * channels + c] -
                       columns[static_cast<size_t>(x - g) * channels + c];
            }
        }
    }
}
}  // namespace

int UnsharpRadius(int resolution) { return resolution >= 3500 ? 1 : 0; }

void UnsharpMaskRows(const IPRowSource& input, const IPRowTarget& output, int firstRow, int lastRow, int width,
                     int height, int bits, int radius)
{
    if (bits == 16)
        SharpenRows<uint16_t>(input, output, firstRow, lastRow, width, height, radius);
    else
        SharpenRows<uint8_t>(input, output, firstRow, lastRow, width, height, radius);
}

int UnsharpMaskImage(const CIP_RawImg* source, CIP_RawImg* target, int resolution)
{
    if (!source || !source->m_pData || !target || !target->m_pData)
        return IP_ERR_NO_SOURCE;
    // The channel order flag needs no handling: every channel is treated alike.
    if (source->m_iChannels != 3 || target->m_iChannels != 3 || (source->m_iBits != 8 && source->m_iBits != 16) ||
        target->m_iBits != source->m_iBits)
        return IP_UNSHARP_FORMAT;
    if (source->m_iWidth != target->m_iWidth || source->m_iHeight != target->m_iHeight)
        return IP_UNSHARP_SIZE;
    if (source->m_pData == target->m_pData)
        return IP_UNSHARP_SIZE;  // the mask needs the unchanged source; the same buffer is refused
    const int radius = UnsharpRadius(resolution);
    const IPRowSource in = [source](int y) { return source->Row(y); };
    const IPRowTarget out = [target](int y) { return target->Row(y); };
    try {
        IPParallelRows(0, source->m_iHeight, [&](int a, int b) {
            UnsharpMaskRows(in, out, a, b, source->m_iWidth, source->m_iHeight, source->m_iBits, radius);
        });
    } catch (const std::bad_alloc&) {
        return IP_UNSHARP_ALLOC;
    }
    return IP_OK;
}

bool UnsharpMask(const char* input, const char* output, int resolution)
{
    IPFileShape shape;
    if (!IPCurrentShape(3, shape))
        return false;
    const int radius = UnsharpRadius(resolution);
    try {
        return IPStreamRowFilter(input, output, shape, 2 * radius,
                                 [&](const IPRowSource& in, int a, int b, const IPRowTarget& out) {
                                     UnsharpMaskRows(in, out, a, b, shape.width, shape.height, shape.bits, radius);
                                 });
    } catch (const std::bad_alloc&) {
        return false;
    }
}
