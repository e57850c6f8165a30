// The image adjustment dialog's rules that need no window: preview view sizes and pointer mapping,
// the variations' shrinking, the curve view's point rules, the levels bar's markers, the histogram.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/adjust_rules.h"

using namespace orvik_adjust;

namespace {
std::vector<std::pair<double, double>> PointsOf(const IP_Curve& c)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& p : c.Points())
        out.emplace_back(p.x, p.y);
    return out;
}
using Pts = std::vector<std::pair<double, double>>;

IP_Curve CurveWith(const Pts& interior)
{
    IP_Curve c;
    ResetCurve(c, 101, 101);
    for (const auto& p : interior)
        c.AddPoint(p.first, p.second);
    return c;
}
}  // namespace

TEST(AdjustViewRules, ShownSizeAndScrollBarsByZoom)
{
    const struct {
        int picW, picH, viewW, viewH, zoom, shownW, shownH;
        bool hScroll, vScroll;
    } cases[] = {
        {80, 60, 200, 100, 0, 80, 60, false, false},     // fits: own size
        {400, 100, 200, 100, 0, 200, 50, false, false},  // to the view's width
        {100, 400, 200, 100, 0, 25, 100, false, false},  // then to its height
        {80, 60, 200, 100, 1, 160, 120, false, true},    // fits: (k + 1) times
        {80, 60, 200, 100, 4, 400, 300, true, true},
        {400, 100, 200, 100, 1, 400, 100, true, false},  // does not fit: k times
        {400, 100, 200, 100, 3, 1200, 300, true, true},
    };
    for (const auto& c : cases) {
        const ViewLayout l = LayoutView(c.picW, c.picH, c.viewW, c.viewH, c.zoom);
        SCOPED_TRACE(testing::Message() << c.picW << "x" << c.picH << " zoom " << c.zoom);
        EXPECT_EQ(l.shownW, c.shownW);
        EXPECT_EQ(l.shownH, c.shownH);
        EXPECT_EQ(l.hScroll, c.hScroll);
        EXPECT_EQ(l.vScroll, c.vScroll);
        EXPECT_EQ(l.hRange, c.hScroll ? c.shownW - c.viewW : 0);
        EXPECT_EQ(l.vRange, c.vScroll ? c.shownH - c.viewH : 0);
    }
    EXPECT_EQ(LayoutView(0, 0, 200, 100, 0).shownW, 0);  // no picture: nothing shown
}

TEST(AdjustViewRules, PointerMapsToThePixelUnderIt)
{
    // Centred at level 0: an 80 x 60 picture in 200 x 100 starts at 60, 20.
    ViewLayout l = LayoutView(80, 60, 200, 100, 0);
    int px = -1, py = -1;
    EXPECT_TRUE(ViewToPicture(l, 80, 60, 200, 100, 0, 0, 0, 60, 20, px, py));
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    EXPECT_TRUE(ViewToPicture(l, 80, 60, 200, 100, 0, 0, 0, 139, 79, px, py));
    EXPECT_EQ(px, 79);
    EXPECT_EQ(py, 59);
    EXPECT_FALSE(ViewToPicture(l, 80, 60, 200, 100, 0, 0, 0, 59, 50, px, py));  // left of the picture
    EXPECT_FALSE(ViewToPicture(l, 80, 60, 200, 100, 0, 0, 0, 140, 50, px, py));

    // Level 0 scaled by half: view pixel 10 is picture pixel 20.
    l = LayoutView(400, 100, 200, 100, 0);
    EXPECT_TRUE(ViewToPicture(l, 400, 100, 200, 100, 0, 0, 0, 10, 25 + 5, px, py));
    EXPECT_EQ(px, 20);
    EXPECT_EQ(py, 10);

    // Level 4, scrolled: shown 5 times (400 x 300), starting at minus the scroll position.
    l = LayoutView(80, 60, 200, 100, 4);
    EXPECT_TRUE(ViewToPicture(l, 80, 60, 200, 100, 4, 100, 50, 0, 0, px, py));
    EXPECT_EQ(px, 20);
    EXPECT_EQ(py, 10);
}

