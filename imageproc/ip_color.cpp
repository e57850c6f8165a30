// Automatic colour (cast removal): reads the crop region, the model's AUTOCOLOR-CCD.INI (or, on the
// V3 models, a second balance run), writes the level result block, the saved tables and the pixels.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imageproc/image_process.h"
#include "imageproc/raw_file.h"

namespace {
struct ColourParams {
    float allMidtoneAdjust, share, weightH, weightM, weightS, tolH, tolM, tolS, hueTol, yellowMin, yellowMax, yellowMulti;
};

// Saturation of the low-saturation pixels' mean colour below which it is taken as neutral (the
// grain of a prescan alone gives a mean colour of about 0.01).
constexpr double kMinCastSaturation = 0.03;

struct Sample {
    float r, g, b, h, s, v;
};
}  // namespace

// Near-neutral pixel choice of the colour analysis:
//  - Sample the rectangle on a grid of at most about 200,000 pixels and convert each to hue,
//    saturation and value.
//  - Value window: from the darkest value vMin and the brightest value among pixels of saturation
//    below 0.5, vMax, keep values inside [vMin + tolS * span, vMax - tolH * span] (span = vMax - vMin,
//    tolerances IDC_BRIGHT_TOL_S and _H): deep shadows and clipped highlights carry no cast.
//  - Hue window: the cast's hue is the hue of the mean colour of the low-saturation pixels; pixels
//    qualify when their hue lies within IDC_HUE_TOL degrees of it (the window is multiplied by
//    IDC_HUE_YELLOW_MULTI when the cast's hue lies in [IDC_HUE_YELLOW_MIN, IDC_HUE_YELLOW_MAX],
//    since yellowed film shifts near-neutral tones over a wider hue range). Pixels with no
//    measurable hue (saturation below 0.02) always qualify. No hue window is used when the cast's
//    saturation is below 0.03 (a neutral picture's grain) or on black-and-white film.
//  - Saturation limit: starts at 0.5 and widens by 0.05 per step (up to 1.0) while fewer than
//    IDC_EXTEND_LEVEL (a fraction, default 3 %) of the samples qualify.
//  - The chosen pixels are averaged with weight (1 - s / limit) x band weight, so the most neutral
//    pixels count most; the band weight is IDC_SATURATION_WEIGHT_H, _M or _S for the upper, middle
//    or lower third of the value window.
namespace {
ColourParams ReadColourParams(const std::string& ini, const char* sec)
{
    auto f = [&](const char* key, double def) { return static_cast<float>(IPGetIniFloat(ini.c_str(), sec, key, def)); };
    return ColourParams{f("IDC_ALL_MIDTONE_ADJUST", 0),    f("IDC_EXTEND_LEVEL", 0.03),   f("IDC_SATURATION_WEIGHT_H", 20),
                        f("IDC_SATURATION_WEIGHT_M", 40),  f("IDC_SATURATION_WEIGHT_S", 100), f("IDC_BRIGHT_TOL_H", 0.1),
                        f("IDC_BRIGHT_TOL_M", 0.1),        f("IDC_BRIGHT_TOL_S", 0.1),    f("IDC_HUE_TOL", 50),
                        f("IDC_HUE_YELLOW_MIN", 30),       f("IDC_HUE_YELLOW_MAX", 80),   f("IDC_HUE_YELLOW_MULTI", 2)};
}

// The rectangle (inclusive, inside the picture) on a grid of at most about 200,000 pixels, each
// with its hue, saturation and value.
std::vector<Sample> SampleColours(const CIP_RawImg& image, int left, int top, int right, int bottom)
{
    const double area = static_cast<double>(right - left + 1) * (bottom - top + 1);
    const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(area / 200000.0))));
    std::vector<Sample> samples;
    const double fs = (1 << image.m_iBits) - 1;
    for (int y = top; y <= bottom; y += step) {
        const uint8_t* row = image.Row(y);
        for (int x = left; x <= right; x += step) {
            double px[3];
            for (int c = 0; c < 3; ++c) {
                const size_t i = static_cast<size_t>(x) * 3 + c;
                px[c] = image.m_iBits == 8 ? row[i] : (row[2 * i] | (row[2 * i + 1] << 8));
            }
            double h, s, v;
            CIP_ImageProcess::RgbToHsv(px[0], px[1], px[2], fs, h, s, v);
            samples.push_back(Sample{float(px[0]), float(px[1]), float(px[2]), float(h), float(s), float(v)});
        }
    }
    return samples;
}

