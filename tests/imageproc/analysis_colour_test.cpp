// Colour balance and tone analysis on generated pictures: a grey card under a colour cast comes out
// neutral (V2 and V3 balance, positive and negative, and the colour analysis), the fixed rules of
// gamma, saturation, contrast, midtone and the classifications, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "analysis_fixtures.h"
#include "imageproc/image_process.h"
#include "test_util.h"

using afix::RGB;

namespace {
// The grey scene under a cast: each channel scaled by its gain, at `bits`.
std::unique_ptr<CIP_RawImg> CastScene(int bits, double gr, double gg, double gb, bool negative = false)
{
    const int w = 120, h = 90;
    const int top = (1 << bits) - 1;
    return afix::Make(w, h, bits, [&](int x, int y) {
        double v = afix::SceneGrey(x, y, w, h);
        if (negative)
            v = 1 - v;  // the film holds the complement
        auto ch = [&](double g) { return std::clamp(static_cast<int>(v * g * top), 0, top); };
        return RGB{ch(gr), ch(gg), ch(gb)};
    });
}

RGB CardMean(const CIP_RawImg& img)
{
    const int w = img.m_iWidth, h = img.m_iHeight;
    return afix::Mean(img, w / 3 + 2, h / 3 + 2, 2 * w / 3 - 3, 2 * h / 3 - 3);
}

bool Monotonic(const uint16_t* t, int n, bool rising = true)
{
    for (int i = 1; i < n; ++i)
        if (rising ? t[i] < t[i - 1] : t[i] > t[i - 1])
            return false;
    return true;
}

struct BalanceCase {
    const char* name;
    int modelCode;
    int filmType;
    int bits;
    double gains[3];
};
}  // namespace

class AnalysisColour : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = std::make_unique<CIP_ImageProcess>();
        ip->SetDataDir(dir.path() + "/data/");  // no INI files: every key takes its default
    }
    qtest::TempDir dir;
    std::unique_ptr<CIP_ImageProcess> ip;
};

// A grey card under a cast inside the MAX_MODIFY limits comes out neutral, on both tunings, for
// positives and for negatives (which stay negatives: the film term inverts them later).
TEST_F(AnalysisColour, BalanceNeutralisesGreyCardUnderCast)
{
    const BalanceCase cases[] = {
        {"V2 positive 8-bit warm", 45, 0, 8, {1.12, 1.0, 0.86}},
        {"V2 positive 16-bit cool", 45, 0, 16, {0.88, 0.97, 1.1}},
        {"V3 positive 8-bit green", 90, 0, 8, {0.92, 1.08, 0.95}},
        {"V2 negative orange mask", 45, 1, 8, {1.0, 0.8, 0.62}},
        {"V3 negative orange mask", 92, 1, 16, {1.0, 0.8, 0.62}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ip->SetModelCode(c.modelCode);
        ip->SetFilmType(c.filmType);
        const bool neg = c.filmType == 1;
        auto img = CastScene(c.bits, c.gains[0], c.gains[1], c.gains[2], neg);
        const RGB before = CardMean(*img);
        ip->SetProcessArea(0, 0, img->m_iWidth - 1, img->m_iHeight - 1);
        ASSERT_EQ(ip->RunAutoRGBBalance(*img), 0);
        const RGB after = CardMean(*img);
        const int unit = c.bits == 8 ? 1 : 257;
        EXPECT_GT(afix::Spread(before), 12 * unit);
        EXPECT_LE(afix::Spread(after), 3 * unit) << after.r << " " << after.g << " " << after.b;
        EXPECT_TRUE(Monotonic(ip->m_tSaveRed, 65536, true));
        EXPECT_TRUE(Monotonic(ip->m_tSaveBlue, 65536, true));
        if (neg) {  // still a negative: the card (0.45 grey) is stored light
            EXPECT_GT(after.g, (1 << c.bits) / 3);
        }
    }
}

TEST_F(AnalysisColour, AutoColorRemovesCastAroundTheMidtones)
{
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        ip->SetModelCode(45);
        ip->SetFilmType(0);
        const int w = 100, h = 80, top = (1 << bits) - 1;
        // Mostly near-neutral mid-grey texture with a warm cast, plus a saturated red object.
        auto img = afix::Make(w, h, bits, [&](int x, int y) {
            if (x < 15)
                return RGB{top * 8 / 10, top / 10, top / 10};
            const double v = 0.5 + ((x * 7 + y * 13) % 11 - 5) / 200.0;
            return RGB{int(v * 1.08 * top), int(v * top), int(v * 0.9 * top)};
        });
        ip->SetProcessArea(0, 0, w - 1, h - 1);
        ASSERT_EQ(ip->RunAutoColor(*img), 0);
        const RGB m = afix::Mean(*img, 40, 20, 90, 60);
        EXPECT_LE(afix::Spread(m), 3 * (bits == 8 ? 1 : 257)) << m.r << " " << m.g << " " << m.b;
        // The block follows the rules: midtone inputs moved by the channel's offset, outputs stay.
        EXPECT_GT(ip->m_levelBlock[IP_RED].midIn, ip->m_levelBlock[IP_BLUE].midIn);
        EXPECT_EQ(ip->m_levelBlock[IP_RED].midOut, (top) / 2);
    }
}

