// RGB balance (V2/V3), over-exposure test and S-curve type: reads the crop region and the balance
// INI file, writes the level block, the saved 16-bit tables, the balanced pixels and the flags.
#include <algorithm>
#include <cmath>

#include "imageproc/image_process.h"
#include "imageproc/raw_file.h"

namespace {
bool Negative(int filmClass) { return filmClass == 2 || filmClass == 4; }

IPRect Inset4(IPRect r)
{
    const int dx = (r.right - r.left) * 4 / 100, dy = (r.bottom - r.top) * 4 / 100;
    return IPRect{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
}

bool ColourImage(const CIP_RawImg& img)
{
    return img.m_iChannels == 3 && (img.m_iBits == 8 || img.m_iBits == 16);
}

// Level from the bottom (or top) at which one channel's running count exceeds `limit`.
int ClipLevel(const uint32_t* hist, int levels, double limit, bool fromTop)
{
    uint64_t sum = 0;
    for (int k = 0; k < levels; ++k) {
        const int v = fromTop ? levels - 1 - k : k;
        sum += hist[v];
        if (sum > limit)
            return v;
    }
    return fromTop ? 0 : levels - 1;
}
}  // namespace

void CIP_ImageProcess::LoadV2Params(int filmClass)
{
    const std::string ini = m_strDataDir + m_pModel->V2TuningFolder() + "/RGB_Balance_V2-CCD.INI";
    const bool neg = Negative(filmClass);
    const char* sec = neg ? "RGB_BALANCE_V2_N" : "RGB_BALANCE_V2_P";
    auto f = [&](const char* key, double def) { return static_cast<float>(IPGetIniFloat(ini.c_str(), sec, key, def)); };
    IPBalanceV2Params& p = m_v2;
    p.filmKind = neg ? 2 : 1;
    p.shadowCrop = f("IDC_SHADOW_CROP_PERCENT", 0.12);
    p.highlightCrop = f("IDC_HIGHLIGHT_CROP_PERCENT", 0.12);
    if (neg)
        p.shadowCrop = p.highlightCrop = 0.2f;
    p.extendLevel = f("IDC_EXTEND_LEVEL", 1);
    p.maxContrast = f("IDC_MAX_CONTRAST_LEVEL", 85);
    p.midtoneMaxSaturation = f("IDC_MIDTONE_MAX_SATURATION_PERCENT", 20);
    p.midtoneTolBright = f("IDC_MIDTONE_TOL_BRIGHT_PERCENT", 10);
    p.allMidtoneAdjust = f("IDC_ALL_MIDTONE_ADJUST", 0);
    p.colorEnhanceFactor = f("IDC_COLOR_ENHANCE_FACTOR", neg ? 10 : 17);
    p.colorEnhanceMulti = f("IDC_COLOR_ENHANCE_MULTI", 50);
    p.maxModify[0] = f("IDC_MAX_MODIFY_R", 10);
    p.maxModify[1] = f("IDC_MAX_MODIFY_G", 10);
    p.maxModify[2] = f("IDC_MAX_MODIFY_B", 10);
    p.adjust[0] = f("IDC_ADJUST_R", 0);
    p.adjust[1] = f("IDC_ADJUST_G", 0);
    p.adjust[2] = f("IDC_ADJUST_B", 0);
    p.autoLevelFactor = f("IDC_AUTO_LEVEL_FACTOR", 100);
}

void CIP_ImageProcess::LoadV3Params(int filmClass, bool readCrop)
{
    const std::string ini = m_strDataDir + m_pModel->folder + "/RGB_Balance_V3-CCD.INI";
    const bool neg = Negative(filmClass);
    const char* sec = neg ? "RGB_BALANCE_V3_N" : "RGB_BALANCE_V3_P";
    auto f = [&](const char* key, double def) { return static_cast<float>(IPGetIniFloat(ini.c_str(), sec, key, def)); };
    IPBalanceV3Params& p = m_v3;
    p.filmKind = neg ? 2 : 1;
    p.negative = neg ? 1 : 0;
    if (readCrop) {
        p.cropPercent[0] = f("IDC_CROP_LEFT", 25);
        p.cropPercent[1] = f("IDC_CROP_TOP", 25);
        p.cropPercent[2] = f("IDC_CROP_RIGHT", 75);
        p.cropPercent[3] = f("IDC_CROP_BOTTOM", 75);
    }
    p.resamplePercent = f("IDC_RESAMPLE_PROCESS_PERCENT", 30);
    p.shadowCrop = f("IDC_SHADOW_CROP_PERCENT", 0.12);
    p.highlightCrop = f("IDC_HIGHLIGHT_CROP_PERCENT", 0.12);
    p.extendLevel = f("IDC_EXTEND_LEVEL", neg ? 0 : 1);
    p.maxContrast = f("IDC_MAX_CONTRAST_LEVEL", neg ? 50 : 85);
    const float mod = neg ? 20.0f : 10.0f;
    p.maxModify[0] = f("IDC_MAX_MODIFY_R", mod);
    p.maxModify[1] = f("IDC_MAX_MODIFY_G", mod);
    p.maxModify[2] = f("IDC_MAX_MODIFY_B", mod);
    p.midtoneAdjust = IPGetIniInt(ini.c_str(), sec, "IDC_CHECK_ENABLE_MIDTONE_ADJUST");
    p.midtonePosition = f("IDC_MIDTONE_COLORLEVEL_POSITION", 50);
    p.midtonePercent = f("IDC_MIDTONE_ADJUST_PERCENT", 50);
    p.tooSaturateDiffRate = f("IDC_RGB_BALANCE_TOO_SATURATE_RGB_DIFF_RATE", 0.2);
    p.yellowingRed = f("IDC_RGB_BALANCE_YELLOWING_ENHANCE_MAX_FACTOR_RED", 0.3);
    p.yellowingBlue = f("IDC_RGB_BALANCE_YELLOWING_ENHANCE_MAX_FACTOR_BLUE", 1.1);
}

IPRect CIP_ImageProcess::V2Rectangle(const CIP_RawImg& image) const
{
    IPRect r = m_rcProcess;
    if (!m_bProcessAreaSet || r.right <= r.left || r.bottom <= r.top)
        r = IPRect{image.m_iWidth * 25 / 100, image.m_iHeight * 25 / 100, image.m_iWidth * 75 / 100,
                   image.m_iHeight * 75 / 100};
    return Inset4(r);
}

void CIP_ImageProcess::V3Rectangle(const CIP_RawImg& image)
{
    // The first V3 tuning measures the crop percentages on the whole image, the others on the process
    // area's size (from the image's top-left corner).
    int w = image.m_iWidth, h = image.m_iHeight;
    if (!m_pModel->V3WithoutTone() && m_bProcessAreaSet && m_rcProcess.right > m_rcProcess.left &&
        m_rcProcess.bottom > m_rcProcess.top) {
        w = m_rcProcess.right - m_rcProcess.left;
        h = m_rcProcess.bottom - m_rcProcess.top;
    }
    const float* c = m_v3.cropPercent;
    m_v3.rect = IPRect{static_cast<int>(w * c[0] / 100), static_cast<int>(h * c[1] / 100),
                       static_cast<int>(w * c[2] / 100), static_cast<int>(h * c[3] / 100)};
}

namespace {
// Channel means over the near-neutral pixels of the rectangle (see BalanceAnalysis, step 3).
void NeutralMeansOf(const CIP_RawImg& image, const IPRect& rect, float gridPercent, bool invert, const double lo[3],
                    const double hi[3], const IPStatistics& st, double satLimit, double brightTol, double out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = st.mean[c];
    const int left = std::max(0, rect.left), top = std::max(0, rect.top);
    const int right = std::min(image.m_iWidth - 1, rect.right), bottom = std::min(image.m_iHeight - 1, rect.bottom);
    if (right < left || bottom < top)
        return;
    int step = gridPercent > 0 && gridPercent < 100 ? std::max(1, static_cast<int>(100.0f / gridPercent + 0.5f)) : 1;
    // About 250,000 samples are plenty for three means.
    const double area = static_cast<double>(right - left + 1) * (bottom - top + 1);
    step = std::max(step, static_cast<int>(std::sqrt(area / 250000.0)));
    const int topLevel = (1 << image.m_iBits) - 1;
    const bool wide = image.m_iBits == 16;
    double sum[3] = {0, 0, 0};
    uint64_t n = 0, total = 0;
    for (int y = top; y <= bottom; y += step) {
        const uint8_t* row = image.Row(y);
        for (int x = left; x <= right; x += step) {
            double v[3], norm[3];
            for (int c = 0; c < 3; ++c) {
                const size_t i = static_cast<size_t>(x) * 3 + c;
                int s = wide ? (row[2 * i] | (row[2 * i + 1] << 8)) : row[i];
                if (invert)
                    s = topLevel - s;
                v[c] = s;
                norm[c] = (s - lo[c]) / std::max(1.0, hi[c] - lo[c]);
            }
            ++total;
            const double mx = std::max({norm[0], norm[1], norm[2]}), mn = std::min({norm[0], norm[1], norm[2]});
            if (mx < brightTol || mx > 1 - brightTol || mn < 0.0 || (mx - mn) / mx >= satLimit)
                continue;
            for (int c = 0; c < 3; ++c)
                sum[c] += v[c];
            ++n;
        }
    }
    if (n == 0 || n * 50 < total)
        return;
    for (int c = 0; c < 3; ++c)
        out[c] = sum[c] / static_cast<double>(n);
}
}  // namespace

void CIP_ImageProcess::NeutralMeans(const CIP_RawImg& image, const IPRect& rect, float gridPercent, bool invert,
                                    const double lo[3], const double hi[3], const IPStatistics& st, double out[3]) const
{
    // V2 tuning: IDC_MIDTONE_MAX_SATURATION_PERCENT and IDC_MIDTONE_TOL_BRIGHT_PERCENT; V3: 30 % and 5 %.
    const bool v3 = m_pModel->Has(IPModelFacts::BalanceV3);
    const double sat = v3 ? 0.3 : std::clamp(m_v2.midtoneMaxSaturation / 100.0, 0.01, 1.0);
    const double tol = v3 ? 0.05 : std::clamp(m_v2.midtoneTolBright / 100.0, 0.0, 0.45);
    NeutralMeansOf(image, rect, gridPercent, invert, lo, hi, st, sat, tol, out);
}

// Level finding of the balance (both tunings). Works in "positive" space (samples inverted for
// negatives) and writes the level result block:
//  1. Per channel, the shadow and highlight inputs are the levels at which the channel's own count
//     from the bottom / top exceeds the shadow / highlight crop percentage of the pixels. On
//     positives each is kept within MAX_MODIFY percent of full scale of the three channels'
//     average, so a strong colour in the scene cannot swing one channel's range far from the
//     others; on negatives the ranges are taken as measured, since they differ by the film's
//     orange mask, which every colour negative carries and which this step removes.
//  2. A range narrower than 100 - MAX_CONTRAST_LEVEL percent of full scale is widened about its
//     centre, so the stretch never exceeds 100 / (100 - MAX_CONTRAST_LEVEL) times (a low-contrast or
//     one-colour picture is not stretched into noise); then the range is opened
//     by EXTEND_LEVEL percent of full scale on both sides; AUTO_LEVEL_FACTOR (percent) scales how
//     much of the stretch is applied.
//  3. Midtone: with m_c the channel means of the near-neutral pixels (those whose saturation,
//     measured on the samples stretched by each channel's own range, is below
//     MIDTONE_MAX_SATURATION_PERCENT (V3: 30 %) and whose value keeps MIDTONE_TOL_BRIGHT_PERCENT
//     (V3: 5 %) away from both ends; all pixels when fewer than 2 % qualify, so coloured objects do
//     not pull the balance) and M their average, channel c's midtone input is
//     M + (m_c - M) limited to MAX_MODIFY percent of full scale, minus ADJUST_c percent of full
//     scale, and every channel's midtone output is where M lands on the common linear stretch. A
//     grey area therefore comes out neutral under any cast within the MAX_MODIFY limit.
//  For black-and-white film (class 4) the three channels get the averaged range and midtone.
//  4. Midtone outputs are kept where the quadratic curve stays monotonic, and the inputs strictly
//     ordered (shadow < midtone < highlight). For negatives the pairs are reflected back into the
//     film's own sample space, so the image stays a (balanced) negative for the film term.
// The "All" record is neutral, its midtone input moved by ALL_MIDTONE_ADJUST percent (V2).
int CIP_ImageProcess::BalanceAnalysis(const CIP_RawImg& image, const IPRect& rect, float gridPercent, bool invert,
                                      float shadowCrop, float highlightCrop, float extendLevel, float maxContrast,
                                      const float maxModify[3], const float adjust[3])
{
    IPStatistics& st = m_balanceStats;
    if (!Statistics(image, rect, gridPercent, invert, -1, st))
        return IP_ERR_NO_SOURCE;
    const int levels = st.levels;
    const int top = levels - 1;
    NeutralLevelBlock(image.m_iBits);
    if (st.count == 0)
        return IP_OK;
    double lo[3], hi[3], loAvg = 0, hiAvg = 0;
    for (int c = 0; c < 3; ++c) {
        lo[c] = ClipLevel(st.Hist(c), levels, st.count * shadowCrop / 100.0, false);
        hi[c] = ClipLevel(st.Hist(c), levels, st.count * highlightCrop / 100.0, true);
        loAvg += lo[c] / 3;
        hiAvg += hi[c] / 3;
    }
    // Black-and-white film has neither dyes nor a mask: its channels differ only by the noise in
    // their clip levels, so all three share one range (and, below, one midtone) and a neutral scan
    // stays neutral.
    const bool mono = m_iFilmClass == 4;
    if (mono)
        for (int c = 0; c < 3; ++c) {
            lo[c] = loAvg;
            hi[c] = hiAvg;
        }
    double limit[3];
    for (int c = 0; c < 3; ++c) {
        limit[c] = std::max(0.0, static_cast<double>(maxModify[c])) * top / 100.0;
        if (invert)
            continue;  // a negative's channel ranges differ by its orange mask: always normalised
        lo[c] = std::clamp(lo[c], loAvg - limit[c], loAvg + limit[c]);
        hi[c] = std::clamp(hi[c], hiAvg - limit[c], hiAvg + limit[c]);
    }
    const double minRange = (100.0 - std::clamp(static_cast<double>(maxContrast), 0.0, 99.0)) * top / 100.0;
    const double extend = std::max(0.0, static_cast<double>(extendLevel)) * top / 100.0;
    const double factor = std::clamp(static_cast<double>(m_v2.autoLevelFactor), 0.0, 100.0) / 100.0;
    // One widening factor for all channels (from the average range), so that channels which differ
    // only by gain and offset stay in step.
    loAvg = (lo[0] + lo[1] + lo[2]) / 3;
    hiAvg = (hi[0] + hi[1] + hi[2]) / 3;
    const double avgRange = hiAvg - loAvg;
    const double k = avgRange < minRange && avgRange > 0 ? minRange / avgRange : 1.0;
    auto widen = [&](double& a, double& b) {
        const double mid = (a + b) / 2;
        const double half = b > a ? (b - a) * k / 2 : minRange / 2;
        a = mid - half;
        b = mid + half;
        if (a < 0) { b -= a; a = 0; }
        if (b > top) { a -= b - top; b = top; }
        a = std::max(0.0, a);
        a = std::max(0.0, a - extend) * factor;
        b = top - (top - std::min<double>(top, b + extend)) * factor;
    };
    for (int c = 0; c < 3; ++c)
        widen(lo[c], hi[c]);
    const double cLo = (lo[0] + lo[1] + lo[2]) / 3, cHi = (hi[0] + hi[1] + hi[2]) / 3;
    double mean[3];
    NeutralMeans(image, rect, gridPercent, invert, lo, hi, st, mean);
    if (mono)
        mean[0] = mean[1] = mean[2] = (mean[0] + mean[1] + mean[2]) / 3;
    const double meanAvg = (mean[0] + mean[1] + mean[2]) / 3;
    for (int c = 0; c < 3; ++c) {
        int sIn = static_cast<int>(std::lround(lo[c]));
        int hIn = static_cast<int>(std::lround(hi[c]));
        sIn = std::clamp(sIn, 0, top - 2);
        hIn = std::clamp(hIn, sIn + 2, top);
        const double dev = std::clamp(mean[c] - meanAvg, -limit[c], limit[c]);
        double mIn = meanAvg + dev - static_cast<double>(adjust[c]) * top / 100.0;
        mIn = std::clamp(mIn, sIn + 1.0, hIn - 1.0);
        // Output of the average level on the common stretch.
        double mOut = (meanAvg - cLo) / std::max(1.0, cHi - cLo) * top;
        // Keep the quadratic through the three points monotonic: |x - y| <= x (1 - x), normalised.
        const double xn = (mIn - sIn) / (hIn - sIn);
        const double room = xn * (1 - xn);
        double yn = std::clamp(mOut / top, xn - room, xn + room);
        mOut = std::clamp(yn * top, 1.0, top - 1.0);
        IPLevelPairs& p = m_levelBlock[c];
        const int mi = static_cast<int>(mIn), mo = static_cast<int>(mOut);
        if (invert)
            p = IPLevelPairs{static_cast<uint16_t>(top - sIn), static_cast<uint16_t>(top), static_cast<uint16_t>(top - mi),
                             static_cast<uint16_t>(top - mo), static_cast<uint16_t>(top - hIn), 0};
        else
            p = IPLevelPairs{static_cast<uint16_t>(hIn), static_cast<uint16_t>(top), static_cast<uint16_t>(mi),
                             static_cast<uint16_t>(mo), static_cast<uint16_t>(sIn), 0};
    }
    return IP_OK;
}

int CIP_ImageProcess::RunAutoRGBBalance(CIP_RawImg& image)
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (!ColourImage(image))
        return IP_ERR_FORMAT;
    const bool neg = Negative(m_iFilmClass);
    const int top = (1 << image.m_iBits) - 1;
    if (m_pModel->Has(IPModelFacts::BalanceV3)) {
        LoadV3Params(m_iFilmClass, true);
        V3Rectangle(image);
        const IPBalanceV3Params& p = m_v3;
        const float noAdjust[3] = {0, 0, 0};
        int rc = BalanceAnalysis(image, p.rect, p.resamplePercent, p.negative != 0, p.shadowCrop, p.highlightCrop,
                                 p.extendLevel, p.maxContrast, p.maxModify, noAdjust);
        if (rc != IP_OK) {
            ReleaseBalanceStatistics();
            return rc;
        }
        // Too saturated: the channel means differ from their average by more than the diff rate
        // (the picture is dominated by one colour, so the balance could only hold back).
        const IPStatistics& st = m_balanceStats;
        const double avg = (st.mean[0] + st.mean[1] + st.mean[2]) / 3;
        double worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::fabs(st.mean[c] - avg));
        m_v3.tooSaturated = avg > 0 && worst / avg > p.tooSaturateDiffRate ? 1 : 0;
        if (p.midtoneAdjust) {
            // Pull the midtone outputs towards the configured level by the configured share.
            const double target = p.midtonePosition * top / 100.0;
            for (int c = 0; c < 3; ++c) {
                IPLevelPairs& lp = m_levelBlock[c];
                double mo = lp.midOut + (target - lp.midOut) * p.midtonePercent / 100.0;
                mo = std::clamp(mo, 1.0, top - 1.0);
                lp.midOut = static_cast<uint16_t>(mo);
            }
        }
        m_bIsOverExposure = 0;
        if (neg)
            OverExposureTest(image, p.rect, p.negative != 0);
    } else {
        LoadV2Params(m_iFilmClass);
        m_v2.rect = V2Rectangle(image);
        const IPBalanceV2Params& p = m_v2;
        int rc = BalanceAnalysis(image, p.rect, 100, neg, p.shadowCrop, p.highlightCrop, p.extendLevel,
                                 p.maxContrast, p.maxModify, p.adjust);
        if (rc != IP_OK) {
            ReleaseBalanceStatistics();
            return rc;
        }
        // Yellow cast: white level per channel (highest level still holding 0.5 % of the pixels).
        const IPStatistics& st = m_balanceStats;  // the balance's own run: same rectangle and samples
        double white[3];
        for (int c = 0; c < 3; ++c)
            white[c] = ClipLevel(st.Hist(c), st.levels, st.count * 0.5 / 100.0, true);
        double h, s, v;
        RgbToHsv(white[0], white[1], white[2], top, h, s, v);
        m_v2.yellowing = 0;
        if (h > 48 && h < 78)
            m_v2.yellowing = s >= 0.3 ? 1.0f : s <= 0.05 ? 0.0f : static_cast<float>((s - 0.05) * 4);
    }
    ReleaseBalanceStatistics();
    if (!m_pModel->Has(IPModelFacts::BalanceV3) && m_v2.allMidtoneAdjust != 0) {
        IPLevelPairs& all = m_levelBlock[IP_ALL];
        all.midIn = static_cast<uint16_t>(std::clamp(static_cast<int>(all.midOut * (1 + m_v2.allMidtoneAdjust / 100)), 1, top - 1));
    }
    RecordsFromLevelBlock(image.m_iBits);
    const int rc = BuildSaveApply(image);
    if (rc != IP_OK)
        return rc;
    MeasureImageColour(image, neg);
    return IP_OK;
}

