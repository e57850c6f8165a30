// The per-pixel rules of the colour edits, on 8-bit or 16-bit interleaved RGB samples.
//
// Each rule is a small value object built for one bit depth (M = 255 or 65535) and called once per
// pixel with the three samples by reference. A sample's fraction is value / M held in single
// precision; a fraction goes back to a sample as fraction x M computed in double and truncated. So
// at 8 bits an unchanged fraction gives back its sample exactly, while at 16 bits about half of the
// samples come out one lower (the edits behave the same on the preview and on the scan).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvik_rules {

inline int32_t MaxSample(int bits) { return bits == 16 ? 65535 : 255; }

inline float SampleToFraction(int32_t v, int32_t M) { return static_cast<float>(v) / static_cast<float>(M); }

// Fraction back to a sample: x M in double, truncated, limited to 0..M.
inline int32_t FractionToSample(float f, int32_t M)
{
    const double v = static_cast<double>(f) * M;
    if (!(v > 0.0))
        return 0;
    return v >= M ? M : static_cast<int32_t>(v);
}

// Black point (`white` false): a sample below its threshold becomes 0. White point: above its
// threshold becomes M. Thresholds are 8-bit values; at 16 bits they are taken as t x 257, so 0 and
// 255 still leave every sample unchanged.
struct EyeDropRule {
    int32_t threshold[3];
    bool white;
    int32_t M;

    EyeDropRule(const int32_t t[3], bool isWhite, int bits) : white(isWhite), M(MaxSample(bits))
    {
        for (int i = 0; i < 3; ++i)
            threshold[i] = bits == 16 ? t[i] * 257 : t[i];
    }
    void operator()(int32_t& r, int32_t& g, int32_t& b) const
    {
        int32_t* s[3] = {&r, &g, &b};
        for (int i = 0; i < 3; ++i) {
            if (!white && *s[i] < threshold[i])
                *s[i] = 0;
            else if (white && *s[i] > threshold[i])
                *s[i] = M;
        }
    }
};

// Colour axes: each sample times its factor (single precision), truncated, limited to 0..M.
// `raised` is the channel whose factor is 1 + 0.005 a; the other two get 1 - 0.005 a.
struct AxisRule {
    float factor[3];
    int32_t M;

    AxisRule(int raised, int32_t amount, int bits) : M(MaxSample(bits))
    {
        const float up = static_cast<float>(1.0 + 0.005 * amount);
        const float down = static_cast<float>(1.0 - 0.005 * amount);
        for (int i = 0; i < 3; ++i)
            factor[i] = i == raised ? up : down;
    }
    int32_t Scale(int32_t v, int i) const
    {
        const float x = factor[i] * static_cast<float>(v);
        if (!(x > 0.0f))
            return 0;
        return x >= static_cast<float>(M) ? M : static_cast<int32_t>(x);
    }
    void operator()(int32_t& r, int32_t& g, int32_t& b) const
    {
        r = Scale(r, 0);
        g = Scale(g, 1);
        b = Scale(b, 2);
    }
};

// Tone range of the blend: 0 shadows (y < 0.5), 1 midtones (0.25 < y < 0.75), 2 highlights
// (y > 0.25); any other value never.
inline bool ToneInRange(double y, int32_t toneRange)
{
    switch (toneRange) {
    case 0: return y < 0.5;
    case 1: return y > 0.25 && y < 0.75;
    case 2: return y > 0.25;
    default: return false;
    }
}

// Tone-range blend towards a target colour with strength s.
struct ToneBlendRule {
    float target[3];
    float strength;
    int32_t toneRange;
    int32_t M;

    ToneBlendRule(const float t[3], float s, int32_t range, int bits)
        : target{t[0], t[1], t[2]}, strength(s), toneRange(range), M(MaxSample(bits))
    {
    }
    void operator()(int32_t& r, int32_t& g, int32_t& b) const
    {
        const double y = (0.2989 * r + 0.587 * g + 0.114 * b) / M;
        const bool in = ToneInRange(y, toneRange);
        int32_t* s[3] = {&r, &g, &b};
        for (int i = 0; i < 3; ++i) {
            float c = SampleToFraction(*s[i], M);
            if (in)
                c = strength * target[i] + (1.0f - strength) * c;
            c = std::min(1.0f, std::max(0.0f, c));
            *s[i] = FractionToSample(c, M);
        }
    }
};

// A linear map of one value between an input and an output range (lightness or saturation).
// Slope and intercept are worked out once, in single precision like the ranges.
struct LinearMap {
    float inLow = 0, inHigh = 1, outLow = 0, outHigh = 1;
    float slope = 1, intercept = 0;

    LinearMap() = default;
    LinearMap(float il, float ih, float ol, float oh) : inLow(il), inHigh(ih), outLow(ol), outHigh(oh)
    {
        if (il == ih) {
            slope = 0;
            intercept = 0;
        } else {
            slope = (oh - ol) / (ih - il);
            intercept = ol - slope * il;
        }
    }
    float operator()(float x) const
    {
        if (x >= inHigh)
            return outHigh;
        if (x <= inLow)
            return outLow;
        return x * slope + intercept;
    }
};

// Lightness and saturation maps: RGB fractions to hue, saturation and lightness, map L and S, and
// back. Lightness and saturation are held and mapped in single precision; the conversions are worked
// in double, so a lightness mapped to 1 gives exactly white.
struct HslRule {
    LinearMap lightness;
    LinearMap saturation;
    int32_t M;

