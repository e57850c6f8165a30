#include <gtest/gtest.h>

#include "dust_fixtures.h"
#include "imageproc/dust_removal.h"

using ftest::Image;

namespace {
struct IsdrState {
    IsdrState() { IsdrResetState(); }
    ~IsdrState() { IsdrResetState(); }
};

// Sets the block as the statistics phase would leave it for normal positive film.
void Statistics(int threshold, int resolution, int margin)
{
    g_IsdrParams.filmClass = 1;
    g_nIsdrFilmClass = 1;
    g_IsdrParams.thresholdLevel = threshold;
    g_IsdrParams.resolution = resolution;
    g_IsdrParams.margin = margin;
    g_IsdrParams.dyeOpaque = false;
}
}  // namespace

TEST(DustPhases, ConstantsByResolution)
{
    const struct {
        int dpi;
        bool opaque;
        int margin;
    } margins[] = {{300, false, 0}, {600, false, 1}, {1800, false, 1}, {4000, false, 2}, {1000, true, 0},
                   {320, false, 0}, {321, false, 1}, {2000, false, 0}, {1999, false, 1}, {1200, true, 0},  {2400, true, 2}};
    for (const auto& m : margins)
        EXPECT_EQ(IsdrMargin(m.dpi, m.opaque, 0.99f, 0, 1), m.margin) << m.dpi << " " << m.opaque;
    EXPECT_EQ(IsdrMargin(4000, false, 1.2f, 0, 1), 3);  // a defect factor above 1 adds one

    const struct {
        int dpi, reach, steps, base, samples;
    } repair[] = {{600, 4, 4, 4, 2}, {3600, 25, 4, 24, 2}, {5000, 35, 5, 35, 3}, {7200, 50, 5, 35, 3}};
    for (const auto& r : repair) {
        const IPIsdrRepairConstants k = IsdrRepairConstants(r.dpi);
        EXPECT_EQ(k.reach, r.reach) << r.dpi;
        EXPECT_EQ(k.steps, r.steps) << r.dpi;
        EXPECT_EQ(k.baseWeight, r.base) << r.dpi;
        EXPECT_EQ(k.samples, r.samples) << r.dpi;
    }
    EXPECT_EQ(IsdrFirstWorkingLevel(16, 3600), 65536 * 600 / 1000 + 1);
    EXPECT_EQ(IsdrFirstWorkingLevel(16, 4000), (65536 * 600 / 1000 + 1) * 800 / 1000 + 1);
    struct Raise {
        int value, bits, raised;
    };
    for (const Raise& r : {Raise{200, 8, 205}, Raise{10, 8, 10}, Raise{17, 8, 17},  // 256 x 70 / 1000 = 17: upper rule
                           Raise{16, 8, 16}, Raise{255, 8, 255}, Raise{4000, 16, 4026}, Raise{40000, 16, 40800},
                           Raise{65535, 16, 65535}})
        EXPECT_EQ(IsdrOutputRaise(r.value, r.bits), r.raised) << r.value << " at " << r.bits;
}

TEST(DustPhases, InfraredAreaEdgesMoveOnePixelIn)
{
    IsdrState state;
    Image ir(100, 80, 8, 1, 200);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            if (x < 10 || x >= 90 || y < 8 || y >= 72)
                ir.at(x, y) = 0;
    CIP_RawImg raw;
    ir.Into(raw);
    IPRect area;
    ASSERT_EQ(IsdrFindInfraredArea(raw, 8.0f, area), 0);
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 8);
    EXPECT_EQ(area.right, 89);
    EXPECT_EQ(area.bottom, 71);
    // Insets are taken off the area.
    g_IsdrParams.insetLeft = 2;
    g_IsdrParams.insetBottom = 3;
    ASSERT_EQ(IsdrFindInfraredArea(raw, 8.0f, area), 0);
    EXPECT_EQ(area.left, 12);
    EXPECT_EQ(area.bottom, 68);
    // All black or all white: no usable column, an empty area.
    for (uint16_t level : {uint16_t(0), uint16_t(255)}) {
        Image flat(30, 30, 8, 1, level);
        flat.Into(raw);
        ASSERT_EQ(IsdrFindInfraredArea(raw, 8.0f, area), 0);
        EXPECT_LT(area.right, area.left) << level;
    }
    CIP_RawImg rgb;
    Image(30, 30, 8, 3).Into(rgb);
    EXPECT_EQ(IsdrFindInfraredArea(rgb, 8.0f, area), IP_ISDR_NOT_ONE_CHANNEL);
}

