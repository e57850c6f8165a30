// Tone steps of the analysis chain: neutral gamma curve, saturation, automatic contrast and the
// midtone adjustment. Each reads the image (and crop region), writes its tables and the pixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageproc/image_process.h"

namespace {
// Every Run step refuses anything but three channels at 8 or 16 bits with IP_ERR_FORMAT.
bool ColourImage(const CIP_RawImg& img) { return img.m_iChannels == 3 && (img.m_iBits == 8 || img.m_iBits == 16); }

// A 16-bit sample is two bytes, low byte first, so sample i starts at byte 2i. Store writes it
// back the same way.
inline int Sample(const uint8_t* p, size_t i, bool wide) { return wide ? (p[2 * i] | (p[2 * i + 1] << 8)) : p[i]; }
inline void Store(uint8_t* p, size_t i, bool wide, int v)
{
    if (wide) {
        p[2 * i] = static_cast<uint8_t>(v & 0xff);
        p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    } else {
        p[i] = static_cast<uint8_t>(v);
    }
}
}  // namespace

int CIP_ImageProcess::RunGammaCurve(CIP_RawImg& image)
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (!ColourImage(image))
        return IP_ERR_FORMAT;
    // Each of the four records pairs equal values at 0, the middle and the top. An 8-bit image
    // also gets a separate 16-bit set spanning 0 to 65535, while a 16-bit image uses 65280 as its
    // top in both sets.
    for (int k = 0; k < 4; ++k) {
        if (image.m_iBits == 8) {
            m_recBits[k] = IPLevelRecord{0, 0, 128, 128, 255, 255};
            m_rec16[k] = IPLevelRecord{0, 0, 32768, 32768, 65535, 65535};
        } else {
            m_recBits[k] = IPLevelRecord{0, 0, 32768, 32768, 65280, 65280};
            m_rec16[k] = m_recBits[k];
        }
    }
    return BuildSaveApply(image);
}

int CIP_ImageProcess::RunSaturation(CIP_RawImg& image)
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (!ColourImage(image))
        return IP_ERR_FORMAT;
    // The V3 models only; the first V3 tuning scales the gain by the picture's saturation.
    if (!m_pModel->Has(IPModelFacts::BalanceV3))
        return IP_OK;
    double pct = 10;
    if (m_pModel->V3WithoutTone()) {
        const double s = m_fImgSaturation;
        // Saturation 9 or below gives 20 %, 15 or above gives 5 %, and values between are linear:
        // s = 12 gives (15 - 12) x 15 / 6 + 5 = 12.5 %, a gain of 1.125.
        pct = s <= 9 ? 20 : s >= 15 ? 5 : (15 - s) * 15 / 6 + 5;
    }
    const double gain = 1 + pct / 100;
    const bool wide = image.m_iBits == 16;
    // In HSV with hue and value kept, every channel moves away from the largest by the same factor:
    // c' = max - (max - c) * s' / s, with s' = min(1, s * gain).
    const uint64_t pixels = static_cast<uint64_t>(image.m_iWidth) * image.m_iHeight;
    uint8_t* d = image.m_pData;
    for (uint64_t p = 0; p < pixels; ++p) {
        const size_t i = static_cast<size_t>(p) * 3;
        const int r = Sample(d, i, wide), g = Sample(d, i + 1, wide), b = Sample(d, i + 2, wide);
        const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
        // A black or grey pixel has no saturation, since s would be zero or divide by zero, so it
        // is skipped.
        if (mx == 0 || mx == mn)
            continue;
        const double s = static_cast<double>(mx - mn) / mx;
        // Capping s' at 1 keeps the smallest channel at or above zero. With gain 1.1, the pixel
        // 200, 100, 50 has s = 0.75 and ratio 1.1, so it becomes 200, 90, 35.
        const double ratio = std::min(1.0, s * gain) / s;
        const int px[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            const double v = mx - (mx - px[c]) * ratio;
            Store(d, i + c, wide, std::clamp(static_cast<int>(v), 0, mx));
        }
    }
    return IP_OK;
}

