/*
 * Builds synthetic test images and film defects for a simulator. MakeProceduralScene fills a
 * zeroed Texture with procedural histology or landscape art and then stamps neutral patches over
 * it. LoadPictureScene reads a binary PPM/PGM file, centre-crops it to 3:2, shrinks it by nearest
 * sampling and maps samples through an sRGB-to-linear table. Every texture sample is a 12-bit
 * value from 0 to 4095 in a uint16_t, stored row-major with three interleaved channels.
 * MakeDefects returns specks, fibres and scratches whose positions and widths are in inches.
 */
#include "plugins/sim/sim_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Keeps the top 53 bits of the mixed hash and divides by 2^53, giving a value in [0,1). The same
// seed and lattice point always give the same value, so the noise is repeatable.
double Hash01(uint64_t seed, int64_t x, int64_t y)
{
    const uint64_t h = Mix64(seed ^ Mix64(static_cast<uint64_t>(x) * 0x632be59bd9b4e019ULL ^
                                         static_cast<uint64_t>(y) * 0x85157af5ULL));
    return (h >> 11) * (1.0 / 9007199254740992.0);
}

// Smoothstep. It keeps 0, 0.5 and 1 fixed and flattens both ends; for example, 0.25 becomes
// 0.15625.
double Smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// Value noise on a unit lattice, 0..1.
double ValueNoise(uint64_t seed, double x, double y)
{
    // Uses floor rather than truncation so negative coordinates pick the right cell: x = -0.3
    // gives cell -1 with fraction 0.7.
    const double fx = std::floor(x), fy = std::floor(y);
    const int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
    const double tx = Smooth(x - fx), ty = Smooth(y - fy);
    const double a = Hash01(seed, ix, iy), b = Hash01(seed, ix + 1, iy);
    const double c = Hash01(seed, ix, iy + 1), d = Hash01(seed, ix + 1, iy + 1);
    // Blends the four corner values bilinearly with smoothed weights, so the result stays within
    // the range of the corners, [0,1).
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

// Adds octaves at halving amplitude and growing frequency, then divides by the summed amplitudes
// so the result stays in 0..1.
double Fbm(uint64_t seed, double x, double y, int octaves)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        // Each octave offsets the seed, so its lattice values differ from those of the other
        // layers.
        sum += amp * ValueNoise(seed + i * 7919, x, y);
        norm += amp;
        // With four octaves, the last one samples at about 2.03^3 ≈ 8.4 times the first frequency.
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5;
    }
    return sum / norm;
}

struct Rgb {
    double r, g, b;
};