// The weighted mean colour of the near-neutral samples (the choice described above) into `mean`;
// false when no sample qualifies or a channel's mean is 0. `bw`: black-and-white film.
bool NeutralMean(const std::vector<Sample>& samples, const ColourParams& p, bool bw, float mean[3])
{
    double vMin = 1, vMax = 0, cr = 0, cg = 0, cb = 0;
    size_t lowSat = 0;
    for (const Sample& s : samples) {
        vMin = std::min<double>(vMin, s.v);
        if (s.s < 0.5) {
            vMax = std::max<double>(vMax, s.v);
            cr += s.r; cg += s.g; cb += s.b;
            ++lowSat;
        }
    }
    if (lowSat == 0 || vMax <= vMin)
        vMax = 1;
    const double span = std::max(0.0, vMax - vMin);
    const double vLo = vMin + p.tolS * span, vHi = vMax - p.tolH * span;
    double castHue = 0, castSat = 0, castV = 0;
    if (lowSat)
        CIP_ImageProcess::RgbToHsv(cr, cg, cb, std::max({cr, cg, cb, 1.0}), castHue, castSat, castV);
    double hueTol = p.hueTol;
    if (castHue >= p.yellowMin && castHue <= p.yellowMax)
        hueTol *= p.yellowMulti;
    // The hue window only helps when there is a cast to aim it at. Around the hue of a mean colour
    // that is neutral within the noise it would keep the pixels whose noise leans that way and drop
    // the others, so the means would show a cast that is not there and the correction would add
    // it. Black-and-white film has no colour at all: every pixel is a neutral.
    const bool hueWindow = !bw && castSat >= kMinCastSaturation;
    auto hueOk = [&](const Sample& s) {
        if (!hueWindow || s.s < 0.02f)
            return true;
        double dh = std::fabs(s.h - castHue);
        dh = std::min(dh, 360 - dh);
        return dh <= hueTol;
    };
    const size_t need = std::max<size_t>(1, static_cast<size_t>(samples.size() * std::max(0.0f, p.share)));
    double limit = 0.5;
    for (;; limit += 0.05) {
        size_t n = 0;
        for (const Sample& s : samples)
            n += (s.s <= limit && s.v >= vLo && s.v <= vHi && hueOk(s)) ? 1 : 0;
        if (n >= need || limit >= 1.0)
            break;
    }
    double sum[3] = {0, 0, 0}, wsum = 0;
    const double third = (vHi - vLo) / 3;
    for (const Sample& s : samples) {
        if (!(s.s <= limit && s.v >= vLo && s.v <= vHi && hueOk(s)))
            continue;
        const double band = s.v >= vHi - third ? p.weightH : s.v >= vLo + third ? p.weightM : p.weightS;
        const double w = std::max(1e-3, 1 - s.s / limit) * std::max(0.0f, static_cast<float>(band));
        sum[0] += w * s.r; sum[1] += w * s.g; sum[2] += w * s.b;
        wsum += w;
    }
    if (wsum <= 0)
        return false;
    for (int c = 0; c < 3; ++c)
        mean[c] = float(sum[c] / wsum);
    return mean[0] != 0 && mean[1] != 0 && mean[2] != 0;
}
}  // namespace