int CIP_ImageProcess::RunAutoContrast(CIP_RawImg& image)
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (!ColourImage(image))
        return IP_ERR_FORMAT;
    // Without a process area, the last frame auto-crop finds becomes the area; a failed or empty
    // auto-crop leaves it unset.
    if (!m_bProcessAreaSet) {
        std::vector<IPRect> found;
        if (RunAutoCrop(image, false, found) == IP_OK && !found.empty())
            SetProcessArea(found.back().left, found.back().top, found.back().right, found.back().bottom);
    }
    IPStatistics st;
    if (!Statistics(image, IPRect{0, 0, image.m_iWidth - 1, image.m_iHeight - 1}, 100, false, -1, st) || st.count == 0)
        return IP_ERR_NO_SOURCE;
    const int full = st.levels;
    const uint64_t n = st.count;
    const int m = static_cast<int>((st.mean[0] + st.mean[1] + st.mean[2]) / 3);
    const int start = static_cast<int>(m * 0.05);
    // For each channel, dark is the first level at or above start where the cumulative count
    // reaches v, and bright is one below the level where the count from the top reaches v. Start
    // lies at 5 % of the mean, so the lowest levels are never the dark point. The lowest dark and
    // highest bright over the three channels win.
    auto points = [&](uint64_t v, int& dark, int& bright) {
        dark = full - 1;
        bright = 0;
        for (int c = 0; c < 3; ++c) {
            const uint32_t* h = st.Hist(c);
            uint64_t sum = 0;
            int lvl = full - 1;
            for (int k = start; k < full; ++k) {
                sum += h[k];
                if (sum >= v) {
                    lvl = k;
                    break;
                }
            }
            dark = std::min(dark, lvl);
            sum = 0;
            lvl = 0;
            for (int k = full - 1; k >= 0; --k) {
                sum += h[k];
                if (sum >= v) {
                    lvl = k - 1;
                    break;
                }
            }
            bright = std::max(bright, lvl);
        }
    };
    int dark, bright;
    // The first search uses 0.005 % of the pixels (50 of a million); it only fixes where the mean
    // sits between the points.
    points(static_cast<uint64_t>(n * 0.005 / 100), dark, bright);
    uint16_t* t = m_tRed;
    if (dark >= bright) {
        // Without a usable range, levels below the knee pass through unchanged and all others go
        // to the top.
        const int knee = full == 65536 ? 28160 : 110;
        for (int k = 0; k < full; ++k)
            t[k] = static_cast<uint16_t>(k < knee ? k : full - 1);
    } else {
        // i is the mean's position in the range, and j falls from 0.799 at i = 0 to 0.001 at i =
        // 1. A mean below the middle clips 0.4 % of pixels at the dark end and q % at the bright
        // end; a mean above it does the reverse. For example, i = 0.5 gives q = 0.33.
        const double i = static_cast<double>(m - dark) / (bright - dark);
        const double j = 0.4 - (2 * i - 1) * 0.399;
        const double q = j <= 0.07 ? 0.006 : std::max(0.006, j - 0.07);
        const double darkShare = i < 0.5 ? 0.4 : q, brightShare = i < 0.5 ? q : 0.4;
        int d1, b1, d2, b2;
        points(static_cast<uint64_t>(n * darkShare / 100), d1, b1);
        points(static_cast<uint64_t>(n * brightShare / 100), d2, b2);
        dark = d1;
        bright = b2;
        if (bright <= dark)
            bright = dark + 1;
        // The levels between the points are stretched linearly: with 256 levels, dark 10 and
        // bright 240, level 125 maps to 115 x 255 / 230 = 127.
        for (int k = 0; k < full; ++k) {
            if (k < dark)
                t[k] = 0;
            else if (k < bright)
                t[k] = static_cast<uint16_t>(static_cast<int64_t>(k - dark) * (full - 1) / (bright - dark));
            else
                t[k] = static_cast<uint16_t>(full - 1);
        }
    }
    std::memcpy(m_tGreen, m_tRed, sizeof m_tRed);
    std::memcpy(m_tBlue, m_tRed, sizeof m_tRed);
    SaveCurrentTables();
    return ApplyCurrentTables(image);
}