TEST(AdjustViewRules, VariationPicturesShrinkByNinetyPercentSteps)
{
    int w = 0, h = 0;
    ShrinkToFit(100, 50, 60, 60, w, h);  // 90x45, 81x40, 72x36, 64x32, 57x28
    EXPECT_EQ(w, 57);
    EXPECT_EQ(h, 28);
    ShrinkToFit(40, 30, 60, 60, w, h);  // fits already
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    ShrinkToFit(100, 50, -5, 10, w, h);  // nothing fits: ends at 0 x 0 instead of looping
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(AdjustCurveRules, ClicksAddMoveAndNeverTouchTheEnds)
{
    IP_Curve c = CurveWith({});
    // x 0 and x w do nothing, nor does a negative y.
    EXPECT_FALSE(CurveClick(c, 101, 101, 0, 50));
    EXPECT_FALSE(CurveClick(c, 101, 101, 101, 50));
    EXPECT_FALSE(CurveClick(c, 101, 101, 50, -1));
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {101, 101}}));

    EXPECT_TRUE(CurveClick(c, 101, 101, 50, 30));  // y upwards: 101 - 30
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {50, 71}, {101, 101}}));
    EXPECT_TRUE(CurveClick(c, 101, 101, 65, 20));  // within 20 of 50: that point moves
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {65, 81}, {101, 101}}));
    EXPECT_TRUE(CurveClick(c, 101, 101, 20, 90));  // none within 20: added in x order
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {20, 11}, {65, 81}, {101, 101}}));

    // A click on a point's own x moves that point, not the first one in reach (which would land on
    // the same x and swallow it).
    c = CurveWith({{30, 30}, {45, 45}});
    EXPECT_TRUE(CurveClick(c, 101, 101, 45, 0));
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {30, 30}, {45, 101}, {101, 101}}));
}

TEST(AdjustCurveRules, AtSixPointsTheNearestInteriorPointMoves)
{
    IP_Curve c = CurveWith({{20, 20}, {40, 40}, {60, 60}, {80, 80}});
    EXPECT_TRUE(CurveClick(c, 101, 101, 52, 1));  // nearest is 60
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {20, 20}, {40, 40}, {52, 100}, {80, 80}, {101, 101}}));
    c = CurveWith({{20, 20}, {40, 40}, {60, 60}, {80, 80}});
    EXPECT_TRUE(CurveClick(c, 101, 101, 50, 1));  // 40 and 60 equally near: the later one
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {20, 20}, {40, 40}, {50, 100}, {80, 80}, {101, 101}}));
    EXPECT_TRUE(CurveClick(c, 101, 101, 99, 1));  // far from every point: still a move, no seventh
    EXPECT_EQ(c.Points().size(), 6u);
    EXPECT_TRUE(CurveDrag(c, 101, 101, 10, 0));
    EXPECT_EQ(c.Points().size(), 6u);
    EXPECT_EQ(c.Points()[1].x, 10);
}

TEST(AdjustCurveRules, DragThatReachesTwoPointsMovesOnlyTheNearest)
{
    // Both interior points lie within 20 of x 40 and one x holds one point: the nearest goes to the
    // pointer (equally near: the later one), the other keeps its place.
    IP_Curve c = CurveWith({{30, 30}, {50, 50}});
    EXPECT_TRUE(CurveDrag(c, 101, 101, 40, 41));
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {30, 30}, {40, 60}, {101, 101}}));
    // Nothing within reach: the drag adds a point (below six points).
    EXPECT_TRUE(CurveDrag(c, 101, 101, 80, 0));
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {30, 30}, {40, 60}, {80, 101}, {101, 101}}));
    // The end points never move; a pointer at or below the view's width is ignored; above the view
    // the point is held at the top.
    EXPECT_FALSE(CurveDrag(c, 101, 101, 0, 10));
    EXPECT_FALSE(CurveDrag(c, 101, 101, 101, 10));
    EXPECT_FALSE(CurveDrag(c, 101, 101, 50, 101));
    EXPECT_TRUE(CurveDrag(c, 101, 101, 85, -30));
    EXPECT_EQ(PointsOf(c), (Pts{{0, 0}, {30, 30}, {40, 60}, {85, 101}, {101, 101}}));

    // A point dragged across its neighbour, as a mouse does it in small steps: no point is lost and
    // the list stays in strictly ascending x, so the curve stays defined everywhere.
    c = CurveWith({{30, 30}, {50, 50}});
    for (int x = 30; x <= 70; x += 2)
        EXPECT_TRUE(CurveDrag(c, 101, 101, x, 50));
    ASSERT_EQ(c.Points().size(), 4u);
    for (size_t i = 1; i < c.Points().size(); ++i)
        EXPECT_LT(c.Points()[i - 1].x, c.Points()[i].x);
    EXPECT_EQ(c.Points()[2].x, 70);
    for (int x = 0; x <= 101; ++x)
        EXPECT_TRUE(std::isfinite(c.Evaluate(x))) << x;
}

TEST(AdjustCurveRules, ReadoutsAndSamples)
{
    IP_Curve c = CurveWith({});
    EXPECT_EQ(CurveInputPercent(50, 101), 49);
    EXPECT_EQ(CurveOutputPercent(c, 50, 101), 49);
    c = CurveWith({{50, 120}});  // overshoots above h
    EXPECT_EQ(CurveOutputPercent(c, 50, 101), 100);
    EXPECT_DOUBLE_EQ(CurveSample(c, 50, 101), 101.0);
    c = CurveWith({{50, -30}});
    EXPECT_EQ(CurveOutputPercent(c, 50, 101), 0);
}