TEST(DustPhases, DetectionThresholdAndSpreading)
{
    IsdrState state;
    Statistics(100, 1200, 0);  // T0 = 990 x 100 / 1000 = 99
    g_IsdrParams.processing = IPRect{0, 0, 39, 39};
    Image ir(40, 40, 8, 1, 200), rgb(40, 40, 8, 3, 128);
    ir.at(15, 15) = 99;   // equal to the local threshold: a defect
    ir.at(20, 15) = 100;  // above it: clean
    ir.at(15, 25) = 10;   // deeper than 25 % and below t' = 80: spreads over rows 24-25, columns 14-15
    ir.at(25, 25) = 90;   // shallow: marks only itself
    CIP_RawImg irRaw, rgbRaw;
    ir.Into(irRaw);
    rgb.Into(rgbRaw);
    std::vector<uint16_t> mask;
    ASSERT_EQ(IsdrDetect(irRaw, rgbRaw, mask), 0);
    auto m = [&](int x, int y) { return mask[static_cast<size_t>(y) * 40 + x]; };
    EXPECT_EQ(g_IsdrParams.baseThreshold, 99);
    EXPECT_EQ(m(15, 15), 0);
    EXPECT_EQ(m(20, 15), 255);
    for (int y : {24, 25})
        for (int x : {14, 15})
            EXPECT_EQ(m(x, y), 0) << x << "," << y;
    EXPECT_EQ(m(16, 25), 255);
    EXPECT_EQ(m(15, 26), 255);
    EXPECT_EQ(m(25, 25), 0);
    EXPECT_EQ(m(24, 25), 255);
    EXPECT_EQ(m(25, 24), 255);
    EXPECT_EQ(g_IsdrParams.spreadCount, 3);  // three of the square's pixels were clean before
    int defects = 0;
    for (uint16_t v : mask)
        defects += v == 0;
    EXPECT_EQ(defects, 6);
}

// The RGB band gets the fill, the output band the fill raised (an 8-bit fill of 200 becomes 205, one
// of 10 stays 10); pixels that were not repaired are not raised.
TEST(DustPhases, RepairFillsFromTheNeighboursAndRaisesTheOutput)
{
    IsdrState state;
    for (int level : {200, 10}) {
        Statistics(100, 1200, 1);
        Image ir(40, 40, 8, 1, 200), rgb(40, 40, 8, 3, static_cast<uint16_t>(level));
        ir.at(20, 20) = 10;
        for (int c = 0; c < 3; ++c)
            rgb.at(20, 20, c) = 250;
        CIP_RawImg irRaw, rgbRaw, out;
        ir.Into(irRaw);
        rgb.Into(rgbRaw);
        rgb.Into(out);
        ASSERT_EQ(MergeIsdr(irRaw, rgbRaw, out, 1200), 0);
        const Image o = Image::From(out), band = Image::From(rgbRaw);
        EXPECT_EQ(band.at(20, 20, 1), level);
        EXPECT_EQ(o.at(20, 20, 1), level == 200 ? 205 : 10) << level;
        EXPECT_EQ(o.at(5, 5, 1), level);
        EXPECT_EQ(rgbRaw.m_iResolution, 1200);
    }
}

