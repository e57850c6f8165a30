/*
 * Implements the pixel operations of an 8-bit RGB picture whose pixels live in one vector that
 * copies of the picture share. Each operation that returns a picture first checks IsOk and the
 * requested size. It then builds a fresh output through the three-argument constructor and returns
 * that output still empty if allocation failed, so callers should test IsOk on the result. Copy,
 * Scale, GetSubImage, Mirror and Rotate90 leave this picture untouched. SetRGB and Paste write
 * into the shared buffer, so they also change every copy sharing it.
 */
#include "image/picture.h"

#include <algorithm>
#include <cstring>
#include <new>

OrvikPicture::OrvikPicture(int width, int height, bool clear)
{
    if (width < 1 || height < 1)
        return;
    try {
        auto pixels = std::make_shared<std::vector<uint8_t>>();
        // The product is taken in size_t because a size such as 40000 x 40000 x 3 (4.8e9 bytes)
        // exceeds the int range.
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
        if (clear)
            pixels->assign(bytes, 0);
        else
            pixels->resize(bytes);
        // The size fields are set only after allocation succeeded, so a bad_alloc leaves width and
        // height 0 and the picture empty.
        m_pPixels = std::move(pixels);
        m_nWidth = width;
        m_nHeight = height;
    } catch (const std::bad_alloc&) {
    }
}

void OrvikPicture::SetRGB(int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    // Coordinates outside the picture are ignored rather than written.
    if (!IsOk() || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return;
    uint8_t* p = GetData() + Offset(x, y);
    p[0] = r, p[1] = g, p[2] = b;
}

OrvikPicture OrvikPicture::Copy() const
{
    OrvikPicture out;
    if (!IsOk())
        return out;
    out.m_nWidth = m_nWidth;
    out.m_nHeight = m_nHeight;
    // The vector itself is copied, so out no longer shares pixels with this picture.
    out.m_pPixels = std::make_shared<std::vector<uint8_t>>(*m_pPixels);
    return out;
}

OrvikPicture OrvikPicture::Scale(int width, int height) const
{
    if (!IsOk() || width < 1 || height < 1)
        return OrvikPicture();
    // The same size returns a copy that shares this buffer, not new pixels.
    if (width == m_nWidth && height == m_nHeight)
        return *this;
    const uint8_t* src = GetData();
    const size_t oldW = static_cast<size_t>(m_nWidth), oldH = static_cast<size_t>(m_nHeight);

    // A reduction by whole factors: each target pixel is the truncated mean of its block.
    if (oldW % width == 0 && oldH % height == 0 && m_nWidth >= width && m_nHeight >= height) {
        // For example, 640x480 to 160x120 gives fx = fy = 4, so each output channel is the sum of
        // 16 source samples divided by 16, with the remainder dropped.
        const size_t fx = oldW / width, fy = oldH / height;
        OrvikPicture out(width, height, false);
        if (!out.IsOk())
            return out;
        uint8_t* dst = out.GetData();
        const size_t count = fx * fy;
        for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
            for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
                unsigned long sum[3] = {0, 0, 0};
                for (size_t by = 0; by < fy; ++by) {
                    // Points at the first pixel of block row by: source row y*fy+by, column x*fx.
                    const uint8_t* p = src + ((y * fy + by) * oldW + x * fx) * 3;
                    for (size_t bx = 0; bx < fx; ++bx, p += 3) {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                }
                for (int c = 0; c < 3; ++c)
                    *dst++ = static_cast<uint8_t>(sum[c] / count);
            }
        }
        return out;
    }

    // Nearest pixel: the source position advances by old/new in 16.16 fixed point, from 0.
    OrvikPicture out(width, height, false);
    if (!out.IsOk())
        return out;
    uint8_t* dst = out.GetData();
    // For example, 3 columns to 2 gives stepX = (3<<16)/2 = 98304, so x=0 reads column 0 and x=1
    // reads column 1. Truncating the step keeps the last sx below oldW<<16, so every read stays
    // inside the source.
    const unsigned long stepX = (static_cast<unsigned long>(oldW) << 16) / static_cast<unsigned long>(width);
    const unsigned long stepY = (static_cast<unsigned long>(oldH) << 16) / static_cast<unsigned long>(height);
    unsigned long sy = 0;
    for (int y = 0; y < height; ++y, sy += stepY) {
        const uint8_t* row = src + (sy >> 16) * oldW * 3;
        unsigned long sx = 0;
        for (int x = 0; x < width; ++x, sx += stepX) {
            const uint8_t* p = row + (sx >> 16) * 3;
            *dst++ = p[0];
            *dst++ = p[1];
            *dst++ = p[2];
        }
    }
    return out;
}

