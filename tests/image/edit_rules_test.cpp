// The per-pixel rules of the colour edits on small pictures with known answers.
#include <gtest/gtest.h>

#include <functional>

#include "image/edits.h"
#include "image/pixel_rules.h"
#include "image_fixtures.h"

using imgtest::Pixel;
using imgtest::RGBOf;

namespace {

// Runs an edit on a one-pixel picture of the given colour and returns its red, green and blue.
std::vector<int> Apply(OrvikImageModify& edit, int r, int g, int b)
{
    OrvikPicture img = Pixel(r, g, b);
    edit.ApplyToPicture(img);
    return RGBOf(img);
}

using RGB = std::vector<int>;

TEST(EditRules, BrightnessShiftsLightness)
{
    // The amount maps to a lightness shift of amount / 200: 100 gives +0.5 and 40 gives +0.2. 0.5
    // x 255 = 127.5 comes out as 127, so results are cut down, not rounded.
    OrvikImageModify_Brightness up(100), down(-100), mild(40);
    EXPECT_EQ(Apply(up, 0, 0, 0), (RGB{127, 127, 127}));       // lightness 0 -> 0.5
    EXPECT_EQ(Apply(up, 128, 128, 128), (RGB{255, 255, 255})); // lightness from 0.5 up -> white
    EXPECT_EQ(Apply(up, 250, 200, 220), (RGB{255, 255, 255}));
    EXPECT_EQ(Apply(down, 255, 255, 255), (RGB{127, 127, 127}));
    EXPECT_EQ(Apply(down, 40, 40, 40), (RGB{0, 0, 0}));
    // +0.2 lightness on a grey of 101: (101/255 + 0.2) x 255 = 152.
    EXPECT_EQ(Apply(mild, 101, 101, 101), (RGB{152, 152, 152}));
    // The map was set from the amount when shown: lightness input (0, 0.8) to output (0.2, 1).
    EXPECT_FLOAT_EQ(mild.m_fLightInHigh, 0.8f);
    // Brightness moves only the lower output bound and leaves the saturation map at its full input
    // range.
    EXPECT_FLOAT_EQ(mild.m_fLightOutLow, 0.2f);
    EXPECT_FLOAT_EQ(mild.m_fSatInHigh, 1.0f);
}

TEST(EditRules, ContrastAroundTheMiddle)
{
    // Contrast -100 flattens every grey to lightness 0.5 (127); 100 doubles the distance from 0.5.
    OrvikImageModify_Contrast flat(-100), steep(100);
    for (int v : {0, 60, 128, 200, 255})
        EXPECT_EQ(Apply(flat, v, v, v), (RGB{127, 127, 127})) << v;
    // A pure red has lightness 0.5 and saturation 1: it stays pure red.
    EXPECT_EQ(Apply(flat, 255, 0, 0), (RGB{255, 0, 0}));
    // Contrast 100 stretches lightness 0.25..0.75 to 0..1.
    EXPECT_EQ(Apply(steep, 64, 64, 64), (RGB{0, 0, 0}));
    // 191/255 = 0.749 is stretched to (0.749 - 0.25) x 2 = 0.998. Times 255 that is 254.5, cut to
    // 254. Likewise 64/255 = 0.251 gives 0.5, cut to 0.
    EXPECT_EQ(Apply(steep, 191, 191, 191), (RGB{254, 254, 254}));
    EXPECT_EQ(Apply(steep, 30, 30, 30), (RGB{0, 0, 0}));
    EXPECT_EQ(Apply(steep, 230, 230, 230), (RGB{255, 255, 255}));
}

TEST(EditRules, SaturationKeepsHueAndLightness)
{
    // -200 removes all saturation. With 0 the map stays default, so only the conversion round trip
    // can move a channel, by at most 1.
    OrvikImageModify_Saturation grey(-200), none(0);
    // All saturation removed: lightness (mx + mn) / 2 of (201, 100, 50) is 125.5/255.
    EXPECT_EQ(Apply(grey, 201, 100, 50), (RGB{125, 125, 125}));
    // Amount 0 keeps the default map: the hue, saturation, lightness round trip.
    const RGB back = Apply(none, 200, 100, 50);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], (RGB{200, 100, 50})[i], 1);
}

