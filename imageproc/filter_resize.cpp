/*
 * Resizes a raw image file of the current geometry by two scale factors, for 1 or 3 channels of 8
 * or 16 bits. Resize works out the new lengths, checks them and opens both files, then picks one
 * of two paths. When the input plus one output row would exceed the stream limit it streams
 * nearest-neighbour rows; otherwise it loads the whole input and interpolates bilinearly. Both
 * paths update g_nProgress and stop when IPAborted reports true. Only after a successful Commit is
 * RawGeometry set to the new size.
 */
#include "imageproc/filter_resize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <cstring>
#include <vector>

#include "imageproc/filter_bands.h"
#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

namespace {
// Byte limit read by ResizeStreams; atomic so it can be changed from another thread while a resize
// runs.
std::atomic<uint64_t> g_nStreamLimit{IP_SHARED_FILE_LIMIT};

template <typename T, int channels>
void BilinearRows(const uint8_t* image, int width, int height, int newWidth, int newHeight, int firstRow,
                  int lastRow, uint8_t* outRows, const std::vector<int>& x0s, const std::vector<int>& x1s,
                  const std::vector<double>& fxs)
{
    const T* src = reinterpret_cast<const T*>(image);
    const uint64_t stride = static_cast<uint64_t>(width) * channels;
    for (int j = firstRow; j < lastRow; ++j) {
        // Y = j * H / H' with no half-pixel offset; rows past the last one are clamped to it.
        const double Y = static_cast<double>(j) * height / newHeight;
        // Y is never negative, so the cast floors it. For example, height 4, newHeight 8 and j 7
        // give Y 3.5, y0 3 and fy 0.5, and y1 stays 3 because row 3 is the last row.
        int y0 = static_cast<int>(Y);
        if (y0 > height - 1)
            y0 = height - 1;
        const double fy = Y - y0;
        const int y1 = y0 >= height - 1 ? y0 : y0 + 1;
        const T* r0 = src + stride * static_cast<uint64_t>(y0);
        const T* r1 = src + stride * static_cast<uint64_t>(y1);
        // outRows holds row firstRow at its start, so the offset counts from firstRow rather than
        // from 0.
        T* out = reinterpret_cast<T*>(outRows) + static_cast<uint64_t>(j - firstRow) * newWidth * channels;
        for (int i = 0; i < newWidth; ++i) {
            const double fx = fxs[i];
            const int a = x0s[i] * channels, b = x1s[i] * channels;
            for (int c = 0; c < channels; ++c) {
                const double v = (1.0 - fy) * ((1.0 - fx) * r0[a + c] + fx * r0[b + c]) +
                                 fy * ((1.0 - fx) * r1[a + c] + fx * r1[b + c]);
                // The weights add up to 1, so v stays within the sample range; the cast truncates
                // it instead of rounding.
                out[i * channels + c] = static_cast<T>(v);
            }
        }
    }
}

using RowsFn = void (*)(const uint8_t*, int, int, int, int, int, int, uint8_t*, const std::vector<int>&,
                        const std::vector<int>&, const std::vector<double>&);

// Any bits value other than 16 takes the 8-bit instantiation.
RowsFn PickRows(int bits, int channels)
{
    if (bits == 16)
        return channels == 1 ? BilinearRows<uint16_t, 1> : BilinearRows<uint16_t, 3>;
    return channels == 1 ? BilinearRows<uint8_t, 1> : BilinearRows<uint8_t, 3>;
}

bool ResizeBilinear(FILE* in, IPOutputFile& out, const IPFileShape& shape, int newWidth, int newHeight)
{
    const uint64_t inBytes = shape.RowBytes() * static_cast<uint64_t>(shape.height);
    const uint64_t outRowBytes = static_cast<uint64_t>(newWidth) * shape.channels * (shape.bits / 8);
    // The input fills the front of the work memory, output rows go behind it; as many output rows
    // as fit are made at once (shared out between the threads) and then written.
    IPWorkMemory memory(inBytes + outRowBytes * std::min<uint64_t>(static_cast<uint64_t>(newHeight), 256));
    // Work memory may come back smaller than requested; at least one output row must fit behind
    // the input. The request caps the buffered output at 256 rows.
    if (!memory.Data() || memory.Size() < inBytes + outRowBytes)
        return false;
    uint8_t* image = memory.Data();
    IPReadZeroFill(in, image, inBytes);
    uint8_t* outArea = image + inBytes;
    // Chunk is the number of output rows that fit, never more than newHeight, so each pass fills
    // and writes up to that many rows.
    const int chunk = static_cast<int>(
        std::min<uint64_t>((memory.Size() - inBytes) / outRowBytes, static_cast<uint64_t>(newHeight)));
    std::vector<int> x0s(newWidth), x1s(newWidth);
    std::vector<double> fxs(newWidth);
    // Column positions depend only on i, so they are computed once with the same formula used for
    // rows. For example, width 3 and newWidth 2 give, for i 1, X 1.5, x0 1, x1 2 and fx 0.5.
    for (int i = 0; i < newWidth; ++i) {
        const double X = static_cast<double>(i) * shape.width / newWidth;
        int x0 = static_cast<int>(X);
        if (x0 > shape.width - 1)
            x0 = shape.width - 1;
        x0s[i] = x0;
        x1s[i] = x0 >= shape.width - 1 ? x0 : x0 + 1;
        fxs[i] = X - x0;
    }
    const RowsFn rows = PickRows(shape.bits, shape.channels);
    for (int j = 0; j < newHeight; j += chunk) {
        const int last = std::min(newHeight, j + chunk);
        // Each sub-range [a, b) writes at its own offset from j; all other inputs are only read,
        // so the threads never write to the same bytes.
        IPParallelRows(j, last, [&](int a, int b) {
            rows(image, shape.width, shape.height, newWidth, newHeight, a, b,
                 outArea + static_cast<uint64_t>(a - j) * outRowBytes, x0s, x1s, fxs);
        });
        if (!out.Write(outArea, static_cast<uint64_t>(last - j) * outRowBytes))
            return false;
        g_nProgress = static_cast<int32_t>(static_cast<int64_t>(last) * 100 / newHeight);
        if (IPAborted())
            return false;
    }
    return true;
}

bool ResizeNearest(FILE* in, IPOutputFile& out, const IPFileShape& shape, int newWidth, int newHeight,
                   bool rowsInOrder)
{
    const uint64_t rowBytes = shape.RowBytes();
    const int pixelBytes = shape.channels * (shape.bits / 8);
    std::vector<uint8_t> source(rowBytes);
    std::vector<uint8_t> row(static_cast<uint64_t>(newWidth) * pixelBytes);
    // 16.16 fixed-point steps.
    const int64_t stepX = static_cast<int64_t>(shape.width) * 65536 / newWidth;
    const int64_t stepY = static_cast<int64_t>(shape.height) * 65536 / newHeight;
    std::vector<uint32_t> columns(newWidth);
    for (int i = 0; i < newWidth; ++i)
        columns[i] = static_cast<uint32_t>((static_cast<int64_t>(i) * stepX) >> 16) * pixelBytes;
    // Starting at -1 forces a read for the first output row.
    int64_t loaded = -1;
    for (int j = 0; j < newHeight; ++j) {
        // Resize passes rowsInOrder only when scaleY is 1, which makes newHeight equal height, so
        // output row j is source row j.
        const int64_t wanted = rowsInOrder ? j : (static_cast<int64_t>(j) * stepY) >> 16;
        if (wanted != loaded) {
            // Wanted rows never decrease, so a seek is needed only when rows are skipped; the next
            // row is simply read in sequence.
            if (!rowsInOrder && wanted != loaded + 1)
                IPSeek(in, static_cast<uint64_t>(wanted) * rowBytes);
            IPReadZeroFill(in, source.data(), rowBytes);
            loaded = wanted;
        }
        uint8_t* o = row.data();
        for (int i = 0; i < newWidth; ++i, o += pixelBytes)
            std::memcpy(o, source.data() + columns[i], pixelBytes);
        if (!out.Write(row.data(), row.size()))
            return false;
        g_nProgress = static_cast<int32_t>(static_cast<int64_t>(j + 1) * 100 / newHeight);
        if (IPAborted())
            return false;
    }
    return true;
}
}  // namespace

