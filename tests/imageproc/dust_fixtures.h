// A generated scan with known dust: a clean picture, the same picture with dust spots, and the
// infrared plane (bright film, a black holder border, dark dust spots).
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "filter_fixtures.h"

namespace dtest {

struct Scan {
    ftest::Image clean, dusty, ir;
    std::vector<uint8_t> dust;  // 1 where a dust spot lies
};

inline Scan MakeScan(int w, int h, int bits, uint32_t seed, int spots, int border = 4)
{
    Scan s;
    s.clean = ftest::Image(w, h, bits, 3);
    s.ir = ftest::Image(w, h, bits, 1);
    s.dust.assign(static_cast<size_t>(w) * h, 0);
    std::mt19937 rng(seed);
    const int full = 1 << bits;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double base[3] = {0.05 + 0.9 * fx * fy, 0.05 + 0.9 * (fx + fy) / 2, 0.05 + 0.9 * fy};
            for (int c = 0; c < 3; ++c) {
                const double v = base[c] + 0.05 * std::sin(x * 0.3 + c) * std::cos(y * 0.2);
                s.clean.at(x, y, c) = static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * (full - 1));
            }
            const bool holder = x < border || y < border || x >= w - border || y >= h - border;
            const int noise = static_cast<int>(rng() % 9) - 4;
            s.ir.at(x, y) = static_cast<uint16_t>(holder ? 0 : std::clamp(full * 3 / 4 + noise * (full / 256), 0, full - 1));
        }
    s.dusty = s.clean;
    for (int i = 0; i < spots; ++i) {
        const int r = 1 + static_cast<int>(rng() % 3);
        const int cx = border + 12 + static_cast<int>(rng() % (w - 2 * border - 24));
        const int cy = border + 12 + static_cast<int>(rng() % (h - 2 * border - 24));
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r)
                    continue;
                // Dust blocks 70 to 95 % of the infrared and, nearly alike, of the visible light.
                const int block = 70 + static_cast<int>(rng() % 26);
                s.dust[static_cast<size_t>(y) * w + x] = 1;
                s.ir.at(x, y) = static_cast<uint16_t>(int64_t(full) * 3 / 4 * (100 - block) / 100);
                for (int c = 0; c < 3; ++c)
                    s.dusty.at(x, y, c) = static_cast<uint16_t>(s.clean.at(x, y, c) * (100 - block + 5) / 100);
            }
    }
    return s;
}

// Mean absolute difference over the dust pixels, in levels of the image.
inline double DustError(const Scan& s, const ftest::Image& img)
{
    double sum = 0;
    int64_t n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (s.dust[static_cast<size_t>(y) * img.width + x])
                for (int c = 0; c < 3; ++c, ++n)
                    sum += std::abs(int(img.at(x, y, c)) - int(s.clean.at(x, y, c)));
    return n ? sum / n : 0;
}

}  // namespace dtest