// From these cases, the leading channel is scaled by 1 + amount / 200 and the other two by 1 -
// amount / 200, clamped to 0..255 and cut down. CyanRed(100) turns 250 into 375, held at 255, and
// 255 into 127.5, cut to 127. MagentaGreen leads with green, YellowBlue with blue.
TEST(EditRules, ColourAxesScaleAndLimit)
{
    const struct {
        std::unique_ptr<OrvikImageModify> edit;
        RGB in, out;
    } cases[] = {
        {std::make_unique<OrvikImageModify_CyanRed>(40), {100, 100, 100}, {120, 80, 80}},
        {std::make_unique<OrvikImageModify_MagentaGreen>(40), {100, 100, 100}, {80, 120, 80}},
        {std::make_unique<OrvikImageModify_YellowBlue>(40), {100, 100, 100}, {80, 80, 120}},
        {std::make_unique<OrvikImageModify_CyanRed>(-50), {100, 100, 100}, {75, 125, 125}},
        {std::make_unique<OrvikImageModify_CyanRed>(100), {250, 10, 255}, {255, 5, 127}},
        {std::make_unique<OrvikImageModify_YellowBlue>(0), {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Apply(*c.edit, c.in[0], c.in[1], c.in[2]), c.out) << c.edit->ClassName();
}

TEST(EditRules, ToneRangeBlend)
{
    // Two steps of more red on a midtone grey: 0.1 x 1 + 0.9 x 128/255.
    OrvikImageModify_MoreRed red(2);
    // Each step adds 0.05 strength, the variations' default seen in VariationTargets, so two steps
    // give 0.1.
    EXPECT_FLOAT_EQ(red.m_fStrength, 0.1f);
    EXPECT_EQ(red.m_nToneRange, 1);
    // Green and blue: 0.9 x 128 = 115.2, cut to 115. Red: 0.1 x 255 + 115.2 = 140.7, cut to 140.
    EXPECT_EQ(Apply(red, 128, 128, 128), (RGB{140, 115, 115}));
    // Out of the midtones: unchanged.
    EXPECT_EQ(Apply(red, 20, 20, 20), (RGB{20, 20, 20}));
    EXPECT_EQ(Apply(red, 240, 240, 240), (RGB{240, 240, 240}));

    // Each edit targets pure blue at strength 0.4, in tone ranges 0, 2 and 3; range 3 matches no
    // lightness.
    OrvikImageModify_Color shadows(0, 0, 1, 0.4f, 0), highlights(0, 0, 1, 0.4f, 2), never(0, 0, 1, 0.4f, 3);
    // Red and green: 101 x 0.6 = 60.6, giving 60. Blue: 60.6 + 0.4 x 255 = 162.6, giving 162.
    // 130/255 = 0.51 is not below 0.5, so that grey stays.
    EXPECT_EQ(Apply(shadows, 101, 101, 101), (RGB{60, 60, 162}));
    EXPECT_EQ(Apply(shadows, 130, 130, 130), (RGB{130, 130, 130}));
    // 241 x 0.6 = 144.6, and 144.6 + 102 = 246.6. 60/255 = 0.235 is not above 0.25, so that grey
    // stays.
    EXPECT_EQ(Apply(highlights, 241, 241, 241), (RGB{144, 144, 246}));
    EXPECT_EQ(Apply(highlights, 60, 60, 60), (RGB{60, 60, 60}));
    EXPECT_EQ(Apply(never, 128, 128, 128), (RGB{128, 128, 128}));
    EXPECT_EQ(Apply(never, 10, 200, 30), (RGB{10, 200, 30}));
}

TEST(EditRules, ToneRangeBoundaries)
{
    using orvik_rules::ToneInRange;
    // Ranges as tested: 0 is lightness below 0.5, 1 lies strictly between 0.25 and 0.75, and 2 is
    // above 0.25. Any other number matches nothing.
    EXPECT_FALSE(ToneInRange(0.25, 2));  // highlights start above 0.25
    EXPECT_TRUE(ToneInRange(0.2501, 2));
    EXPECT_TRUE(ToneInRange(0.9, 2));
    EXPECT_FALSE(ToneInRange(0.25, 1));
    EXPECT_FALSE(ToneInRange(0.75, 1));
    EXPECT_TRUE(ToneInRange(0.5, 1));
    EXPECT_TRUE(ToneInRange(0.4999, 0));
    EXPECT_FALSE(ToneInRange(0.5, 0));
    for (int t : {-1, 3, 7})
        EXPECT_FALSE(ToneInRange(0.5, t)) << t;
}

TEST(EditRules, VariationTargets)
{
    const struct {
        std::unique_ptr<OrvikImageModify_Color> edit;
        float r, g, b;
    } cases[] = {
        {std::make_unique<OrvikImageModify_MoreRed>(), 1, 0, 0},     {std::make_unique<OrvikImageModify_MoreGreen>(), 0, 1, 0},
        {std::make_unique<OrvikImageModify_MoreBlue>(), 0, 0, 1},    {std::make_unique<OrvikImageModify_MoreCyan>(), 0, 1, 1},
        {std::make_unique<OrvikImageModify_MoreMagenta>(), 1, 0, 1}, {std::make_unique<OrvikImageModify_MoreYellow>(), 1, 1, 0},
        {std::make_unique<OrvikImageModify_MoreLighter>(), 1, 1, 1}, {std::make_unique<OrvikImageModify_MoreDarker>(), 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Exact float equality holds because the targets are whole 0s and 1s.
        EXPECT_EQ(c.edit->m_fRed, c.r) << c.edit->ClassName();
        EXPECT_EQ(c.edit->m_fGreen, c.g) << c.edit->ClassName();
        EXPECT_EQ(c.edit->m_fBlue, c.b) << c.edit->ClassName();
        // Built with no step count, each variation has strength 0.05 and the midtone range.
        EXPECT_FLOAT_EQ(c.edit->m_fStrength, 0.05f);
        EXPECT_EQ(c.edit->m_nToneRange, 1);
    }
}

TEST(EditRules, LevelsDefaultsLeaveEightBitsUnchanged)
{
    // Red runs 0..255 and green runs the reverse. Blue is (v x 7) & 255, which also takes every
    // value once, since 7 is odd.
    OrvikImageModify_Histogram levels;
    OrvikPicture img(256, 1, false);
    for (int v = 0; v < 256; ++v)
        img.SetRGB(v, 0, v, 255 - v, (v * 7) & 255);
    const OrvikPicture before = img.Copy();
    levels.ApplyToPicture(img);
    EXPECT_EQ(imgtest::BytesOf(img), imgtest::BytesOf(before));
}

TEST(EditRules, SixteenBitFractionsLoseOneOnAboutHalf)
{
    // At 16 bits the samples pass through a single-precision fraction: about half come out one lower,
    // with default levels and for pixels a tone-range blend leaves out of range alike.
    const float o0[4] = {0, 0, 0, 0}, o1[4] = {1, 1, 1, 1}, i0[4] = {0, 0, 0, 0}, m[4] = {.5f, .5f, .5f, .5f},
                i1[4] = {1, 1, 1, 1};
    const float target[3] = {1, 0, 0};
    const orvik_rules::LevelsRule levels(o0, o1, i0, m, i1, 16);
    const orvik_rules::ToneBlendRule outOfRange(target, 0.5f, 3, 16);
    const orvik_rules::LevelsRule levels8(o0, o1, i0, m, i1, 8);
    const orvik_rules::ToneBlendRule outOfRange8(target, 0.5f, 3, 8);
    const std::function<void(int32_t&, int32_t&, int32_t&)> rules16[] = {levels, outOfRange};
    for (const auto& rule : rules16) {
        int lower = 0;
        for (int v = 0; v <= 65535; ++v) {
            int32_t r = v, g = v, b = v;
            rule(r, g, b);
            // The 16-bit rules never move a sample by more than one.
            ASSERT_TRUE(r == v || r == v - 1) << v;
            lower += r < v;
        }
        // Between 26214 and 39321 of the 65536 inputs must come out one lower.
        EXPECT_GT(lower, 65536 * 4 / 10);
        EXPECT_LT(lower, 65536 * 6 / 10);
    }
    // At 8 bits nothing changes.
    const std::function<void(int32_t&, int32_t&, int32_t&)> rules8[] = {levels8, outOfRange8};
    for (const auto& rule : rules8) {
        for (int v = 0; v <= 255; ++v) {
            int32_t r = v, g = v, b = v;
            rule(r, g, b);
            ASSERT_EQ(r, v);
        }
    }
}

TEST(EditRules, LevelsShiftAndScale)
{
    // Input black 0.21 with midtone 0.605 sits at the centre of 0.21..1, so the output is the
    // value minus 0.21: 154/255 = 0.604 gives 0.394 x 255 = 100.4, cut to 100. Output black 0.2
    // maps v to 0.2 + 0.8 v, so 101 gives 131.
    const struct {
        const char* name;
        int k;          // channel index changed
        float o0, o1, i0, m, i1;
        RGB in, out;
    } cases[] = {
        // The midtone shifts every value by a constant: 2 x ((1 - 0.25) - 0.5) = +0.5.
        {"midtone all", 0, 0, 1, 0, 0.25f, 1, {0, 100, 255}, {127, 227, 255}},
        // Input black shifts rather than stretches (the midtone term stays 0 when centred).
        {"input black", 0, 0, 1, 0.21f, 0.605f, 1, {51, 154, 255}, {0, 100, 201}},
        {"output white", 0, 0, 0.5f, 0, 0.5f, 1, {0, 101, 255}, {0, 50, 127}},
        {"output black", 0, 0.2f, 1, 0, 0.5f, 1, {0, 101, 255}, {51, 131, 255}},
        {"red only", 1, 0, 0.5f, 0, 0.5f, 1, {201, 201, 201}, {100, 201, 201}},
        {"blue only", 3, 0.2f, 1, 0, 0.5f, 1, {0, 0, 0}, {0, 0, 51}},
        // Input black equal to input white: no division by zero, the midtone term counts as 0.
        {"collapsed input", 0, 0, 1, 0.5f, 0.5f, 0.5f, {0, 100, 255}, {0, 100, 255}},
        {"collapsed, odd midtone", 0, 0, 1, 0.41f, 0.9f, 0.41f, {52, 201, 255}, {97, 246, 255}},
    };
    // A fresh levels for each case, so only channel k differs from the defaults.
    for (const auto& c : cases) {
        OrvikImageModify_Histogram levels;
        levels.m_afOutBlack[c.k] = c.o0;
        levels.m_afOutWhite[c.k] = c.o1;
        levels.m_afInBlack[c.k] = c.i0;
        levels.m_afInMid[c.k] = c.m;
        levels.m_afInWhite[c.k] = c.i1;
        OrvikPicture img(1, 1, false);
        img.SetRGB(0, 0, c.in[0], c.in[1], c.in[2]);
        levels.ApplyToPicture(img);
        EXPECT_EQ(RGBOf(img), c.out) << c.name;
    }
}

TEST(EditRules, BlackAndWhitePoints)
{
    // The default black point 0 and white point 255 leave any picture as it was.
    OrvikImageModify_BlackEyeDrop black0;
    OrvikImageModify_WhiteEyeDrop white255;
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(16, 16, 7);
    OrvikPicture a = imgtest::PictureFrom(rgb, 16, 16);
    black0.ApplyToPicture(a);
    white255.ApplyToPicture(a);
    EXPECT_EQ(imgtest::BytesOf(a), rgb);

    OrvikImageModify_BlackEyeDrop black(50, 60, 70);
    OrvikImageModify_WhiteEyeDrop white(200, 210, 220);
    // Only a channel below its own black threshold drops to 0 (49 < 50); a channel equal to or
    // above it stays. The white point sets to 255 only a channel above its threshold (201 > 200).
    EXPECT_EQ(Apply(black, 49, 60, 71), (RGB{0, 60, 71}));
    EXPECT_EQ(Apply(white, 201, 210, 219), (RGB{255, 210, 219}));

    // The 16-bit counterpart takes the thresholds as t x 257.
    const int32_t t[3] = {50, 60, 70};
    // The false flag gives the black-point behaviour here. 50 x 257 = 12850, so 12849 falls to 0,
    // while green at 15420, equal to its threshold, stays.
    const orvik_rules::EyeDropRule rule16(t, false, 16);
    int32_t r = 50 * 257 - 1, g = 60 * 257, b = 0;
    rule16(r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 60 * 257);
}

}  // namespace