void CIP_ImageProcess::ReleaseBalanceStatistics()
{
    // Up to 768 KiB of histograms (16 bits) that nothing reads once the level block is made; the
    // analysis object lives as long as the program, so they would be held between jobs.
    std::vector<uint32_t>().swap(m_balanceStats.hist);
}

bool CIP_ImageProcess::OverExposureTest(const CIP_RawImg& image, const IPRect& rect, bool invert)
{
    IPStatistics st;
    m_bIsOverExposure = 0;
    if (!Statistics(image, rect, 100, invert, 0.12f, st) || st.count == 0)
        return false;
    const int lo = st.lowClip, hi = st.highClip;
    const int a = hi - lo + 1;
    const int lowerEdge = static_cast<int>(lo + 0.15 * a), upperEdge = static_cast<int>(hi - 0.15 * a);
    uint64_t dark = 0, middle = 0, bright = 0, redAbove = 0;
    for (int v = 0; v < st.levels; ++v) {
        uint64_t sum = 0;
        for (int c = 0; c < st.channels; ++c)
            sum += st.Hist(c)[v];
        const uint64_t avg = sum / static_cast<uint64_t>(st.channels);
        if (v < lowerEdge)
            dark += avg;
        else if (v <= upperEdge)
            middle += avg;
        else {
            bright += avg;
            redAbove += st.Hist(0)[v];
        }
    }
    const uint64_t n = st.count;
    const uint64_t t70 = static_cast<uint64_t>(n * 0.7), t15 = static_cast<uint64_t>(n * 0.15);
    const bool fine = middle >= static_cast<uint64_t>(0.95 * t70) && dark <= static_cast<uint64_t>(0.95 * t15) &&
                      bright <= static_cast<uint64_t>(0.7 * t15) && redAbove <= static_cast<uint64_t>(1.05 * t15);
    m_bIsOverExposure = fine ? 0 : 1;
    return !fine;
}