// A speck that lets part of the light through keeps its own shade (here a grain peak the
// neighbours do not share) with the brightness of the fill; a speck too dark or of a colour of its
// own, and a dim 8-bit one, gets the plain fill.
TEST(DustPhases, WeakDefectsKeepTheirOwnShadeDeepOnesTakeTheFill)
{
    IsdrState state;
    struct Case {
        const char* name;
        int bits;
        int field;        // grey of the picture around the speck
        int shade[3];     // the picture under the weak pixel beside the speck
        int lightPercent; // share of that shade the weak pixel shows
        bool ownShade;
    };
    const Case cases[] = {
        {"grain peak beside a speck", 16, 30000, {33000, 29000, 27000}, 100, true},
        {"faint shadow on a grain peak", 16, 30000, {33000, 29000, 27000}, 40, true},
        {"nearly black", 16, 30000, {33000, 29000, 27000}, 5, false},
        {"a colour of its own", 16, 30000, {5000, 45000, 5000}, 100, false},
        {"dim 8-bit pixel", 8, 120, {132, 116, 108}, 10, false},
    };
    for (const Case& k : cases) {
        const int full = 1 << k.bits;
        // Threshold T0 = 0.99 x 62.5 % of full (+ 256 at 16 bits), margin 0. The speck at (20, 20)
        // is deeper than 25 % of full, so it spreads over rows 19-20 and columns 19-20: (19, 20)
        // becomes a defect though its infrared is clean (a weak defect).
        Statistics(full * 5 / 8, 1200, 0);
        Image ir(40, 40, k.bits, 1, static_cast<uint16_t>(full * 25 / 32));
        Image rgb(40, 40, k.bits, 3, static_cast<uint16_t>(k.field));
        ir.at(20, 20) = static_cast<uint16_t>(full / 4);
        for (int c = 0; c < 3; ++c) {
            rgb.at(20, 20, c) = static_cast<uint16_t>(k.field / 5);
            rgb.at(19, 20, c) = static_cast<uint16_t>(k.shade[c] * k.lightPercent / 100);
        }
        CIP_RawImg irRaw, rgbRaw, out;
        ir.Into(irRaw);
        rgb.Into(rgbRaw);
        rgb.Into(out);
        ASSERT_EQ(MergeIsdr(irRaw, rgbRaw, out, 1200), 0) << k.name;
        // The output band holds the repaired samples raised (IsdrOutputRaise); the RGB band holds
        // them as filled.
        const Image o = Image::From(out), band = Image::From(rgbRaw);
        for (int c = 0; c < 3; ++c) {
            if (k.ownShade)
                EXPECT_NEAR(band.at(19, 20, c), k.shade[c], full / 50) << k.name << ", channel " << c;
            else
                EXPECT_EQ(band.at(19, 20, c), k.field) << k.name << ", channel " << c;
            EXPECT_EQ(o.at(19, 20, c), IsdrOutputRaise(band.at(19, 20, c), k.bits)) << k.name << ", channel " << c;
            // The deep speck takes the fill of its neighbours, not its own dimmed colour.
            EXPECT_NEAR(band.at(20, 20, c), k.field, full / 25) << k.name << ", speck channel " << c;
            EXPECT_EQ(o.at(20, 20, c), IsdrOutputRaise(band.at(20, 20, c), k.bits)) << k.name << ", speck channel " << c;
        }
    }
}

TEST(DustPhases, MergeIsdrRefusesBadBandsAndHonoursTheCancelFlag)
{
    IsdrState state;
    Statistics(100, 1200, 1);
    CIP_RawImg ir, ir3, rgb, out, paired, pairedOut;
    Image(11, 20, 8, 1, 200).Into(ir);
    Image(11, 20, 8, 3, 200).Into(ir3);
    Image(11, 20, 8, 3, 90).Into(rgb);
    Image(11, 20, 8, 3, 0).Into(out);
    paired.Create("", 8, 2, 20, 11, 0);
    pairedOut.Create("", 8, 2, 20, 11, 0);
    EXPECT_EQ(MergeIsdr(ir3, rgb, out, 1200), IP_ISDR_FAILED);            // 803
    EXPECT_EQ(MergeIsdr(ir, paired, pairedOut, 1200), IP_ISDR_FAILED);    // 805
    CIP_RawImg small;
    Image(11, 19, 8, 3).Into(small);
    EXPECT_EQ(MergeIsdr(ir, small, out, 1200), IP_ISDR_FAILED);
    g_bIsdrCancel = true;
    EXPECT_EQ(MergeIsdr(ir, rgb, out, 1200), IP_ISDR_FAILED);
    EXPECT_TRUE(Image::From(out) == Image::From(rgb));  // the band is passed on unchanged
    g_bIsdrCancel = false;
    EXPECT_EQ(MergeIsdr(ir, rgb, out, 1200), 0);
}

TEST(DustPhases, StatisticsOfAGeneratedScan)
{
    IsdrState state;
    for (int bits : {8, 16}) {
        const dtest::Scan s = dtest::MakeScan(200, 150, bits, 3, 25);
        CIP_RawImg ir, rgb;
        s.ir.Into(ir);
        s.dusty.Into(rgb);
        IsdrSetRunInputs(1, 3600);
        ASSERT_EQ(IsdrStatistics(ir, rgb, IPRect{9, 8, 190, 141}), 0);
        const IPIsdrParams& p = g_IsdrParams;
        const int unit = bits == 16 ? 256 : 1;
        // The clean film lies around 3/4 of full scale (+-4 levels): the threshold sits just below it
        // and far above the dust at 15 %.
        EXPECT_GE(p.thresholdLevel, 180 * unit) << bits;
        EXPECT_LE(p.thresholdLevel, 191 * unit) << bits;
        EXPECT_GE(p.irHigh, 192 * unit);
        EXPECT_FALSE(p.dyeOpaque);
        EXPECT_EQ(p.margin, 2);  // 3600 dpi normal film
    }
    CIP_RawImg rgb;
    Image(5, 5, 8, 3).Into(rgb);
    EXPECT_EQ(IsdrStatistics(rgb, rgb, IPRect{0, 0, 4, 4}), IP_ISDR_NOT_ONE_CHANNEL);
}

