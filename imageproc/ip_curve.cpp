// IP_Curve: reads control points, writes 8/16-bit tables; maps RGB buffers in memory and .raw files
// in place (through the shared work buffer, or pixel by pixel / "temp.raw" for large files).
#include "imageproc/ip_curve.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "imageproc/ip_common.h"
#include "imageproc/raw_file.h"

// When this is empty, ApplyToFile16 puts "temp.raw" in ".".
std::string g_strIPWorkDir;

// A linear scan keeps m_points sorted by ascending x with no two points sharing an x, and exact
// double equality decides a match. With points at x 0, 128 and 255, AddPoint(64, 80) inserts at
// index 1, and AddPoint(128, 90) only replaces that point's y.
void IP_Curve::AddPoint(double x, double y)
{
    for (size_t i = 0; i < m_points.size(); ++i) {
        if (m_points[i].x == x) {
            m_points[i].y = y;
            return;
        }
        if (m_points[i].x > x) {
            m_points.insert(m_points.begin() + static_cast<long>(i), Point{x, y});
            return;
        }
    }
    m_points.push_back(Point{x, y});
}

// Sums one Lagrange basis term per point, which costs O(n²) per call. The denominators are nonzero
// only because AddPoint keeps every x distinct. With points (0,0) and (255,255), term 0 is 0 and
// term 1 is 255·x/255, so the curve is the identity.
double IP_Curve::Evaluate(double x) const
{
    if (m_points.size() < 2)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < m_points.size(); ++i) {
        double term = m_points[i].y;
        for (size_t j = 0; j < m_points.size(); ++j)
            if (j != i)
                term *= (x - m_points[j].x) / (m_points[i].x - m_points[j].x);
        sum += term;
    }
    return sum;
}

namespace {
template <typename T>
bool BuildTable(const std::vector<IP_Curve::Point>& pts, const IP_Curve& curve, T* out, int max)
{
    if (pts.empty())
        return false;
    const int count = max + 1;
    if (pts.size() == 1) {
        for (int i = 0; i < count; ++i)
            out[i] = 0;
        return true;
    }
    // Index i is spread evenly over the curve's x range, and the curve's output is mapped back the
    // same way. For 8 bits with points (0,0), (128,160) and (255,255), i = 128 gives x = 128,
    // Evaluate gives 160, and v = 160/255·255 = 160.
    const double x0 = pts.front().x;
    const double span = pts.back().x - x0;  // points have distinct x, so span > 0
    for (int i = 0; i < count; ++i) {
        const double x = x0 + span * i / max;
        double v = (curve.Evaluate(x) - x0) / span * max;
        // The polynomial can overshoot between and beyond the points, so v is clamped to 0..max
        // before it becomes an index-sized value.
        if (v < 0)
            v = 0;
        if (v > max)
            v = max;
        // The conversion truncates, so 159.9 is stored as 159.
        out[i] = static_cast<T>(static_cast<int>(v));
    }
    return true;
}

template <typename T>
void MapBuffer(T* buffer, const T* table, int channel, uint64_t pixels)
{
    for (uint64_t p = 0; p < pixels; ++p) {
        T* px = buffer + p * 3;
        if (channel == 3) {
            px[0] = table[px[0]];
            px[1] = table[px[1]];
            px[2] = table[px[2]];
        } else {
            px[channel] = table[px[channel]];
        }
    }
}

bool ValidChannel(int channel) { return channel >= 0 && channel <= 3; }

// A zero or negative dimension gives 0 pixels, so the mapping loops do nothing.
uint64_t Pixels(int width, int height)
{
    return width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
}

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads the whole file into `block` (shared buffer or own), maps it, writes it back.
template <typename T>
bool MapWholeFile(const char* path, const T* table, int channel, uint64_t pixels)
{
    // For example, a 1000 × 1000 16-bit image gives 1,000,000 · 3 · 2 = 6,000,000 bytes.
    const uint64_t bytes = pixels * 3 * sizeof(T);
    FilePtr in(IPOpenRegularFile(path, "rb"));
    if (!in)
        return false;
    std::unique_ptr<uint8_t[]> own;
    // Uses the shared work buffer when IPUseSharedBuffer accepts the size. Otherwise it allocates
    // its own block, which is freed on return.
    uint8_t* block = IPWorkBuffer();
    if (!IPUseSharedBuffer(bytes)) {
        own.reset(new (std::nothrow) uint8_t[bytes]);
        if (!own)
            return false;
        block = own.get();
    }
    const size_t got = std::fread(block, 1, bytes, in.get());
    // The input is closed before the same path is reopened with "w+b", which truncates the file.
    in.reset();
    // A short file is padded with zeros, so the mapped data and the rewritten file always have the
    // full width·height size.
    if (got < bytes)
        std::fill(block + got, block + bytes, 0);
    MapBuffer(reinterpret_cast<T*>(block), table, channel, pixels);
    FilePtr out(std::fopen(path, "w+b"));
    if (!out)
        return false;
    return std::fwrite(block, 1, bytes, out.get()) == bytes;
}
}  // namespace