// Invalid input, or a length past IP_RESIZE_MAX_LENGTH, gives 0. The product is truncated, so 101
// at scale 0.5 gives 50.
int ResizedLength(int length, double scale)
{
    if (!std::isfinite(scale) || scale <= 0 || length <= 0)
        return 0;
    const double v = std::trunc(length * scale);
    return v > IP_RESIZE_MAX_LENGTH ? 0 : static_cast<int>(v);
}

bool ResizeStreams(int width, int height, int bits, int channels, int newWidth)
{
    // Pixel bytes for the whole input plus one output row, which is what the bilinear path needs
    // at the least.
    const uint64_t bytes = static_cast<uint64_t>(channels) * (bits / 8) *
                           (static_cast<uint64_t>(newWidth) + static_cast<uint64_t>(width) * height);
    return bytes > g_nStreamLimit;
}

// Passing 0 restores the default limit.
void IPSetResizeStreamLimit(uint64_t bytes) { g_nStreamLimit = bytes ? bytes : IP_SHARED_FILE_LIMIT; }

bool Resize(const char* input, const char* output, double scaleX, double scaleY, int channels)
{
    if (channels != 1 && channels != 3)
        return false;
    IPFileShape shape;
    if (!IPCurrentShape(channels, shape))
        return false;
    const int newWidth = ResizedLength(shape.width, scaleX);
    const int newHeight = ResizedLength(shape.height, scaleY);
    uint64_t outBytes = 0;
    if (newWidth < 1 || newHeight < 1 || !IPCheckRawGeometry(newWidth, newHeight, shape.bits, channels, &outBytes))
        return false;  // nothing is opened, so an existing output stays as it was
    IPFilePtr in(IPOpenRegularFile(input, "rb"));
    if (!in)
        return false;
    IPOutputFile out;
    if (!out.Open(input, output))
        return false;
    g_nProgress = 0;
    bool done;
    // A std::bad_alloc thrown while building the lookup vectors or row buffers is turned into a
    // false result.
    try {
        if (ResizeStreams(shape.width, shape.height, shape.bits, channels, newWidth))
            done = ResizeNearest(in.get(), out, shape, newWidth, newHeight, scaleY == 1.0);
        else
            done = ResizeBilinear(in.get(), out, shape, newWidth, newHeight);
    } catch (const std::bad_alloc&) {
        done = false;
    }
    if (!done || !out.Commit())
        return false;
    // The geometry changes only after a successful commit, so a failed resize leaves the current
    // size for later calls.
    RawGeometry().width = newWidth;
    RawGeometry().height = newHeight;
    return true;
}