void CIP_ImageProcess::MeasureImageColour(const CIP_RawImg& image, bool invert)
{
    IPStatistics st;
    m_fImgHue = m_fImgSaturation = 0;
    m_iS_Curve = 0;
    const IPRect all{0, 0, image.m_iWidth - 1, image.m_iHeight - 1};
    if (!Statistics(image, all, 100, invert, 0.12f, st) || st.count == 0 || st.channels != 3)
        return;
    double h, s, v;
    RgbToHsv(st.mean[0], st.mean[1], st.mean[2], st.levels - 1, h, s, v);
    m_fImgHue = static_cast<float>(h);
    m_fImgSaturation = static_cast<float>(s * 100);  // percent
    const float hue = m_fImgHue, sat = m_fImgSaturation;
    // A mean colour without saturation has no hue (the conversion reports 0): it selects no
    // coloured S-curve, so a black-and-white picture is never given the red curve.
    const bool redHue = s > 0 && (hue < 75 || hue > 295);
    const bool blueHue = (hue > 175 && hue < 205 && sat > 6.5f) || (hue > 87 && hue < 100 && sat > 6.0f);
    const bool toneModel = m_pModel->Has(IPModelFacts::Tone);
    // Black-and-white film has no colour to protect: the mean "colour" of a grey picture is noise
    // and must not pick a curve that treats one channel differently.
    if (m_iFilmClass == 4)
        return;
    if (redHue)
        m_iS_Curve = toneModel || sat > 3.5f ? 1 : 0;
    else if (blueHue)
        m_iS_Curve = 2;
}

bool CIP_ImageProcess::AutoRGBBalance(const char* input, const char* output, const IPRect& crop)
{
    SetProcessArea(crop.left, crop.top, crop.right, crop.bottom);
    return RunOnFile(input, output, &CIP_ImageProcess::RunAutoRGBBalance);
}