bool IP_Curve::BuildTable8(uint8_t* out) const { return BuildTable(m_points, *this, out, 255); }
bool IP_Curve::BuildTable16(uint16_t* out) const { return BuildTable(m_points, *this, out, 65535); }

bool IP_Curve::ApplyToBuffer8(uint8_t* buffer, int channel, int width, int height) const
{
    uint8_t table[256];
    if (!buffer || !ValidChannel(channel) || !BuildTable8(table))
        return false;
    MapBuffer(buffer, table, channel, Pixels(width, height));
    return true;
}

bool IP_Curve::ApplyToBuffer16(uint16_t* buffer, int channel, int width, int height) const
{
    // The 65536-entry table is kept on the heap rather than the stack.
    std::vector<uint16_t> table(65536);
    if (!buffer || !ValidChannel(channel) || !BuildTable16(table.data()))
        return false;
    MapBuffer(buffer, table.data(), channel, Pixels(width, height));
    return true;
}

bool IP_Curve::ApplyToFile8(const char* path, int width, int height, int channel) const
{
    uint8_t table[256];
    if (!path || !ValidChannel(channel) || !BuildTable8(table))
        return false;
    const uint64_t pixels = Pixels(width, height);
    // For 8 bits, pixels·3 is the file's byte count.
    if (IPUseSharedBuffer(pixels * 3))
        return MapWholeFile(path, table, channel, pixels);
    // Too large for memory: map each pixel inside the file.
    FilePtr f(IPOpenRegularFile(path, "r+b"));
    if (!f)
        return false;
    // Work in blocks of pixels: read, map, seek back, write (same bytes as pixel by pixel).
    std::vector<uint8_t> block(3 * 65536);
    uint64_t done = 0;
    // Works in blocks of at most 65536 pixels. Each pass records the position, reads, maps, seeks
    // back and overwrites the same bytes. C stdio requires the seek between a read and a write on
    // an update stream, and the fflush before the next read.
    while (done < pixels) {
        const uint64_t n = std::min<uint64_t>(65536, pixels - done);
        const long pos = std::ftell(f.get());
        const size_t got = std::fread(block.data(), 3, n, f.get());
        if (got == 0)
            break;
        MapBuffer(block.data(), table, channel, got);
        std::fseek(f.get(), pos, SEEK_SET);
        std::fwrite(block.data(), 3, got, f.get());
        std::fflush(f.get());
        done += got;
        // A short read means the end of the file, so no pixels are added beyond it. The function
        // still returns true in that case.
        if (got < n)
            break;
    }
    return true;
}

bool IP_Curve::ApplyToFile16(int channel, const char* path, int width, int height) const
{
    std::vector<uint16_t> table(65536);
    if (!path || !ValidChannel(channel) || !BuildTable16(table.data()))
        return false;
    const uint64_t pixels = Pixels(width, height);
    // For 16 bits, pixels·6 is the file's byte count.
    if (IPUseSharedBuffer(pixels * 6))
        return MapWholeFile(path, table.data(), channel, pixels);
    // Too large: stream row by row into temp.raw, then replace the source with it.
    const std::filesystem::path temp = std::filesystem::path(g_strIPWorkDir.empty() ? "." : g_strIPWorkDir) / "temp.raw";
    {
        FilePtr in(IPOpenRegularFile(path, "rb"));
        if (!in)
            return false;
        FilePtr out(std::fopen(temp.string().c_str(), "w+b"));
        if (!out)
            return false;
        std::vector<uint16_t> row(static_cast<size_t>(width > 0 ? width : 0) * 3);
        for (int y = 0; y < height; ++y) {
            // Reads one row of width pixels at 6 bytes each; the last rows of a short file return
            // fewer.
            const size_t got = std::fread(row.data(), 6, static_cast<size_t>(width), in.get());
            if (got == 0)
                break;
            MapBuffer(row.data(), table.data(), channel, got);
            // A failed write returns false with the source file unchanged.
            if (std::fwrite(row.data(), 6, got, out.get()) != got)
                return false;
        }
    }
    std::error_code ec;
    // If the direct rename fails, the source is removed and the rename is tried once more; an
    // error from that retry makes the result false.
    std::filesystem::rename(temp, path, ec);  // replaces the source in one step
    if (ec) {
        std::filesystem::remove(path, ec);
        std::filesystem::rename(temp, path, ec);
    }
    return !ec;
}