// Clamps t, so callers can pass unbounded ramps and get a hard stop at either colour.
Rgb Mix(const Rgb& a, const Rgb& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Clamps each channel and quantises it to 0..4095. It does no bounds check, so x and y must lie
// inside the texture.
void Put(Texture& t, int x, int y, const Rgb& c)
{
    uint16_t* p = &t.rgb[(static_cast<size_t>(y) * t.width + x) * 3];
    p[0] = static_cast<uint16_t>(std::lround(std::clamp(c.r, 0.0, 1.0) * 4095));
    p[1] = static_cast<uint16_t>(std::lround(std::clamp(c.g, 0.0, 1.0) * 4095));
    p[2] = static_cast<uint16_t>(std::lround(std::clamp(c.b, 0.0, 1.0) * 4095));
}

// Neutral patches: dark, middle grey and light, in the lower left corner.
void NeutralPatches(Texture& t)
{
    // For a 1536x1024 texture: size 102, y0 = 1024-102-42 = 880, and the patches start at x = 64,
    // 178 and 292 (a step of size plus size/8).
    const int size = t.height / 10;
    const int y0 = t.height - size - t.height / 24;
    const double levels[3] = {0.05, 0.18, 0.60};
    for (int k = 0; k < 3; ++k) {
        const int x0 = t.width / 24 + k * (size + size / 8);
        // These loops stop at the texture edge, so the patches are clipped on small textures.
        for (int y = y0; y < y0 + size && y < t.height; ++y)
            for (int x = x0; x < x0 + size && x < t.width; ++x)
                Put(t, x, y, {levels[k], levels[k], levels[k]});
    }
}

// Paints the stained background per pixel, then stamps nuclei that read back and blend with what
// is already there.
void Histology(Texture& t, uint64_t seed)
{
    const int w = t.width, h = t.height;
    const Rgb glass{0.92, 0.92, 0.90};
    const Rgb stroma{0.86, 0.55, 0.70};      // eosin
    const Rgb stromaDense{0.72, 0.32, 0.52};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Both coordinates are divided by the height, so features are not stretched on
            // non-square textures.
            const double u = static_cast<double>(x) / h, v = static_cast<double>(y) / h;
            const double tissue = Fbm(seed, u * 2.2, v * 2.2, 4);
            // Vertical frequency 26 against horizontal 3 gives streaks along x, bent by a
            // low-frequency warp.
            const double fibre = Fbm(seed + 11, u * 3.0, v * 26.0 + 4.0 * Fbm(seed + 12, u * 2, v * 2, 2), 3);
            Rgb c = Mix(stroma, stromaDense, (fibre - 0.35) * 2.2);
            // Tissue below 0.34 shows bare glass; at 0.34 + 1/12 ≈ 0.423 and above, the stain is
            // full.
            const double edge = Smooth(std::clamp((tissue - 0.34) * 12.0, 0.0, 1.0));
            c = Mix(glass, c, edge);
            Put(t, x, y, c);
        }
    }
    // Nuclei: dark purple ellipses (haematoxylin), some brown (a positive immunostain).
    Rng rng(seed ^ 0x5151);
    const int nuclei = 3700;  // the same tissue whatever the texture's size
    // Radii scale with the texture width relative to 1536, with a floor of 0.7 pixel.
    const double scale = w / 1536.0;
    for (int i = 0; i < nuclei; ++i) {
        const double cx = rng.Range(0, w), cy = rng.Range(0, h);
        const double u = cx / h, v = cy / h;
        // Repeats the background's tissue value. The threshold 0.37 lies inside the glass-to-stain
        // ramp (edge ≈ 0.30 there), so nuclei can sit on partly stained pixels.
        if (Fbm(seed, u * 2.2, v * 2.2, 4) < 0.37)
            continue;  // no cells on bare glass
        // An angle range of 0..pi is enough because an ellipse is symmetric under a half turn.
        const double rx = std::max(0.7, rng.Range(2.5, 6.0) * scale), ry = rx * rng.Range(0.6, 1.0), ang = rng.Range(0, 3.14159);
        const bool brown = rng.Uniform() < 0.18;
        const Rgb core = brown ? Rgb{0.38, 0.20, 0.08} : Rgb{0.22, 0.14, 0.42};
        const double ca = std::cos(ang), sa = std::sin(ang);
        // Since ry ≤ rx, a box of half-size ceil(rx)+1 covers the ellipse at any rotation.
        const int r = static_cast<int>(std::ceil(rx)) + 1;
        for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y) {
            for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const double dx = x - cx, dy = y - cy;
                // Rotates the offset into the ellipse's axes; d ≤ 1 means inside.
                const double a = (dx * ca + dy * sa) / rx, b = (-dx * sa + dy * ca) / ry;
                const double d = a * a + b * b;
                if (d > 1.0)
                    continue;
                uint16_t* p = &t.rgb[(static_cast<size_t>(y) * w + x) * 3];
                // Converts the stored 12-bit value back to 0..1, so overlapping nuclei blend onto
                // earlier ones.
                const Rgb old{p[0] / 4095.0, p[1] / 4095.0, p[2] / 4095.0};
                const double grain = 0.85 + 0.3 * Hash01(seed + 99, x, y);
                // At the centre the weight is 1.2·grain ≥ 1.02, which clamps to the full core
                // colour; at the rim (d = 1) it is 0.17..0.23, which softens the edge.
                Rgb c = Mix(old, core, (1.2 - d) * grain);
                Put(t, x, y, c);
            }
        }
    }
}

