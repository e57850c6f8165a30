// Small generated images and settings for the filter and dust removal tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imageproc/filter_bands.h"
#include "imageproc/ip_common.h"
#include "imageproc/raw_image.h"
#include "test_util.h"

namespace ftest {

// Samples of an image (row-major, channels interleaved) with its shape.
struct Image {
    int width = 0, height = 0, bits = 8, channels = 3;
    std::vector<uint16_t> s;

    Image() = default;
    Image(int w, int h, int b, int c, uint16_t fill = 0)
        : width(w), height(h), bits(b), channels(c), s(static_cast<size_t>(w) * h * c, fill) {}
    uint16_t& at(int x, int y, int c = 0) { return s[(static_cast<size_t>(y) * width + x) * channels + c]; }
    uint16_t at(int x, int y, int c = 0) const { return s[(static_cast<size_t>(y) * width + x) * channels + c]; }
    int maxValue() const { return bits == 16 ? 65535 : 255; }

    std::vector<uint8_t> Bytes() const
    {
        if (bits == 16)
            return qtest::Pack16(s);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    static Image FromBytes(const std::vector<uint8_t>& b, int w, int h, int bits, int c)
    {
        Image img(w, h, bits, c);
        if (bits == 16)
            img.s = qtest::Unpack16(b);
        else
            img.s.assign(b.begin(), b.end());
        return img;
    }
    // A CIP_RawImg holding a copy of the samples.
    void Into(CIP_RawImg& raw) const
    {
        raw.Create("", bits, channels, height, width, 0);
        const auto b = Bytes();
        std::memcpy(raw.m_pData, b.data(), b.size());
    }
    static Image From(const CIP_RawImg& raw)
    {
        std::vector<uint8_t> b(raw.m_pData, raw.m_pData + raw.m_nDataSize);
        return FromBytes(b, raw.m_iWidth, raw.m_iHeight, raw.m_iBits, raw.m_iChannels);
    }
    bool operator==(const Image& o) const
    {
        return width == o.width && height == o.height && bits == o.bits && channels == o.channels && s == o.s;
    }
};

// A seeded image: a smooth gradient with noise and a few impulses, so every branch of the filters runs.
inline Image Noisy(int w, int h, int bits, int channels, uint32_t seed, int noise = 12)
{
    Image img(w, h, bits, channels);
    std::mt19937 rng(seed);
    const int scale = bits == 16 ? 257 : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                int v = (x * 255 / std::max(1, w - 1) + y * 97 / std::max(1, h - 1) + c * 40) % 256;
                v += static_cast<int>(rng() % (2 * noise + 1)) - noise;
                if (rng() % 53 == 0)
                    v = rng() % 2 ? 255 : 0;
                v = std::clamp(v, 0, 255) * scale;
                if (bits == 16)
                    v = std::clamp(v + static_cast<int>(rng() % 257) - 128, 0, 65535);
                img.at(x, y, c) = static_cast<uint16_t>(v);
            }
    return img;
}

// A seeded 16-bit image that mixes, patch by patch, what vector code gets wrong first: full-range
// noise, the extremes 0 and 65535, samples with a zero low byte, samples in the top key (65280 and
// up), hard edges and gentle gradients with grain.
inline Image Harsh16(int w, int h, int channels, uint32_t seed)
{
    Image img(w, h, 16, channels);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int grain = static_cast<int>(rng() % 601) - 300;
                int v = 0;
                switch ((x / 7 + y / 5 + c) % 6) {
                case 0: v = static_cast<int>(rng() % 65536); break;
                case 1: v = static_cast<int>(rng() % 256) * 256; break;
                case 2: v = rng() % 2 ? 65535 : 0; break;
                case 3: v = 65280 + static_cast<int>(rng() % 256); break;
                case 4: v = (x % 11 < 5 ? 1000 : 60000) + grain; break;
                default: v = x * 65535 / std::max(1, w - 1) + grain; break;
                }
                img.at(x, y, c) = static_cast<uint16_t>(std::clamp(v, 0, 65535));
            }
    return img;
}

// Sets RawGeometry and, optionally, a small shared work buffer (forcing many bands); restores both.
class Setting {
public:
    Setting(int width, int height, int bits, size_t sharedBytes = 0, int threads = 0)
    {
        IPResetState();
        RawGeometry().width = width;
        RawGeometry().height = height;
        RawGeometry().bits = bits;
        m_savedBuffer = SharedWorkBuffer;
        m_savedSize = g_nWorkBufferSize;
        if (sharedBytes) {
            m_buffer.assign(sharedBytes, 0xCD);
            SharedWorkBuffer = m_buffer.data();
            g_nWorkBufferSize = static_cast<int32_t>(sharedBytes);
        } else {
            SharedWorkBuffer = nullptr;
            g_nWorkBufferSize = 0;
        }
        IPSetFilterThreads(threads);
    }
    ~Setting()
    {
        SharedWorkBuffer = m_savedBuffer;
        g_nWorkBufferSize = m_savedSize;
        IPSetFilterThreads(0);
        IPResetState();
    }

private:
    std::vector<uint8_t> m_buffer;
    uint8_t* m_savedBuffer = nullptr;
    int32_t m_savedSize = 0;
};

inline void Save(const std::string& path, const Image& img) { qtest::WriteFile(path, img.Bytes()); }
inline Image Load(const std::string& path, int w, int h, int bits, int channels)
{
    return Image::FromBytes(qtest::ReadBytes(path), w, h, bits, channels);
}

}  // namespace ftest