// A picture without colour keeps none: grain in each channel is no cast. The colour analysis
// on a grainy grey picture leaves the three midtones together (aiming the hue window at the
// grain's mean direction once gave a cast of several levels), and the balance of a
// black-and-white negative gives all channels one curve, on both tunings.
TEST_F(AnalysisColour, GrainyGreyPicturesStayGrey)
{
    const int w = 120, h = 90;
    auto grainy = [&](int bits, bool negative) {
        const int top = (1 << bits) - 1;
        std::mt19937 rng(11);
        return afix::Make(w, h, bits, [&](int x, int y) {
            double v = afix::SceneGrey(x, y, w, h);
            if (negative)
                v = 0.15 + 0.6 * (1 - v);  // a thin black-and-white negative
            int px[3];
            for (int c = 0; c < 3; ++c) {
                const double grain = (static_cast<int>(rng() % 33) - 16) / 255.0;
                px[c] = std::clamp(static_cast<int>((v + grain) * top), 0, top);
            }
            return RGB{px[0], px[1], px[2]};
        });
    };
    struct Case {
        const char* name;
        int modelCode, filmType;
        bool balance;  // the balance, else the colour analysis
    } cases[] = {
        {"colour analysis, slide", 45, 0, false},
        {"colour analysis, colour negative", 45, 1, false},
        {"colour analysis, black and white", 45, 2, false},
        {"V2 balance, black and white", 45, 2, true},
        {"V3 balance, black and white", 91, 2, true},
    };
    for (const Case& k : cases)
        for (int bits : {8, 16}) {
            SCOPED_TRACE(std::string(k.name) + (bits == 8 ? ", 8-bit" : ", 16-bit"));
            ip->SetModelCode(k.modelCode);
            ip->SetFilmType(k.filmType);
            auto img = grainy(bits, k.filmType == 2 && k.balance);
            ip->SetProcessArea(0, 0, w - 1, h - 1);
            ASSERT_EQ(k.balance ? ip->RunAutoRGBBalance(*img) : ip->RunAutoColor(*img), 0);
            const int unit = bits == 8 ? 1 : 257;
            const IPLevelPairs& r = ip->m_levelBlock[IP_RED];
            for (int c : {IP_GREEN, IP_BLUE}) {
                const IPLevelPairs& o = ip->m_levelBlock[c];
                EXPECT_NEAR(o.midIn, r.midIn, unit) << c;
                if (k.balance) {
                    EXPECT_EQ(o.shadowIn, r.shadowIn) << c;
                    EXPECT_EQ(o.highIn, r.highIn) << c;
                    EXPECT_EQ(o.midOut, r.midOut) << c;
                }
            }
            EXPECT_LE(afix::Spread(CardMean(*img)), 2 * unit);  // the card's own grain: about 1 level
            if (k.balance)
                EXPECT_EQ(ip->m_iS_Curve, 0);  // no coloured curve for black-and-white film
        }
}

