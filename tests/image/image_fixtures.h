// Small generated pictures and raw files for the image model tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/picture.h"

namespace imgtest {

// RGB bytes of a w x h picture from a seeded generator.
inline std::vector<uint8_t> RandomBytes(int w, int h, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen() & 0xff);
    return v;
}

inline OrvikPicture PictureFrom(const std::vector<uint8_t>& rgb, int w, int h)
{
    OrvikPicture img(w, h, false);
    std::copy(rgb.begin(), rgb.end(), img.GetData());
    return img;
}

inline std::vector<uint8_t> BytesOf(const OrvikPicture& img)
{
    return std::vector<uint8_t>(img.GetData(), img.GetData() + static_cast<size_t>(img.GetWidth()) * img.GetHeight() * 3);
}

// One pixel picture.
inline OrvikPicture Pixel(int r, int g, int b)
{
    OrvikPicture img(1, 1, false);
    img.SetRGB(0, 0, static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b));
    return img;
}

inline std::vector<int> RGBOf(const OrvikPicture& img, int x = 0, int y = 0)
{
    return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)};
}

// 8-bit samples widened to 16 bits (v x 257), as little-endian bytes.
inline std::vector<uint8_t> Widen16(const std::vector<uint8_t>& rgb8)
{
    std::vector<uint8_t> out;
    out.reserve(rgb8.size() * 2);
    for (uint8_t v : rgb8) {
        const uint16_t s = static_cast<uint16_t>(v * 257);
        out.push_back(static_cast<uint8_t>(s));
        out.push_back(static_cast<uint8_t>(s >> 8));
    }
    return out;
}

}  // namespace imgtest