void Landscape(Texture& t, uint64_t seed)
{
    const int w = t.width, h = t.height;
    // The horizon falls between 0.49 and 0.55 of the height.
    const double horizon = 0.52 + 0.06 * (Hash01(seed, 1, 2) - 0.5);
    const double sunX = 0.2 + 0.6 * Hash01(seed, 3, 4), sunY = 0.12 + 0.15 * Hash01(seed, 5, 6);
    for (int y = 0; y < h; ++y) {
        const double v = static_cast<double>(y) / h;
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w;
            const double aspect = static_cast<double>(w) / h;
            Rgb c;
            // Ridge lines: far mountains, then near hills.
            const double far = horizon - 0.20 * Fbm(seed + 21, u * 3.0, 0.5, 5);
            const double near = horizon + 0.02 - 0.10 * Fbm(seed + 31, u * 2.0, 3.5, 4);
            const double lakeTop = horizon + 0.08, lakeBottom = horizon + 0.20;
            if (v < far) {
                const Rgb top{0.10, 0.22, 0.62}, low{0.55, 0.68, 0.88};
                // Fades from the top colour to the pale horizon colour as v goes from 0 to the far
                // ridge.
                c = Mix(top, low, v / far);
                const double cloud = Fbm(seed + 41, u * 4.0 * aspect, v * 9.0, 5);
                c = Mix(c, Rgb{0.90, 0.90, 0.92}, (cloud - 0.55) * 3.0);
                const double ds = std::hypot((u - sunX) * aspect, v - sunY);
                // The sun weight reaches 1 at distance 0.025 and 0 at 0.05 (in height units),
                // giving a solid disc with a soft rim.
                c = Mix(c, Rgb{1.0, 0.96, 0.82}, (0.05 - ds) * 40.0);
            } else if (v < near) {
                const double rock = Fbm(seed + 51, u * 30.0, v * 30.0, 4);
                c = Mix(Rgb{0.22, 0.26, 0.34}, Rgb{0.42, 0.44, 0.50}, rock);
                // Snow fades from full at the ridge line to none 0.02 below it.
                if (v < far + 0.02)
                    c = Mix(c, Rgb{0.85, 0.86, 0.90}, (far + 0.02 - v) * 60.0);  // snow
            } else if (v > lakeTop && v < lakeBottom && u > 0.25 && u < 0.85) {
                const double ripple = Fbm(seed + 61, u * 8.0, v * 120.0, 3);
                c = Mix(Rgb{0.06, 0.14, 0.30}, Rgb{0.30, 0.42, 0.62}, ripple);
            } else {
                const double grass = Fbm(seed + 71, u * 40.0, v * 60.0, 4);
                // Grass brightens toward the bottom through (v - horizon)·0.8.
                c = Mix(Rgb{0.05, 0.16, 0.03}, Rgb{0.22, 0.38, 0.08}, grass + (v - horizon) * 0.8);
                // Flowers are drawn on 3x3-pixel blocks: about 1.5% of blocks in the bottom fifth.
                if (Hash01(seed + 81, x / 3, y / 3) > 0.985 && v > 0.8)
                    c = Rgb{0.85, 0.70, 0.10};  // flowers
            }
            Put(t, x, y, c);
        }
    }
    // A red barn on the near shore.
    const int bx = static_cast<int>(w * (0.08 + 0.1 * Hash01(seed, 7, 8))), by = static_cast<int>(h * (horizon + 0.05));
    for (int y = by - h / 16; y < by; ++y)
        for (int x = bx; x < bx + w / 14; ++x)
            if (x >= 0 && y >= 0 && x < w && y < h)
                Put(t, x, y, Rgb{0.50, 0.06, 0.04});
}

// Skips whitespace and '#' comments up to the end of the line, then reads decimal digits. It fails
// on a non-digit or on a value over 1000000, which bounds w·h before the caller multiplies them.
bool ReadToken(FILE* f, long& value)
{
    int c = std::fgetc(f);
    while (c != EOF) {
        if (c == '#') {
            while (c != EOF && c != '\n')
                c = std::fgetc(f);
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            c = std::fgetc(f);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9')
        return false;
    value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > 1000000)
            return false;
        c = std::fgetc(f);
    }
    // For maxval, the consumed character is the separator before the binary data, so the caller's
    // next fread starts at the pixels.
    return true;  // the single whitespace after the last number is consumed
}

double SrgbToLinear(double s)
{
    // The inverse sRGB transfer curve, with its linear segment below 0.04045.
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
}  // namespace

Texture MakeProceduralScene(const std::string& kind, uint64_t seed, int width, int height)
{
    Texture t;
    t.width = width;
    t.height = height;
    t.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    // Any kind other than "landscape" gives histology.
    if (kind == "landscape")
        Landscape(t, seed);
    else
        Histology(t, seed);
    // Drawn last, so the patches overwrite the scene.
    NeutralPatches(t);
    return t;
}