TEST(DustPhases, ThresholdWhenMuchOfThePlaneLiesBelowTheValley)
{
    IsdrState state;
    // 30 % of the plane is a dense area around level 100, the film around 200: the valley lies below
    // the bright peak, and taking it would mark the dense area as dust.
    const int w = 100, h = 100;
    Image ir(w, h, 8, 1), rgb(w, h, 8, 3);
    std::mt19937 rng(4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ir.at(x, y) = static_cast<uint16_t>((y < 30 ? 100 : 200) + int(rng() % 9) - 4);
            for (int c = 0; c < 3; ++c)
                rgb.at(x, y, c) = static_cast<uint16_t>((x * 2 + y) % 256);
        }
    CIP_RawImg irRaw, rgbRaw;
    ir.Into(irRaw);
    rgb.Into(rgbRaw);
    IsdrSetRunInputs(1, 2400);
    ASSERT_EQ(IsdrStatistics(irRaw, rgbRaw, IPRect{0, 0, w - 1, h - 1}), 0);
    EXPECT_GE(g_IsdrParams.thresholdLevel, 94);
    EXPECT_LE(g_IsdrParams.thresholdLevel, 100);
    // Without the dense area the threshold is one below the valley under the film's peak.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < w; ++x)
            ir.at(x, y) = static_cast<uint16_t>(200 + int(rng() % 9) - 4);
    ir.at(50, 50) = 20;
    ir.Into(irRaw);
    ASSERT_EQ(IsdrStatistics(irRaw, rgbRaw, IPRect{0, 0, w - 1, h - 1}), 0);
    EXPECT_GE(g_IsdrParams.thresholdLevel, 185);
    EXPECT_LE(g_IsdrParams.thresholdLevel, 195);
}

TEST(DustPhases, ADefectOnAnEdgeIsFilledAlongTheEdge)
{
    IsdrState state;
    for (bool verticalEdge : {true, false}) {
        // Dark (50) and bright (200) halves; one shallow defect on the dark side of the edge. Across
        // the edge the difference is large, along it small: the fill takes the two neighbours along
        // the edge (50 and 50), raised to 51, where a 3 x 3 blend would mix in the bright side.
        Statistics(100, 1200, 1);
        Image ir(40, 40, 8, 1, 200), rgb(40, 40, 8, 3);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb.at(x, y, c) = (verticalEdge ? x <= 20 : y <= 20) ? 50 : 200;
        ir.at(20, 20) = 90;  // below T0 = 99 but above t' = 80: no spreading
        for (int c = 0; c < 3; ++c)
            rgb.at(20, 20, c) = 10;
        CIP_RawImg irRaw, rgbRaw, out;
        ir.Into(irRaw);
        rgb.Into(rgbRaw);
        rgb.Into(out);
        ASSERT_EQ(MergeIsdr(irRaw, rgbRaw, out, 1200), 0);
        const Image o = Image::From(out);
        EXPECT_EQ(o.at(20, 20, 0), 51) << (verticalEdge ? "vertical edge" : "horizontal edge");
        EXPECT_EQ(o.at(21, 20, 0), verticalEdge ? 200 : 50);
    }
}

TEST(DustPhases, DyeOpaqueFilmTellsDustFromDenseImageAreas)
{
    IsdrState state;
    // On dye-opaque film the dyes darken the infrared too: a dark area that is dark in both planes is
    // picture, a spot dark only in the infrared is dust.
    Statistics(100, 1200, 0);
    g_IsdrParams.dyeOpaque = true;
    Image ir(40, 40, 8, 1, 200), rgb(40, 40, 8, 3, 128);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 10; ++x) {
            ir.at(x, y) = 40;
            for (int c = 0; c < 3; ++c)
                rgb.at(x, y, c) = 10;
        }
    ir.at(25, 25) = 10;
    CIP_RawImg irRaw, rgbRaw, out;
    ir.Into(irRaw);
    rgb.Into(rgbRaw);
    rgb.Into(out);
    ASSERT_EQ(MergeIsdr(irRaw, rgbRaw, out, 1200), 0);
    EXPECT_EQ(g_IsdrParams.margin, 0);          // dye-opaque film below 1201 dpi
    EXPECT_EQ(g_IsdrParams.baseThreshold, 94);  // (990 - 50) x 100 / 1000
    const Image o = Image::From(out);
    EXPECT_EQ(o.at(25, 25, 1), IsdrOutputRaise(128, 8));
    for (int y = 1; y < 39; ++y)
        EXPECT_EQ(o.at(5, y, 1), 10) << y;
}