int CIP_ImageProcess::ColourAnalysis(const CIP_RawImg& image, const IPRect& rect)
{
    const std::string ini = m_strDataDir + m_pModel->V2TuningFolder() + "/AUTOCOLOR-CCD.INI";
    const char* sec = (m_iFilmClass == 2 || m_iFilmClass == 4) ? "AUTO_COLOR_N" : "AUTO_COLOR_P";
    const ColourParams p = ReadColourParams(ini, sec);

    // Neutral levels first: the result when the rectangle gives nothing to measure.
    const int full = 1 << image.m_iBits;
    const int d = (full - 1) / 2;
    for (int c = 0; c < 3; ++c)
        m_levelBlock[c] = IPLevelPairs{static_cast<uint16_t>(full - 1), static_cast<uint16_t>(full - 1),
                                       static_cast<uint16_t>(d), static_cast<uint16_t>(d), 0, 0};
    const int allIn = std::clamp(static_cast<int>(d * (1 + p.allMidtoneAdjust / 100)), 1, full - 2);
    m_levelBlock[IP_ALL] = IPLevelPairs{static_cast<uint16_t>(full - 1), static_cast<uint16_t>(full - 1),
                                        static_cast<uint16_t>(allIn), static_cast<uint16_t>(d), 0, 0};

    const int left = std::max(0, rect.left), top = std::max(0, rect.top);
    const int right = std::min(image.m_iWidth - 1, rect.right), bottom = std::min(image.m_iHeight - 1, rect.bottom);
    if (right < left || bottom < top)
        return IP_OK;
    const std::vector<Sample> samples = SampleColours(image, left, top, right, bottom);
    float m[3];
    if (samples.empty() || !NeutralMean(samples, p, m_iFilmClass == 4, m))
        return IP_OK;
    // Each channel's midtone input moves by its mean's distance from the mean grey.
    const float mean = (m[0] + m[1] + m[2]) / 3;
    for (int c = 0; c < 3; ++c) {
        IPLevelPairs& lp = m_levelBlock[c];
        const float h = 0.5f * (lp.highIn - lp.shadowIn) + lp.shadowIn;
        const float e = m[c] - mean;
        const int mi = static_cast<int>(std::trunc(h + e));
        lp.midIn = static_cast<uint16_t>(std::clamp(mi, 1, full - 2));
    }
    if (image.m_iChannelOrder == 1)
        std::swap(m_levelBlock[IP_RED], m_levelBlock[IP_BLUE]);
    return IP_OK;
}

int CIP_ImageProcess::RunAutoColor(CIP_RawImg& image)
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (image.m_iChannels != 3 || (image.m_iBits != 8 && image.m_iBits != 16))
        return IP_ERR_FORMAT;
    const bool firstV3 = m_pModel->V3WithoutTone();
    const bool neg = m_iFilmClass == 2 || m_iFilmClass == 4;
    const float noAdjust[3] = {0, 0, 0};
    if (m_pModel->Has(IPModelFacts::BalanceV3)) {
        const bool second = firstV3 ? m_v3.tooSaturated != 0 : (m_v3.tooSaturated != 0 && m_iFilmClass != 1);
        if (second) {
            float mod = 6;
            if (firstV3 && m_iS_Curve == 2)
                mod = m_fImgSaturation > 8 ? 0.0f : 3.0f;
            const float maxModify[3] = {mod, mod, mod};
            IPRect r = m_v3.rect;
            if (firstV3) {
                // Crop percentages applied to the whole image (re-read for positives).
                if (m_iFilmClass == 1)
                    LoadV3Params(1, true);
                const float* c = m_v3.cropPercent;
                r = IPRect{static_cast<int>(image.m_iWidth * c[0] / 100), static_cast<int>(image.m_iHeight * c[1] / 100),
                           static_cast<int>(image.m_iWidth * c[2] / 100), static_cast<int>(image.m_iHeight * c[3] / 100)};
            }
            const IPBalanceV3Params& p = m_v3;
            const int rc = BalanceAnalysis(image, r, p.resamplePercent, false, p.shadowCrop, p.highlightCrop,
                                           p.extendLevel, p.maxContrast, maxModify, noAdjust);
            ReleaseBalanceStatistics();
            if (rc != IP_OK)
                return rc;
        } else {
            NeutralLevelBlock(image.m_iBits);
        }
    } else {
        const int rc = ColourAnalysis(image, V2Rectangle(image));
        if (rc != IP_OK)
            return rc;
    }
    (void)neg;
    RecordsFromLevelBlock(image.m_iBits);
    return BuildSaveApply(image);
}

bool CIP_ImageProcess::AutoColor(const char* input, const char* output, const IPRect& crop)
{
    SetProcessArea(crop.left, crop.top, crop.right, crop.bottom);
    return RunOnFile(input, output, &CIP_ImageProcess::RunAutoColor);
}
