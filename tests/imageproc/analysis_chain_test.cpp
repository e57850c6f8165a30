// The prescan's analysis chain on known scenes seen through a film model like the simulated
// scanner's (slide, colour negative with and without the film-base gain): balance, colour, gamma,
// film term, contrast (and midtone on the tone models). A neutral grey card must stay within a few
// levels of neutral, and the negative must come out as a positive with its colours in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "analysis_fixtures.h"
#include "imageproc/image_process.h"

using afix::RGB;

namespace {
constexpr int W = 160, H = 120;

struct Patch {
    int l, t, r, b;
    double s[3];  // scene light per channel
};

const Patch kGrey{60, 45, 99, 74, {0.18, 0.18, 0.18}};
const Patch kPatches[] = {
    kGrey,
    {10, 10, 39, 34, {0.85, 0.85, 0.85}},   // white
    {120, 10, 149, 34, {0.02, 0.02, 0.02}}, // black
    {10, 85, 39, 109, {0.45, 0.07, 0.05}},  // red
    {50, 85, 79, 109, {0.08, 0.35, 0.09}},  // green
    {90, 85, 119, 109, {0.05, 0.09, 0.40}}, // blue
    {125, 85, 154, 109, {0.55, 0.38, 0.28}}, // skin
};

// Scene light at a pixel: the patches on a neutral textured ramp.
void Scene(int x, int y, double s[3])
{
    for (const Patch& p : kPatches)
        if (x >= p.l && x <= p.r && y >= p.t && y <= p.b) {
            std::copy(p.s, p.s + 3, s);
            return;
        }
    std::minstd_rand rng(static_cast<uint32_t>(y * 977 + x * 13 + 1));
    const double v = std::clamp(0.03 + 0.8 * std::pow(x / (W - 1.0), 1.6) * (0.9 + (rng() % 21) / 100.0), 0.005, 1.0);
    s[0] = s[1] = s[2] = v;
}

enum class Film { Slide, NegativeGained, NegativeMask, BlackWhite };

// 16-bit display-encoded samples as the scanner delivers them.
std::unique_ptr<CIP_RawImg> Scan(Film film)
{
    return afix::Make(W, H, 16, [film](int x, int y) {
        double s[3];
        Scene(x, y, s);
        int out[3];
        for (int c = 0; c < 3; ++c) {
            double lin;
            if (film == Film::Slide) {
                lin = (0.001 + 0.879 * std::pow(s[c], 1.12)) * (0.9 / 0.88);
            } else if (film == Film::BlackWhite) {
                const double grey = (s[0] + s[1] + s[2]) / 3;
                const double d = std::clamp(0.65 * (std::log10(std::max(grey, 0.002)) + 2.7), 0.0, 2.2);
                lin = 0.9 * std::pow(10.0, -d);
            } else {
                const double base[3] = {0.79, 0.37, 0.22}, gamma[3] = {0.60, 0.62, 0.66};
                const double d = std::clamp(gamma[c] * (std::log10(std::max(s[c], 0.002)) + 2.7), 0.0, 2.2);
                lin = (film == Film::NegativeGained ? 0.9 : base[c]) * std::pow(10.0, -d);
            }
            out[c] = static_cast<int>(std::lround(std::pow(std::clamp(lin, 0.0, 1.0), 1 / 2.2) * 65535));
        }
        return RGB{out[0], out[1], out[2]};
    });
}

void ApplyFilmTerm(CIP_ImageProcess& ip, int kind, CIP_RawImg& img)
{
    const OrvikIPFilmTerm* ft = ip.FindStandardFilmTerm(ip.FilmTermName(kind));
    ASSERT_NE(ft, nullptr) << ip.FilmTermName(kind);
    auto* px = reinterpret_cast<uint16_t*>(img.m_pData);
    for (int i = 0; i < W * H; ++i)
        for (int c = 0; c < 3; ++c)
            px[i * 3 + c] = ft->Table(c)[px[i * 3 + c]];
}

RGB PatchMean8(const CIP_RawImg& img, const Patch& p)
{
    const RGB m = afix::Mean(img, p.l + 3, p.t + 3, p.r - 3, p.b - 3);
    return RGB{m.r / 257, m.g / 257, m.b / 257};
}

struct ChainCase {
    const char* name;
    int modelCode;
    Film film;
};
}  // namespace