TEST_F(AnalysisColour, AutoColorOnV3ModelsIsNeutralUnlessTooSaturated)
{
    ip->SetModelCode(90);  // library model 16
    ip->SetFilmType(0);
    auto img = CastScene(8, 1.1, 1.0, 0.9);
    const std::vector<uint8_t> before(img->m_pData, img->m_pData + img->m_nDataSize);
    ip->m_v3.tooSaturated = 0;
    ASSERT_EQ(ip->RunAutoColor(*img), 0);
    EXPECT_EQ(ip->m_levelBlock[IP_GREEN].midIn, 127);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), img->m_pData));  // neutral tables
}

// V3 rectangle: model 15 applies the crop percentages to the whole image, the others to the size
// of the process area measured from the image's top-left corner.
TEST_F(AnalysisColour, V3RectangleByModel)
{
    auto img = CastScene(8, 1, 1, 1);  // 120 x 90
    ip->SetFilmType(0);
    ip->SetModelCode(87);
    ip->SetProcessArea(20, 10, 100, 50);
    ASSERT_EQ(ip->RunAutoRGBBalance(*img), 0);
    EXPECT_EQ(ip->m_v3.rect.left, 30);
    EXPECT_EQ(ip->m_v3.rect.bottom, 67);
    ip->SetModelCode(90);
    ip->SetProcessArea(20, 10, 100, 50);
    ASSERT_EQ(ip->RunAutoRGBBalance(*img), 0);
    EXPECT_EQ(ip->m_v3.rect.left, 20);   // 80 x 25 %
    EXPECT_EQ(ip->m_v3.rect.right, 60);  // 80 x 75 %
    EXPECT_EQ(ip->m_v3.rect.bottom, 30); // 40 x 75 %
}

TEST_F(AnalysisColour, GammaCurveIdentityAndSixteenBitCeiling)
{
    auto img8 = afix::Make(16, 4, 8, [](int x, int y) { return RGB{x * 16, y * 60, 255 - x}; });
    const std::vector<uint8_t> before(img8->m_pData, img8->m_pData + img8->m_nDataSize);
    ASSERT_EQ(ip->RunGammaCurve(*img8), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), img8->m_pData));
    for (int i = 0; i < 65536; i += 97)
        ASSERT_EQ(ip->m_tSaveGreen[i], i);

    auto img16 = afix::Make(3, 1, 16, [](int x, int) { return RGB{65279 + x, 65535, 1000 * x}; });
    ASSERT_EQ(ip->RunGammaCurve(*img16), 0);
    EXPECT_EQ(afix::At(*img16, 0, 0).r, 65279);
    EXPECT_EQ(afix::At(*img16, 1, 0).r, 65280);
    EXPECT_EQ(afix::At(*img16, 2, 0).r, 65280);
    EXPECT_EQ(afix::At(*img16, 0, 0).g, 65280);
    EXPECT_EQ(afix::At(*img16, 2, 0).b, 2000);
}

TEST_F(AnalysisColour, SaturationPercentByModelAndImageSaturation)
{
    struct Case {
        int code;
        float imgSat;
        int expectMin;  // of pixel (200, 100, 100)
    } cases[] = {
        {87, 9, 80},    // model 15, 20 %: s 0.5 -> 0.6
        {87, 15, 95},   // model 15, 5 %
        {87, 12, 87},   // model 15, 12.5 % -> 87.5 truncated
        {90, 3, 90},    // model 16: 10 %
        {45, 3, 100},   // other models: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ip->SetModelCode(c.code);
        ip->m_fImgSaturation = c.imgSat;
        auto img = afix::Make(2, 1, 8, [](int x, int) { return x ? RGB{90, 90, 90} : RGB{200, 100, 100}; });
        ASSERT_EQ(ip->RunSaturation(*img), 0);
        const RGB p = afix::At(*img, 0, 0);
        EXPECT_EQ(p.r, 200);
        EXPECT_NEAR(p.g, c.expectMin, 1);  // truncation of a product that is an integer on paper
        EXPECT_NEAR(p.b, c.expectMin, 1);
        EXPECT_EQ(afix::At(*img, 1, 0).g, 90);  // grey has no saturation to raise
    }
}

