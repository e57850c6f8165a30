// Writes a generated film scan with known dust for the filter and dust removal benchmarks:
// PREFIX_clean.raw (the picture), PREFIX_rgb.raw (with dust), PREFIX_ir.raw (infrared plane),
// PREFIX_mask.pgm (255 where dust lies). Seeded, so every run makes the same files. The dust lets 10
// to 35 % of the light through; with "opaque" it lets through 0 to 3 %.
//   gen_scan WIDTH HEIGHT BITS SPOTS SEED PREFIX [opaque]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 7 && !(argc == 8 && std::string(argv[7]) == "opaque")) {
        std::fprintf(stderr, "usage: gen_scan WIDTH HEIGHT BITS SPOTS SEED PREFIX [opaque]\n");
        return 2;
    }
    const int w = std::atoi(argv[1]), h = std::atoi(argv[2]), bits = std::atoi(argv[3]);
    const int spots = std::atoi(argv[4]);
    std::mt19937 rng(static_cast<uint32_t>(std::atoi(argv[5])));
    const std::string prefix = argv[6];
    const bool opaque = argc == 8;
    if (w < 64 || h < 64 || (bits != 8 && bits != 16))
        return 2;
    const int full = 1 << bits, bps = bits / 8;
    std::vector<uint16_t> clean(size_t(w) * h * 3), ir(size_t(w) * h);
    std::vector<uint8_t> mask(size_t(w) * h, 0);
    const int border = std::max(4, w / 200);
    std::normal_distribution<double> grain(0.0, 0.008);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double base[3] = {0.05 + 0.9 * fx * fy, 0.05 + 0.9 * (fx + fy) / 2, 0.05 + 0.9 * fy};
            for (int c = 0; c < 3; ++c) {
                const double v = base[c] + 0.05 * std::sin(x * 0.03 + c) * std::cos(y * 0.02) + grain(rng);
                clean[(size_t(y) * w + x) * 3 + c] = static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * (full - 1));
            }
            const bool holder = x < border || y < border || x >= w - border || y >= h - border;
            const int noise = static_cast<int>(rng() % 9) - 4;
            ir[size_t(y) * w + x] =
                static_cast<uint16_t>(holder ? 0 : std::clamp(full * 3 / 4 + noise * (full / 256), 0, full - 1));
        }
    std::vector<uint16_t> dusty = clean;
    for (int i = 0; i < spots; ++i) {
        // Specks and short hairs: discs of radius 1 to 4, a few strokes.
        const bool hair = rng() % 10 == 0;
        const int r = 1 + static_cast<int>(rng() % 4);
        const int len = hair ? 10 + static_cast<int>(rng() % 40) : 1;
        const double angle = (rng() % 360) * 3.14159265 / 180;
        const int cx = border + 60 + static_cast<int>(rng() % (w - 2 * border - 120));
        const int cy = border + 60 + static_cast<int>(rng() % (h - 2 * border - 120));
        for (int step = 0; step < len; ++step) {
            const int px = cx + static_cast<int>(step * std::cos(angle)), py = cy + static_cast<int>(step * std::sin(angle));
            const int rr = hair ? 1 : r;
            for (int y = py - rr; y <= py + rr; ++y)
                for (int x = px - rr; x <= px + rr; ++x) {
                    if ((x - px) * (x - px) + (y - py) * (y - py) > rr * rr)
                        continue;
                    const size_t at = size_t(y) * w + x;
                    const int block = opaque ? 97 + static_cast<int>(rng() % 4) : 70 + static_cast<int>(rng() % 26);
                    mask[at] = 255;
                    ir[at] = static_cast<uint16_t>(int64_t(full) * 3 / 4 * (100 - block) / 100);
                    for (int c = 0; c < 3; ++c)
                        dusty[at * 3 + c] =
                            static_cast<uint16_t>(clean[at * 3 + c] * (100 - block + (opaque ? 0 : 5)) / 100);
                }
        }
    }
    auto save = [&](const std::string& name, const std::vector<uint16_t>& s) {
        std::vector<uint8_t> bytes(s.size() * bps);
        for (size_t i = 0; i < s.size(); ++i) {
            if (bps == 2) {
                bytes[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
                bytes[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
            } else {
                bytes[i] = static_cast<uint8_t>(s[i]);
            }
        }
        FILE* f = std::fopen((prefix + name).c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            std::exit(1);
        std::fclose(f);
    };
    save("_clean.raw", clean);
    save("_rgb.raw", dusty);
    save("_ir.raw", ir);
    FILE* f = std::fopen((prefix + "_mask.pgm").c_str(), "wb");
    if (!f)
        return 1;
    std::fprintf(f, "P5\n%d %d\n255\n", w, h);
    std::fwrite(mask.data(), 1, mask.size(), f);
    std::fclose(f);
    return 0;
}