// On failure it returns false with a message. out is assigned only after the header and data have
// both been read in full.
bool LoadPictureScene(const std::string& path, Texture& out, std::string& error, int maxWidth)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    char magic[2] = {0, 0};
    long w = 0, h = 0, maxval = 0;
    // P5 means grey and P6 means RGB. The short-circuit stops reading tokens after the first
    // failure.
    const bool header = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6') &&
                        ReadToken(f, w) && ReadToken(f, h) && ReadToken(f, maxval);
    if (!header || w < 2 || h < 2 || maxval < 1 || maxval > 65535 || w * h > 100000000L) {
        std::fclose(f);
        error = "not a binary PPM/PGM picture: " + path;
        return false;
    }
    const int channels = magic[1] == '6' ? 3 : 1;
    // Samples above 255 take two bytes, read big-endian below.
    const int bytes = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> data(static_cast<size_t>(w) * h * channels * bytes);
    const bool complete = std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    if (!complete) {
        error = "picture data is short: " + path;
        return false;
    }
    // Centre crop to 3:2 (landscape) and scale down by whole-pixel sampling.
    long cw = w, ch = h;
    // For 4000x3000: 8000 ≤ 9000, so ch = 2666 and y0 = 167. For 6000x3000: cw = 4500 and x0 =
    // 750.
    if (cw * 2 > ch * 3)
        cw = ch * 3 / 2;
    else
        ch = cw * 2 / 3;
    const long x0 = (w - cw) / 2, y0 = (h - ch) / 2;
    // Never upscales. For a 4000-wide crop with maxWidth 1536, oh = 2666·1536/4000 = 1023.
    const int ow = static_cast<int>(std::min<long>(cw, maxWidth));
    const int oh = static_cast<int>(std::max<long>(1, ch * ow / cw));
    // A table with one entry per possible sample value, mapping it to 12-bit linear light.
    std::vector<uint16_t> lut(static_cast<size_t>(maxval) + 1);
    for (long i = 0; i <= maxval; ++i)
        lut[i] = static_cast<uint16_t>(std::lround(SrgbToLinear(static_cast<double>(i) / maxval) * 4095));
    out.width = ow;
    out.height = oh;
    out.rgb.assign(static_cast<size_t>(ow) * oh * 3, 0);
    for (int y = 0; y < oh; ++y) {
        // Nearest sampling: sy stays below y0+ch because y < oh.
        const long sy = y0 + static_cast<long>(y) * ch / oh;
        for (int x = 0; x < ow; ++x) {
            const long sx = x0 + static_cast<long>(x) * cw / ow;
            for (int c = 0; c < 3; ++c) {
                // Grey input repeats its one sample in all three channels.
                const size_t i = (static_cast<size_t>(sy) * w + sx) * channels + (channels == 3 ? c : 0);
                const long v = bytes == 2 ? (data[i * 2] << 8 | data[i * 2 + 1]) : data[i];
                // Clamping to maxval keeps out-of-range samples inside the table.
                out.rgb[(static_cast<size_t>(y) * ow + x) * 3 + c] = lut[std::min(v, maxval)];
            }
        }
    }
    return true;
}

// Draws count specks, max(1, count/5) fibres (so one even when count is 0), and scratches only
// when count > 0. Dividing by 25400 converts micrometres to inches.
std::vector<Defect> MakeDefects(uint64_t seed, double widthIn, double heightIn, int count)
{
    std::vector<Defect> out;
    Rng rng(seed ^ 0xd05dd05dULL);
    constexpr double kMicron = 1.0 / 25400.0;
    for (int i = 0; i < count; ++i) {
        Defect d;
        d.kind = DefectKind::Speck;
        d.xs = {rng.Range(0, widthIn)};
        d.ys = {rng.Range(0, heightIn)};
        // Log-uniform between 8 and 250 µm, so small specks dominate; the median is about 45 µm.
        d.width = std::exp(rng.Range(std::log(8.0), std::log(250.0))) * kMicron;  // diameter, mostly small
        out.push_back(d);
    }
    for (int i = 0; i < std::max(1, count / 5); ++i) {
        Defect d;
        d.kind = DefectKind::Fibre;
        double x = rng.Range(0, widthIn), y = rng.Range(0, heightIn);
        double ang = rng.Range(0, 6.2832);
        const double length = rng.Range(500, 3000) * kMicron;
        const int steps = 12;
        // Thirteen points form 12 equal segments. The heading random-walks by up to ±0.35 rad per
        // step.
        for (int s = 0; s <= steps; ++s) {
            d.xs.push_back(x);
            d.ys.push_back(y);
            ang += rng.Range(-0.35, 0.35);
            x += std::cos(ang) * length / steps;
            y += std::sin(ang) * length / steps;
        }
        d.width = rng.Range(10, 25) * kMicron;
        d.opacity = 0.9;
        d.irOpacity = 0.9;
        out.push_back(d);
    }
    const int scratches = count > 0 ? 1 + static_cast<int>(rng.Uniform() * 2) : 0;
    for (int i = 0; i < scratches; ++i) {
        Defect d;
        d.kind = DefectKind::Scratch;
        // Scratches run along the film, almost horizontally.
        const double y = rng.Range(0.1, 0.9) * heightIn, x = rng.Range(0, 0.3) * widthIn;
        const double length = rng.Range(0.4, 0.9) * widthIn;
        d.xs = {x, x + length};
        d.ys = {y, y + rng.Range(-0.02, 0.02)};
        d.width = rng.Range(12, 30) * kMicron;
        d.opacity = 0.35;
        // A scratch is fainter in opacity (0.35) than in irOpacity (0.7), whereas a fibre uses 0.9
        // for both.
        d.irOpacity = 0.7;
        out.push_back(d);
    }
    return out;
}

}  // namespace sim
