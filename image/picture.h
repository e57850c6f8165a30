// OrvikPicture: an 8-bit interleaved RGB picture, the pixel store of the image model (frame records,
// selections, edits). The windows turn it into a wxImage or wxBitmap only where they draw
// (ui/picture_wx.h), so the model needs nothing of the GUI toolkit.
//
// Copying a picture shares its pixels, as a handle does (writing through GetData of one copy changes
// the other); Copy() gives a picture of its own. An empty picture (default, or a size below 1) is
// not IsOk and has no data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class OrvikPicture {
public:
    OrvikPicture() = default;
    // A width x height picture, black when `clear`, else with undefined pixels. A size below 1, or
    // one that cannot be allocated, gives an empty picture.
    OrvikPicture(int width, int height, bool clear = true);

    bool IsOk() const { return m_pPixels != nullptr; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    // The pixels, row by row, three bytes (R, G, B) each; null when empty.
    uint8_t* GetData() const { return m_pPixels ? m_pPixels->data() : nullptr; }
    size_t PixelCount() const { return static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight); }

    uint8_t GetRed(int x, int y) const { return GetData()[Offset(x, y)]; }
    uint8_t GetGreen(int x, int y) const { return GetData()[Offset(x, y) + 1]; }
    uint8_t GetBlue(int x, int y) const { return GetData()[Offset(x, y) + 2]; }
    void SetRGB(int x, int y, uint8_t r, uint8_t g, uint8_t b);

    // A picture with its own copy of the pixels (empty for an empty picture).
    OrvikPicture Copy() const;
    // Scaled to width x height by the nearest pixel (16.16 fixed-point steps from the top-left
    // corner); a reduction by whole factors on both axes averages each block instead. The same size
    // gives this picture (shared); an empty picture or a size below 1 gives an empty one.
    OrvikPicture Scale(int width, int height) const;
    // A copy of the rectangle x, y, width, height; empty unless the rectangle lies inside.
    OrvikPicture GetSubImage(int x, int y, int width, int height) const;
    // Copies `other` with its top-left corner at x, y; what falls outside is dropped.
    void Paste(const OrvikPicture& other, int x, int y);
    // Left to right (`horizontally`) or top to bottom.
    OrvikPicture Mirror(bool horizontally) const;
    // A quarter turn, clockwise or counter-clockwise.
    OrvikPicture Rotate90(bool clockwise) const;

private:
    size_t Offset(int x, int y) const
    {
        return (static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x)) * 3;
    }

    int m_nWidth = 0;
    int m_nHeight = 0;
    std::shared_ptr<std::vector<uint8_t>> m_pPixels;
};