TEST(AnalysisChain, GreyStaysNeutralAndColoursStayInPlace)
{
    const ChainCase cases[] = {
        {"slide, V2 model", 45, Film::Slide},
        {"negative with film-base gain, V2 model", 45, Film::NegativeGained},
        {"negative with its orange mask, V2 model", 46, Film::NegativeMask},
        {"slide, tone model", 90, Film::Slide},
        {"negative with its orange mask, tone model", 92, Film::NegativeMask},
        {"black-and-white negative, V2 model", 45, Film::BlackWhite},
        {"black-and-white negative, tone model", 91, Film::BlackWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ip = std::make_unique<CIP_ImageProcess>();
        ip->SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
        ip->SetModelCode(c.modelCode);
        ip->SetFilmType(c.film == Film::Slide ? 0 : c.film == Film::BlackWhite ? 2 : 1);
        ASSERT_EQ(ip->BuildFilmTermPathList(), 14);
        ASSERT_EQ(ip->LoadStandardFilmTerms(), 14);
        auto img = Scan(c.film);
        const bool tone = c.modelCode == 90 || c.modelCode == 92;
        ip->SetProcessArea(0, 0, W - 1, H - 1);
        ASSERT_EQ(ip->RunAutoRGBBalance(*img), 0);
        if (!tone) {
            ASSERT_EQ(ip->RunAutoColor(*img), 0);
        }
        ASSERT_EQ(ip->RunGammaCurve(*img), 0);
        if (tone && c.film != Film::Slide) {
            ASSERT_EQ(ip->RunSaturation(*img), 0);
        }
        ApplyFilmTerm(*ip, 0, *img);
        if (c.film == Film::Slide)
            ApplyFilmTerm(*ip, 2, *img);
        if (tone && c.film != Film::Slide) {
            ASSERT_EQ(ip->RunAutoColor(*img), 0);
        }
        ASSERT_EQ(ip->RunAutoContrast(*img), 0);
        if (tone) {
            ASSERT_EQ(ip->RunAdjustMidtoneCurve(*img), 0);
        }
        if (tone && c.film == Film::BlackWhite)
            ApplyFilmTerm(*ip, 4, *img);  // "Dark BW"

        const RGB grey = PatchMean8(*img, kPatches[0]);
        const RGB white = PatchMean8(*img, kPatches[1]);
        const RGB black = PatchMean8(*img, kPatches[2]);
        const RGB red = PatchMean8(*img, kPatches[3]);
        const RGB green = PatchMean8(*img, kPatches[4]);
        const RGB blue = PatchMean8(*img, kPatches[5]);
        const RGB skin = PatchMean8(*img, kPatches[6]);
        // Within a few levels: the negatives' dye layers differ in gamma (0.60 / 0.62 / 0.66), which
        // the three-point balance matches exactly only at its three points; the tone models stretch a
        // negative's narrow range further (up to 2.5x, so that a full-range scene is not rendered dark
        // and flat), which shows that mismatch a level or two more.
        const int neutral = c.film == Film::Slide ? 4 : tone && c.film == Film::NegativeMask ? 10 : 8;
        EXPECT_LE(afix::Spread(grey), neutral) << grey.r << " " << grey.g << " " << grey.b;
        EXPECT_GT(grey.g, 60);
        EXPECT_LT(grey.g, 200);
        EXPECT_GT(white.g, grey.g + 40);
        EXPECT_LT(black.g, grey.g - 40);
        if (c.film == Film::BlackWhite) {
            EXPECT_LE(afix::Spread(red), 1);  // no colour from a black-and-white film
            EXPECT_GT(skin.g, grey.g);        // a light patch stays lighter than the grey card
            continue;
        }
        EXPECT_GT(red.r, red.g + 30);
        EXPECT_GT(red.r, red.b + 30);
        EXPECT_GT(green.g, green.r + 20);
        EXPECT_GT(blue.b, blue.r + 20);
        EXPECT_GT(skin.r, skin.g);
        EXPECT_GT(skin.g, skin.b);
    }
}
