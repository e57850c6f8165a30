// Automatic exposure and the multiple-exposure sets: reads the prescan region and the current
// exposure values, writes new exposure values (and the H and L sets).
#include <algorithm>
#include <cmath>

#include "imageproc/image_process.h"
#include "imageproc/raw_file.h"

// Only the first condition that matches applies, and it scales all three values by the same ratio
// using int64 products. For {8000, 4000, 3000}, nv[0] > 5000 gives 5000/8000 and {5000, 2500,
// 1875}. The checks are not run again, so a scaled channel can end below 50.
void CIP_ImageProcess::LimitExposure(int32_t nv[3])
{
    // Scaling by limit / value in integers, so that the limited channel lands exactly on its limit.
    auto scale = [&](int64_t num, int64_t den) {
        // A zero or negative value from the lower-bound cases is raised to 1 before dividing.
        den = std::max<int64_t>(1, den);
        for (int c = 0; c < 3; ++c)
            nv[c] = static_cast<int32_t>(nv[c] * num / den);
    };
    if (nv[0] > 5000)
        scale(5000, nv[0]);
    else if (nv[1] > 6000)
        scale(6000, nv[1]);
    else if (nv[2] > 7000)
        scale(7000, nv[2]);
    else if (nv[0] < 50)
        scale(50, nv[0]);
    else if (nv[1] < 50)
        scale(50, nv[1]);
    else if (nv[2] < 50)
        scale(50, nv[2]);
}

// Finds the white level of the region's histogram, derives a factor toward a target level, may
// boost it for film class 1, and multiplies m_pExposure by it in place.
int CIP_ImageProcess::RunAutoExposure(const CIP_RawImg& image)
{
    if (!image.m_pData)
        return IP_ERR_NO_SOURCE;
    if (image.m_iChannels != 3 || (image.m_iBits != 8 && image.m_iBits != 16))
        return IP_ERR_FORMAT;
    const int W = image.m_iWidth, H = image.m_iHeight;
    IPRect region = m_rcProcess;
    if (m_pModel->Has(IPModelFacts::ExposureOnInsetFrame))
        region = IPRect{W * 4 / 100, H * 4 / 100, W - W * 4 / 100, H - H * 4 / 100};
    IPStatistics st;
    if (!Statistics(image, region, 100, false, -1, st) || st.count == 0)
        return IP_OK;  // nothing to measure: exposure unchanged
    const int full = st.levels;
    const bool eight = image.m_iBits == 8;
    const uint64_t N = st.count;
    // T is 0.05 % of all samples in the three channels; for N = 1,000,000 that is 1500.
    const uint64_t T = static_cast<uint64_t>(N * 3 * 0.05 / 100);
    int w = 0;
    uint64_t S = 0;
    // Scans down from the top level, summing all three channels, until the sum exceeds T; w stays
    // 0 if it never does.
    for (int v = full - 1; v >= 0; --v) {
        for (int c = 0; c < 3; ++c)
            S += st.Hist(c)[v];
        if (S > T) {
            w = v;
            break;
        }
    }
    const double target = eight ? 240 : 61440;
    double factor;
    // If w is not the top level, factor = target/w; for 8 bits with w = 200 that is 240/200 = 1.2.
    // If the top level alone exceeds T, the image is clipped and exposure drops by up to 32 %. For
    // S = 200,000 and N = 1,000,000, q = 400,000 and factor = 1 − 0.32·0.5 = 0.84.
    if (w != full - 1) {
        factor = target / std::max(1, w);  // an all-black region cannot divide by zero
    } else {
        const uint64_t q = N * 40 / 100;
        factor = q ? 1 - 0.32 * static_cast<double>(S) / static_cast<double>(q) : 0.68;
        factor = std::max(factor, 0.68);
    }
    const double mR = st.mean[0], mG = st.mean[1], mB = st.mean[2];
    double L = (mR + mG + mB) / 3;
    // For film class 1 with this model fact, L becomes the mean level of samples from the dark
    // point d plus 1.2 % of the range upward. The integer division truncates that mean.
    if (m_iFilmClass == 1 && m_pModel->Has(IPModelFacts::ExposurePositiveDarkLevel)) {
        uint64_t sum = 0;
        int d = 0;
        for (int v = 0; v < full; ++v) {
            for (int c = 0; c < 3; ++c)
                sum += st.Hist(c)[v];
            if (sum > T) {
                d = v;
                break;
            }
        }
        const int start = d + static_cast<int>(full * 1.2 / 100);
        uint64_t cnt = 0, wsum = 0;
        for (int v = std::min(start, full); v < full; ++v)
            for (int c = 0; c < 3; ++c) {
                cnt += st.Hist(c)[v];
                wsum += static_cast<uint64_t>(st.Hist(c)[v]) * v;
            }
        L = cnt ? static_cast<double>(wsum / cnt) : 0;
    }
    if (!m_pModel->Has(IPModelFacts::ExposureOnInsetFrame) && m_iFilmClass == 1) {
        const double limit = eight ? 100 : 25600;
        // In a dark region the factor is boosted by b·k, which is clamped to 1..1.5, and the total
        // factor is capped at 5.
        if (factor * L <= limit) {
            const double a = std::sqrt(std::max(0.0, L) * 100 / limit);
            const double c = eight ? 11 : 2816;
            const double k = factor * L > 0 ? a * c / (factor * L) : 1.5;
            const double b = mR > 0 ? std::sqrt(std::max({mR, mG, mB}) / mR) : 1.5;
            const double boost = std::clamp(b * k, 1.0, 1.5);
            factor = std::min(factor * boost, 5.0);
        }
    }
    if (factor < 0)
        factor = 1.0;
    int32_t* e = m_pExposure;
    int32_t nv[3];
    // Products are truncated toward zero before LimitExposure.
    for (int c = 0; c < 3; ++c)
        nv[c] = static_cast<int32_t>(e[c] * factor);
    LimitExposure(nv);
    for (int c = 0; c < 3; ++c)
        e[c] = nv[c];
    return IP_OK;
}

bool CIP_ImageProcess::AutoExposure(const char* prescan, int left, int top, int right, int bottom)
{
    if (!prescan)
        return false;
    SetProcessArea(left, top, right, bottom);
    // The result is the bool returned by IPRunFileOperation for the prescan file.
    return IPRunFileOperation(prescan, nullptr, [this](CIP_RawImg& img) { return RunAutoExposure(img); });
}

// high scales the exposure by the film class multiplier and low takes 80 % of it; classes other
// than 1 to 4 zero both arrays. For exposure {200, 250, 300} and class 4, high is {600, 750, 900}
// and low is {160, 200, 240}.
void CIP_ImageProcess::ComputeMultipleExposure(int32_t high[3], int32_t low[3]) const
{
    double m = 0;
    switch (m_iFilmClass) {
    case 2: m = 1.5; break;
    case 4: m = 3; break;
    case 1:
    case 3: m = 4; break;
    default:
        for (int c = 0; c < 3; ++c)
            high[c] = low[c] = 0;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        high[c] = static_cast<int32_t>(m_pExposure[c] * m);
        low[c] = static_cast<int32_t>(m_pExposure[c] * 0.8);
    }
    // A blue value above 1149 scales all three high values so that blue comes to about 1150, which
    // keeps their ratios.
    if (high[2] > 1149) {
        const double s = 1150.0 / high[2];
        for (int c = 0; c < 3; ++c)
            high[c] = static_cast<int32_t>(high[c] * s);
    }
}