TEST_F(AnalysisColour, AutoContrastStretchesAndFlatImageGetsFixedTable)
{
    // 25,600 pixels: the 0.005 % count is at least one pixel, so a flat picture has no range.
    ip->SetProcessArea(0, 0, 159, 159);
    auto flat = afix::Make(160, 160, 8, [](int, int) { return RGB{90, 90, 90}; });
    ASSERT_EQ(ip->RunAutoContrast(*flat), 0);
    EXPECT_EQ(ip->m_tSaveRed[109], 109);
    EXPECT_EQ(ip->m_tSaveRed[110], 255);
    EXPECT_EQ(afix::At(*flat, 0, 0).g, 90);

    auto dull = afix::Make(64, 64, 8, [](int x, int y) { return RGB{60 + x + y / 8, 60 + x, 62 + x}; });
    ASSERT_EQ(ip->RunAutoContrast(*dull), 0);
    const RGB lo = afix::At(*dull, 0, 0), hi = afix::At(*dull, 63, 63);
    EXPECT_LT(lo.g, 20);
    EXPECT_GT(hi.r, 235);
    EXPECT_TRUE(Monotonic(ip->m_tSaveRed, 256));
}

TEST_F(AnalysisColour, MidtoneBrightensDarkPicturesAndKeepsEnds)
{
    ip->SetModelCode(90);
    ip->SetFilmType(0);
    auto dark = afix::Make(80, 60, 8, [](int x, int y) { return RGB{20 + x, 20 + x + y / 20, 18 + x}; });
    const RGB before = afix::Mean(*dark, 20, 15, 60, 45);
    ASSERT_EQ(ip->RunAdjustMidtoneCurve(*dark), 0);
    const RGB after = afix::Mean(*dark, 20, 15, 60, 45);
    EXPECT_GT(after.g, before.g);
    EXPECT_EQ(ip->m_recBits[IP_RED].midOut, 128);
    EXPECT_EQ(ip->m_rec16[IP_RED].highIn, 65535);
    EXPECT_EQ(ip->m_tSaveGreen[65535], 65535);
    EXPECT_TRUE(Monotonic(ip->m_tSaveGreen, 65536));
}

TEST_F(AnalysisColour, ScurveTypeBoundariesAndOverExposure)
{
    ip->SetModelCode(45);  // other models: red needs saturation above 3.5
    auto hue75 = afix::Make(8, 8, 8, [](int, int) { return RGB{175, 200, 100}; });
    ip->MeasureImageColour(*hue75, false);
    EXPECT_NEAR(ip->m_fImgHue, 75.0f, 1e-4);
    EXPECT_EQ(ip->m_iS_Curve, 0);
    auto orange = afix::Make(8, 8, 8, [](int, int) { return RGB{200, 150, 100}; });
    ip->MeasureImageColour(*orange, false);
    EXPECT_EQ(ip->m_iS_Curve, 1);
    ip->SetModelCode(90);  // tone models: any red hue, but a grey picture has no hue at all
    auto grey = afix::Make(8, 8, 8, [](int, int) { return RGB{90, 90, 90}; });
    ip->MeasureImageColour(*grey, false);
    EXPECT_EQ(ip->m_iS_Curve, 0);
    auto pale = afix::Make(8, 8, 8, [](int, int) { return RGB{91, 90, 90}; });
    ip->MeasureImageColour(*pale, false);
    EXPECT_EQ(ip->m_iS_Curve, 1);
    ip->SetModelCode(45);
    auto cyan = afix::Make(8, 8, 8, [](int, int) { return RGB{100, 180, 190}; });  // hue about 187
    ip->MeasureImageColour(*cyan, false);
    EXPECT_EQ(ip->m_iS_Curve, 2);

    // An even spread of levels is fine; a picture piled up in its brightest tones is not.
    auto even = afix::Make(256, 256, 8, [](int x, int y) { return RGB{(x + y) / 2, (x + y) / 2, (x + y) / 2}; });
    EXPECT_FALSE(ip->OverExposureTest(*even, IPRect{0, 0, 255, 255}, false));
    auto piled = afix::Make(256, 4, 8, [](int x, int) {
        const int v = x < 40 ? x * 5 : 240 + x % 10;
        return RGB{v, v, v};
    });
    EXPECT_TRUE(ip->OverExposureTest(*piled, IPRect{0, 0, 255, 3}, false));
    EXPECT_EQ(ip->m_bIsOverExposure, 1);
}