    HslRule(const LinearMap& l, const LinearMap& s, int bits) : lightness(l), saturation(s), M(MaxSample(bits)) {}

    static double Hue(double p, double q, double t)
    {
        if (t < 0.0)
            t += 1.0;
        if (t > 1.0)
            t -= 1.0;
        if (6.0 * t < 1.0)
            return p + (q - p) * 6.0 * t;
        if (2.0 * t < 1.0)
            return q;
        if (3.0 * t < 2.0)
            return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
        return p;
    }
    static int32_t ToSample(double f, int32_t M)
    {
        const double v = f * M;
        if (!(v > 0.0))
            return 0;
        return v >= M ? M : static_cast<int32_t>(v);
    }
    void operator()(int32_t& r, int32_t& g, int32_t& b) const
    {
        const double R = SampleToFraction(r, M), G = SampleToFraction(g, M), B = SampleToFraction(b, M);
        const double mx = std::max(R, std::max(G, B));
        const double mn = std::min(R, std::min(G, B));
        double L = (mx + mn) / 2.0;
        double H = 0.0, S = 0.0;
        if (mx != mn) {
            const double d = mx - mn;
            S = L <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
            double h;
            if (R == mx)
                h = (G - B) / (6.0 * d);
            else if (G == mx)
                h = (B - R) / (6.0 * d) + 1.0 / 3.0;
            else
                h = (R - G) / (6.0 * d) + 2.0 / 3.0;
            if (h < 0.0)
                h += 1.0;
            if (h > 1.0)
                h -= 1.0;
            H = 360.0 * h;
        }
        L = lightness(static_cast<float>(L));
        S = saturation(static_cast<float>(S));
        if (S == 0.0) {
            r = g = b = ToSample(L, M);
            return;
        }
        const double q = L < 0.5 ? L * (1.0 + S) : L + S - L * S;
        const double p = 2.0 * L - q;
        const double h = H / 360.0;
        r = ToSample(Hue(p, q, h + 1.0 / 3.0), M);
        g = ToSample(Hue(p, q, h), M);
        b = ToSample(Hue(p, q, h - 1.0 / 3.0), M);
    }
};

// Levels: per channel index k (0 all, 1 red, 2 green, 3 blue) output black o0, output white o1,
// input black i0, midtone m, input white i1; x -> o0 + X (o1 - o0) with
// X = 2 ((i1 - m) / (i1 - i0) - 0.5) + ((x - i0) + (1 - i1)). The midtone shifts values by a constant;
// with i0 equal to i1 the midtone term counts as centred (0) instead of dividing by zero.
// Every pixel is mapped with index 0 on all three samples, then red with 1, green with 2, blue with 3;
// the fraction stays in single precision between the passes, limited to 0..1 after each.
struct LevelsRule {
    float shift[4];   // the midtone term of each channel index
    float base[4];    // -i0 + (1 - i1)
    float outLow[4];
    float outRange[4];
    float lowIn[4];   // i0
    int32_t M;

    LevelsRule(const float o0[4], const float o1[4], const float i0[4], const float mid[4], const float i1[4],
               int bits)
        : M(MaxSample(bits))
    {
        for (int k = 0; k < 4; ++k) {
            const float span = i1[k] - i0[k];
            shift[k] = span == 0.0f ? 0.0f : 2.0f * ((i1[k] - mid[k]) / span - 0.5f);
            base[k] = 1.0f - i1[k];
            outLow[k] = o0[k];
            outRange[k] = o1[k] - o0[k];
            lowIn[k] = i0[k];
        }
    }
    float Map(float x, int k) const
    {
        const float X = shift[k] + ((x - lowIn[k]) + base[k]);
        const float y = outLow[k] + X * outRange[k];
        return std::min(1.0f, std::max(0.0f, y));
    }
    void operator()(int32_t& r, int32_t& g, int32_t& b) const
    {
        float R = Map(SampleToFraction(r, M), 0);
        float G = Map(SampleToFraction(g, M), 0);
        float B = Map(SampleToFraction(b, M), 0);
        R = Map(R, 1);
        G = Map(G, 2);
        B = Map(B, 3);
        r = FractionToSample(R, M);
        g = FractionToSample(G, M);
        b = FractionToSample(B, M);
    }
};

// Runs a rule over `pixels` interleaved RGB pixels of 8-bit samples, or of 16-bit little-endian
// samples held as bytes.
template <class Rule>
void ApplyRuleToBytes(const Rule& rule, uint8_t* data, size_t pixels, int bits)
{
    if (bits == 16) {
        for (size_t i = 0; i < pixels; ++i, data += 6) {
            int32_t r = data[0] | (data[1] << 8);
            int32_t g = data[2] | (data[3] << 8);
            int32_t b = data[4] | (data[5] << 8);
            rule(r, g, b);
            data[0] = static_cast<uint8_t>(r);
            data[1] = static_cast<uint8_t>(r >> 8);
            data[2] = static_cast<uint8_t>(g);
            data[3] = static_cast<uint8_t>(g >> 8);
            data[4] = static_cast<uint8_t>(b);
            data[5] = static_cast<uint8_t>(b >> 8);
        }
        return;
    }
    for (size_t i = 0; i < pixels; ++i, data += 3) {
        int32_t r = data[0], g = data[1], b = data[2];
        rule(r, g, b);
        data[0] = static_cast<uint8_t>(r);
        data[1] = static_cast<uint8_t>(g);
        data[2] = static_cast<uint8_t>(b);
    }
}

}  // namespace orvik_rules