TEST(AdjustLevelsRules, MarkerPicking)
{
    const int W = 220, H = 40;  // fraction f sits at x 10 + 200 f
    LevelsChannel c;
    const struct {
        LevelsChannel ch;
        int x, y;
        LevelMarker want;
    } cases[] = {
        {c, 12, 5, LevelMarker::InBlack},
        {c, 108, 5, LevelMarker::InMid},
        {c, 205, 5, LevelMarker::InWhite},
        {c, 60, 5, LevelMarker::None},
        {c, 12, 30, LevelMarker::OutBlack},   // lower half: output markers
        {c, 207, 30, LevelMarker::OutWhite},
        {c, 108, 30, LevelMarker::None},
        // Black and white on one spot: black when white >= 0.5, else white (before the midtone).
        {{0, 1, 0.75f, 0.75f, 0.75f}, 160, 5, LevelMarker::InBlack},
        {{0, 1, 0.25f, 0.25f, 0.25f}, 60, 5, LevelMarker::InWhite},
        // The midtone wins over an equally near black.
        {{0, 1, 0.5f, 0.53125f, 1}, 113, 5, LevelMarker::InMid},
        {{0.75f, 0.75f, 0, 0.5f, 1}, 160, 30, LevelMarker::OutBlack},
        {{0.25f, 0.25f, 0, 0.5f, 1}, 60, 30, LevelMarker::OutWhite},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "x " << k.x << " y " << k.y);
        EXPECT_EQ(PickLevelMarker(k.ch, W, H, k.x, k.y), k.want);
    }
}

TEST(AdjustLevelsRules, InputMarkersStopAtEachOtherAndCarryTheMidtone)
{
    LevelsChannel c{0, 1, 0, 0.5f, 0.6f};
    MoveLevelMarker(c, LevelMarker::InBlack, 0.9f);  // past the white: stops there
    EXPECT_FLOAT_EQ(c.inBlack, 0.6f);
    EXPECT_FLOAT_EQ(c.inMid, 0.6f);

    c = {0, 1, 0.2f, 0.6f, 1.0f};
    MoveLevelMarker(c, LevelMarker::InBlack, 0.4f);  // midtone keeps its place: half way
    EXPECT_FLOAT_EQ(c.inBlack, 0.4f);
    EXPECT_NEAR(c.inMid, 0.7f, 1e-6);
    MoveLevelMarker(c, LevelMarker::InWhite, 0.1f);  // below the black: stops there
    EXPECT_FLOAT_EQ(c.inWhite, 0.4f);
    EXPECT_FLOAT_EQ(c.inMid, 0.4f);
    MoveLevelMarker(c, LevelMarker::InWhite, 1.0f);  // white equalled black: midtone = black
    EXPECT_FLOAT_EQ(c.inWhite, 1.0f);
    EXPECT_FLOAT_EQ(c.inMid, 0.4f);
    MoveLevelMarker(c, LevelMarker::InMid, 0.1f);
    EXPECT_FLOAT_EQ(c.inMid, 0.4f);
    MoveLevelMarker(c, LevelMarker::OutBlack, 0.9f);  // output markers are not limited
    MoveLevelMarker(c, LevelMarker::OutWhite, 0.2f);
    EXPECT_FLOAT_EQ(c.outBlack, 0.9f);
    EXPECT_FLOAT_EQ(c.outWhite, 0.2f);
    EXPECT_FLOAT_EQ(LevelFraction(-50, 220), 0.0f);
    EXPECT_FLOAT_EQ(LevelFraction(500, 220), 1.0f);
}

TEST(AdjustHistogramRules, CountsAndScalingIncludingEvenHistograms)
{
    // One colour: one full bar per channel, every other bin empty.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 10; ++i)
        rgb.insert(rgb.end(), {100, 200, 50});
    const Histograms h = CountHistograms(rgb.data(), 10);
    EXPECT_EQ(h[1][100], 10u);
    EXPECT_EQ(h[2][200], 10u);
    EXPECT_EQ(h[0][static_cast<int>(0.3 * 100 + 0.59 * 200 + 0.11 * 50)], 10u);
    const auto one = ScaleHistogram(h[1]);
    EXPECT_NEAR(one[100], 100 / 1.2, 1e-9);
    EXPECT_EQ(one[99], 0.0);

    // Every bin equal (no span to scale by): empty draws nothing, an even histogram full bars.
    const auto empty = ScaleHistogram(std::array<uint32_t, 256>{});
    for (double v : empty)
        EXPECT_EQ(v, 0.0);
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 256; ++i)
        ramp.insert(ramp.end(), {static_cast<uint8_t>(i), 0, 0});
    const auto even = ScaleHistogram(CountHistograms(ramp.data(), 256)[1]);
    for (double v : even)
        EXPECT_NEAR(v, 100 / 1.2, 1e-9);
}