OrvikPicture OrvikPicture::GetSubImage(int x, int y, int width, int height) const
{
    // The sums are widened to 64 bits so that x + width cannot overflow int before the comparison.
    if (!IsOk() || x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > m_nWidth ||
        int64_t{y} + height > m_nHeight)
        return OrvikPicture();
    OrvikPicture out(width, height, false);
    if (!out.IsOk())
        return out;
    for (int row = 0; row < height; ++row)
        std::memcpy(out.GetData() + out.Offset(0, row), GetData() + Offset(x, y + row), static_cast<size_t>(width) * 3);
    return out;
}

void OrvikPicture::Paste(const OrvikPicture& other, int x, int y)
{
    if (!IsOk() || !other.IsOk())
        return;
    // The overlap, in this picture's coordinates.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // x1 and y1 are exclusive. For example, a 100x50 picture pasted at (-30, 10) into an 80x40 one
    // gives x0=0, x1=70, y0=10, y1=40, and reading starts at source column 30, row 0.
    const int x1 = static_cast<int>(std::min<int64_t>(int64_t{x} + other.m_nWidth, m_nWidth));
    const int y1 = static_cast<int>(std::min<int64_t>(int64_t{y} + other.m_nHeight, m_nHeight));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Both may share one buffer (a picture pasted into itself): memmove keeps the rows intact.
    for (int row = y0; row < y1; ++row)
        std::memmove(GetData() + Offset(x0, row), other.GetData() + other.Offset(x0 - x, row - y),
                     static_cast<size_t>(x1 - x0) * 3);
}

OrvikPicture OrvikPicture::Mirror(bool horizontally) const
{
    if (!IsOk())
        return OrvikPicture();
    OrvikPicture out(m_nWidth, m_nHeight, false);
    if (!out.IsOk())
        return out;
    for (int y = 0; y < m_nHeight; ++y) {
        if (horizontally) {
            const uint8_t* s = GetData() + Offset(0, y);
            // d starts at the row's last pixel and walks backwards while s walks forwards; Offset
            // of this picture also fits out because both have the same width.
            uint8_t* d = out.GetData() + Offset(m_nWidth - 1, y);
            for (int x = 0; x < m_nWidth; ++x, s += 3, d -= 3)
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
        } else {
            // Row y is copied whole into row H-1-y of the output.
            std::memcpy(out.GetData() + Offset(0, m_nHeight - 1 - y), GetData() + Offset(0, y),
                        static_cast<size_t>(m_nWidth) * 3);
        }
    }
    return out;
}

OrvikPicture OrvikPicture::Rotate90(bool clockwise) const
{
    if (!IsOk())
        return OrvikPicture();
    const int W = m_nWidth, H = m_nHeight;
    // The output is H pixels wide and W pixels high.
    OrvikPicture out(H, W, false);
    if (!out.IsOk())
        return out;
    // Source (x, y) goes to (H - 1 - y, x) clockwise and to (y, W - 1 - x) counter-clockwise.
    for (int y = 0; y < H; ++y) {
        const uint8_t* s = GetData() + Offset(0, y);
        for (int x = 0; x < W; ++x, s += 3) {
            // For example, with W=3 and H=2, clockwise sends source (0,0) to (1,0), the top-right
            // corner of the 2x3 output.
            uint8_t* d = out.GetData() + (clockwise ? out.Offset(H - 1 - y, x) : out.Offset(y, W - 1 - x));
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
    }
    return out;
}