// Wrong channel count gives 608, missing data 607; empty and one-colour pictures never divide by
// zero and leave sane tables.
TEST_F(AnalysisColour, BadInput)
{
    using Op = int (CIP_ImageProcess::*)(CIP_RawImg&);
    const Op ops[] = {&CIP_ImageProcess::RunAutoRGBBalance, &CIP_ImageProcess::RunAutoColor,
                      &CIP_ImageProcess::RunGammaCurve,     &CIP_ImageProcess::RunSaturation,
                      &CIP_ImageProcess::RunAutoContrast,   &CIP_ImageProcess::RunAdjustMidtoneCurve};
    for (int code : {45, 87, 90}) {
        ip->SetModelCode(code);
        for (int type : {0, 1, 2}) {
            ip->SetFilmType(type);
            for (Op op : ops) {
                CIP_RawImg ir;
                ir.Create("", 8, 1, 10, 10, 300);
                EXPECT_EQ((ip.get()->*op)(ir), 608);
                CIP_RawImg none;
                EXPECT_NE((ip.get()->*op)(none), 0);
                uint8_t byte = 0;
                CIP_RawImg empty;  // data but no pixels
                empty.Lend(&byte, 0, 0, 8, 3);
                (ip.get()->*op)(empty);  // any code, no crash
                empty.Detach();
                for (int bits : {8, 16}) {
                    auto one = afix::Make(9, 7, bits, [](int, int) { return RGB{77, 77, 77}; });
                    ip->ClearProcessArea();
                    EXPECT_EQ((ip.get()->*op)(*one), 0);
                    auto black = afix::Make(9, 7, bits, [](int, int) { return RGB{0, 0, 0}; });
                    EXPECT_EQ((ip.get()->*op)(*black), 0);
                    auto white = afix::Make(1, 1, bits, [bits](int, int) { int v = (1 << bits) - 1; return RGB{v, v, v}; });
                    EXPECT_EQ((ip.get()->*op)(*white), 0) << code << " " << type << " " << (&op - ops);
                }
            }
        }
    }
}

// INI values are read from the model folder; garbage lines are ignored and keys keep defaults.
TEST_F(AnalysisColour, BalanceReadsIniAndSurvivesGarbage)
{
    std::filesystem::create_directories(dir / "data/KV10");
    qtest::WriteFile(dir / "data/KV10/RGB_Balance_V2-CCD.INI",
                     std::string("\x01\x02garbage\n[RGB_BALANCE_V2_P\nIDC_MAX_MODIFY_R=0\nIDC_MAX_MODIFY_G=abc\nIDC_ALL_MIDTONE_ADJUST=20\n") +
                         std::string(5000, 'x') + "\n=\n[\n");
    ip->SetModelCode(45);
    ip->SetFilmType(0);
    auto img = CastScene(8, 1.12, 1.0, 0.86);
    ASSERT_EQ(ip->RunAutoRGBBalance(*img), 0);
    EXPECT_EQ(ip->m_v2.maxModify[0], 0);
    EXPECT_EQ(ip->m_v2.maxModify[1], 0);  // "abc" converts to 0
    EXPECT_EQ(ip->m_v2.maxModify[2], 10);  // missing: default
    EXPECT_EQ(ip->m_levelBlock[IP_ALL].midIn, 152);  // 127 x 1.2
}