int CIP_ImageProcess::RunAdjustMidtoneCurve(CIP_RawImg& image)
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (!ColourImage(image))
        return IP_ERR_FORMAT;
    const IPRect& r = m_v3.rect;
    if (r.right < r.left || r.bottom < r.top || r.left >= image.m_iWidth || r.top >= image.m_iHeight)
        V3Rectangle(image);  // no balance ran on this picture: the V3 crop percentages
    OverExposureTest(image, m_v3.rect, m_v3.negative != 0);
    const int cls = m_iFilmClass;
    // d is the percentage of the way from the middle toward the measured level that F moves: 75
    // for film classes 3 and 4, otherwise 60 on tone models and 75 elsewhere.
    const double d = (cls == 3 || cls == 4) ? 75 : (m_pModel->Has(IPModelFacts::Tone) ? 60 : 75);
    const int count = 1 << image.m_iBits;
    const int t = count / 2;
    IPStatistics st;
    if (!Statistics(image, m_v3.rect, 100, false, 0.12f, st) || st.count == 0)
        return IP_ERR_NO_SOURCE;
    // u counts the samples of all channels. The histogram walk skips the darkest 15 %, averages
    // the next 70 % as B (highestMid is its top level) and the rest as D. A level belongs wholly
    // to the band where its cumulative count ends.
    const uint64_t u = static_cast<uint64_t>(st.channels) * st.count;
    const uint64_t skipTo = static_cast<uint64_t>(0.15f * u);
    const uint64_t midTo = skipTo + static_cast<uint64_t>(0.7f * u);
    // Weighted sums in 64 bits: cannot overflow (u x 65535 < 2^64 for any image that fits memory).
    uint64_t running = 0, midN = 0, midSum = 0, topN = 0, topSum = 0;
    int highestMid = 0;
    for (int v = 0; v < count; ++v) {
        uint64_t atLevel = 0;
        for (int c = 0; c < st.channels; ++c)
            atLevel += st.Hist(c)[v];
        running += atLevel;
        if (running < skipTo || atLevel == 0)
            continue;
        if (running <= midTo) {
            midN += atLevel;
            midSum += atLevel * static_cast<uint64_t>(v);
            highestMid = v;
        } else {
            topN += atLevel;
            topSum += atLevel * static_cast<uint64_t>(v);
        }
    }
    const double B = midN ? static_cast<double>(midSum) / midN : 0;
    const double D = topN ? static_cast<double>(topSum) / topN : 0;
    // w is 5 % of the levels: 12 at 8 bits and 3276 at 16 bits.
    const int w = count * 5 / 100;
    int F, g;
    if (m_bIsOverExposure) {
        const double E = D > 0 ? B / D : 1;
        // A ratio B / D below 0.5 shrinks further, for example from 0.4 to 0.28, which weights F
        // toward D.
        const double E2 = E < 0.5 ? (E + E * E) / 2 : E;
        F = static_cast<int>(t + (D * (1 - E2) + B * E2 - t) * d / 100);
        g = static_cast<int>(t + 0.75 * (D - t));
        // When the mid mean lies less than 5 % of the levels above the middle, or below it, F
        // drops by C (3.5 w for film class 1). g drops too, but only if it stays above a fifth of
        // the levels.
        if (B < t + 0.05 * count) {
            const double C = cls == 1 ? 3.5 * w : w;
            if (count / 5 < g - C)
                g = static_cast<int>(g - C);
            F = static_cast<int>(F - C);
        }
    } else {
        F = static_cast<int>(t + (B - t) * d / 100);
        g = static_cast<int>(t + 0.75 * (highestMid - t));
        // r grows with F's distance from the middle, up to 15 % of the levels, and F moves back
        // toward the middle by w x r. At 8 bits with B = 80 and d = 75, F = 92 and r = 36 / 38.4 ≈
        // 0.94, so F becomes 103.
        const double r = std::min(1.0, std::fabs(static_cast<double>(F - t)) / (0.15 * count));
        F = F < t ? static_cast<int>(F + w * r) : static_cast<int>(F - w * r);
    }
    // F never exceeds g. With g below the middle, F equals g; otherwise F is at least count - g.
    // Continuing the example with highestMid 150, g = 144 and F becomes max(103, 112) = 112.
    F = std::min(F, g);
    if (g < t)
        F = std::max(F, g);
    else
        F = std::max(F, count - g);
    if (F >= count || F <= 0)
        F = t;
    const int hi = count - 1;
    // On 8-bit images levels are scaled by 256 and the top becomes 65535; on 16-bit images values
    // pass through unchanged.
    auto wide = [&](int v, bool top) {
        if (count == 65536)
            return v;
        return top ? 65535 : v * 256;
    };
    for (int k = 0; k < 4; ++k) {
        m_recBits[k] = IPLevelRecord{F / 2, t / 2, F, t, hi, hi};
        m_rec16[k] = IPLevelRecord{wide(F / 2, false), wide(t / 2, false), wide(F, k == IP_ALL && F == 255),
                                   wide(t, false), wide(hi, true), wide(hi, true)};
    }
    // The saved tables come from the 16-bit records, and the applied tables are rebuilt afterwards
    // from the records at the image's own depth.
    BuildMidtoneTables(m_rec16, 16);
    SaveCurrentTables();
    BuildMidtoneTables(m_recBits, image.m_iBits);
    return ApplyCurrentTables(image);
}

bool CIP_ImageProcess::GammaCurve(const char* input, const char* output, const IPRect& crop)
{
    // Each file wrapper sets the crop as the process area before RunOnFile runs the step;
    // Saturation sets no area.
    SetProcessArea(crop.left, crop.top, crop.right, crop.bottom);
    return RunOnFile(input, output, &CIP_ImageProcess::RunGammaCurve);
}

bool CIP_ImageProcess::Saturation(const char* input, const char* output)
{
    return RunOnFile(input, output, &CIP_ImageProcess::RunSaturation);
}

bool CIP_ImageProcess::AutoContrast(const char* input, const char* output, const IPRect& crop)
{
    SetProcessArea(crop.left, crop.top, crop.right, crop.bottom);
    return RunOnFile(input, output, &CIP_ImageProcess::RunAutoContrast);
}

bool CIP_ImageProcess::AdjustMidtoneCurve(const char* input, const char* output, const IPRect& crop)
{
    SetProcessArea(crop.left, crop.top, crop.right, crop.bottom);
    return RunOnFile(input, output, &CIP_ImageProcess::RunAdjustMidtoneCurve);
}
