// Generated pictures for the analysis tests: small RGB images with a known right answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "imageproc/raw_image.h"

namespace afix {

struct RGB {
    int r, g, b;
};

// An RGB image of the given depth filled by `fn(x, y)` (values in the image's own range).
inline std::unique_ptr<CIP_RawImg> Make(int w, int h, int bits, const std::function<RGB(int, int)>& fn)
{
    auto img = std::make_unique<CIP_RawImg>();
    img->Create("", bits, 3, h, w, 300);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB p = fn(x, y);
            const int v[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                const size_t i = (static_cast<size_t>(y) * w + x) * 3 + c;
                if (bits == 8)
                    img->m_pData[i] = static_cast<uint8_t>(v[c]);
                else {
                    img->m_pData[2 * i] = static_cast<uint8_t>(v[c] & 0xff);
                    img->m_pData[2 * i + 1] = static_cast<uint8_t>(v[c] >> 8);
                }
            }
        }
    return img;
}

inline RGB At(const CIP_RawImg& img, int x, int y)
{
    const size_t i = (static_cast<size_t>(y) * img.m_iWidth + x) * 3;
    if (img.m_iBits == 8)
        return RGB{img.m_pData[i], img.m_pData[i + 1], img.m_pData[i + 2]};
    auto s = [&](size_t k) { return img.m_pData[2 * k] | (img.m_pData[2 * k + 1] << 8); };
    return RGB{s(i), s(i + 1), s(i + 2)};
}

// Mean of a rectangle (inclusive).
inline RGB Mean(const CIP_RawImg& img, int l, int t, int r, int b)
{
    double s[3] = {0, 0, 0};
    int n = 0;
    for (int y = t; y <= b; ++y)
        for (int x = l; x <= r; ++x) {
            const RGB p = At(img, x, y);
            s[0] += p.r;
            s[1] += p.g;
            s[2] += p.b;
            ++n;
        }
    return RGB{int(s[0] / n + 0.5), int(s[1] / n + 0.5), int(s[2] / n + 0.5)};
}

inline int Spread(const RGB& p)
{
    const int mx = std::max({p.r, p.g, p.b}), mn = std::min({p.r, p.g, p.b});
    return mx - mn;
}

// A scene of neutral tones (a ramp with seeded texture) and a mid-grey card in the middle square
// [w/3, 2w/3) x [h/3, 2h/3); `neutral(x, y)` returns its grey level 0..1.
inline double SceneGrey(int x, int y, int w, int h, uint32_t seed = 7)
{
    if (x >= w / 3 && x < 2 * w / 3 && y >= h / 3 && y < 2 * h / 3)
        return 0.45;
    std::minstd_rand rng(seed + static_cast<uint32_t>(y * 131 + x * 7919));
    const double ramp = 0.04 + 0.9 * x / (w - 1.0);
    return std::clamp(ramp + (static_cast<int>(rng() % 41) - 20) / 1000.0, 0.0, 1.0);
}

}  // namespace afix
