// The rulers and the unit button: tick positions and labels in pixels, centimetres and inches with
// zoom and scrolling, the unit cycle, and the frame alignment marks that move the holder.
#include <gtest/gtest.h>

#include "device/orvik_scanner.h"
#include "ui/meter.h"
#include "ui/unit.h"
#include "viewer_fixture.h"

using viewertest::ViewerTest;

namespace {

std::vector<int> Positions(const std::vector<OrvikMeterTick>& ticks, size_t n)
{
    std::vector<int> v;
    for (size_t i = 0; i < n && i < ticks.size(); ++i)
        v.push_back(ticks[i].pos);
    return v;
}

TEST(MeterTicks, PixelsCentimetresAndInches)
{
    // Pixels: every 10 picture pixels, long and labelled every 150; zoom and offset move them.
    auto px = OrvikMeterTicks(300, 1, 0, 100, 0, 0);
    ASSERT_EQ(px.size(), 41u);  // 0 .. 400 = picture plus ruler length
    EXPECT_EQ(Positions(px, 3), (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(px[15].length, 10);
    EXPECT_EQ(px[15].label, "150");
    EXPECT_EQ(px[14].length, 5);
    EXPECT_EQ(px[14].label, "");
    auto zoomed = OrvikMeterTicks(300, 2, 35, 100, 0, 0);
    EXPECT_EQ(Positions(zoomed, 3), (std::vector<int>{-35, -15, 5}));
    EXPECT_EQ(zoomed[15].pos, 150 * 2 - 35);
    // A picture fitted to the viewer: the same picture pixels at a fractional zoom.
    auto fitted = OrvikMeterTicks(300, 1.625, 0, 100, 0, 0);
    EXPECT_EQ(Positions(fitted, 3), (std::vector<int>{0, 16, 32}));
    EXPECT_EQ(fitted[15].pos, 243);
    EXPECT_EQ(fitted[15].label, "150");

    // Centimetres: 1417 pixels over 3.6 cm gives a step of 196.8 pixels.
    auto cm = OrvikMeterTicks(1417, 1, 0, 500, 1, 3.6 / 2.54);
    EXPECT_EQ(Positions(cm, 4), (std::vector<int>{196, 393, 590, 787}));
    EXPECT_EQ(cm[0].label, "0.5");
    EXPECT_EQ(cm[1].label, "1.0");
    EXPECT_EQ(cm[2].label, "1.5");
    EXPECT_EQ(cm.size(), static_cast<size_t>((1417 + 500) / 196.8) + 1);
    // Inches: 600 pixels over 2 inches is a step of 150; zoom 2 and an offset of 100.
    auto in = OrvikMeterTicks(600, 2, 100, 200, 2, 2.0);
    EXPECT_EQ(Positions(in, 3), (std::vector<int>{200, 500, 800}));
    EXPECT_EQ(in[1].label, "1.0");
    // No picture or no scan area: no ticks rather than a division by zero.
    EXPECT_TRUE(OrvikMeterTicks(0, 1, 0, 100, 0, 0).empty());
    EXPECT_TRUE(OrvikMeterTicks(500, 1, 0, 100, 1, 0).empty());
}

class MeterTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        if (IsSkipped())
            return;
        unit = new OrvikUnit(panel, wxID_ANY, wxPoint(5, 5));
        mx = new OrvikMeterX(panel, wxID_ANY, wxPoint(30, 5), wxSize(400, 25));
        my = new OrvikMeterY(panel, wxID_ANY, wxPoint(5, 30), wxSize(25, 260));
        mx->SetScrollBar(hbar);
        my->SetScrollBar(vbar);
        // A scanner whose full scan area is 1.2 x 0.8 inches (prescans cover all of it).
        scanner = std::make_unique<OrvikScanner>();
        scanner->m_inquiry.wOpticalDpi = 1000;
        scanner->m_inquiry.wMaxWidth = 1200;
        scanner->m_inquiry.wMaxHeight = 800;
        g_pScanner = scanner.get();
    }
    void TearDown() override
    {
        g_pScanner = nullptr;
        scanner.reset();
        ViewerTest::TearDown();
    }
    OrvikUnit* unit = nullptr;
    OrvikMeterX* mx = nullptr;
    OrvikMeterY* my = nullptr;
    std::unique_ptr<OrvikScanner> scanner;
};

TEST_F(MeterTest, RulersFollowTheFrameUnitZoomAndScroll)
{
    MakeFrame({{20, 20, 120, 100}, {140, 40, 220, 140}});
    const char* const names[] = {"px", "cm", "in"};
    for (int u = 0; u < 3; ++u) {
        EXPECT_EQ(g_nUnit, u);
        EXPECT_EQ(OrvikUnit::UnitText(u), names[u]);
        const auto x = mx->Ticks();
        const auto y = my->Ticks();
        ASSERT_FALSE(x.empty());
        ASSERT_FALSE(y.empty());
        if (u == 0) {
            EXPECT_EQ(x[15].label, "150");
            EXPECT_EQ(x.back().pos, kW + 400);
            EXPECT_EQ(y.back().pos, kH + 260);
        } else {
            // 240 pixels over 1.2 in = 3.048 cm; 160 over 0.8 in = 2.032 cm.
            const double wUnit = u == 1 ? 3.048 : 1.2, hUnit = u == 1 ? 2.032 : 0.8;
            EXPECT_EQ(x[0].pos, static_cast<int>(kW / wUnit * 0.5));
            EXPECT_EQ(y[1].pos, static_cast<int>(2 * (kH / hUnit * 0.5)));
            EXPECT_EQ(x[1].label, "1.0");
        }
        mx->Refresh();
        my->Refresh();
        uitest::Pump(30);
        EXPECT_TRUE(uitest::Screenshot(top, std::string("screenshot_meter_") + names[u] + ".png"));
        unit->NextUnit();
    }
    EXPECT_EQ(g_nUnit, 0);  // px -> cm -> in -> px
    // A click on the unit button cycles too.
    Mouse(unit, wxEVT_LEFT_DOWN, {10, 10}, true);
    EXPECT_EQ(g_nUnit, 1);

    // Zoom 2 scrolled by 40: ruler X with the horizontal bar, ruler Y with the vertical one.
    g_nUnit = 0;
    ASSERT_TRUE(viewer->ZoomIn());
    hbar->SetScrollbar(40, 1, 200, 1);
    vbar->SetScrollbar(12, 1, 200, 1);
    EXPECT_EQ(Positions(mx->Ticks(), 2), (std::vector<int>{-40, -20}));
    EXPECT_EQ(Positions(my->Ticks(), 2), (std::vector<int>{-12, 8}));
}

TEST_F(MeterTest, AlignmentMarksMoveTheHolderAndPrescanAgain)
{
    MakeFrame();
    struct Move {
        bool next;
        int16_t steps;
    };
    std::vector<Move> moves;
    int prescans = 0;
    int32_t holderKind = 1;
    ViewerHooks().holderKind = [&] { return holderKind; };
    ViewerHooks().moveFilm = [&](bool next, int16_t steps) { moves.push_back({next, steps}); };
    ViewerHooks().prescanCurrentFrame = [&] { ++prescans; };
    scanner->m_functionInfo.byFocusAndEject = 1;
    ASSERT_TRUE(OrvikMeterX::AlignmentAvailable());

    // Left mark dragged 60 pixels in: 60 x 360 / 240 = 90 steps forward, then a new prescan.
    Mouse(mx, wxEVT_LEFT_DOWN, {3, 10}, true);
    Mouse(mx, wxEVT_MOTION, {60, 10}, true);
    EXPECT_EQ(OrvikMeterX::AlignmentMark(), 60);
    EXPECT_TRUE(OrvikMeterX::AlignmentFromLeft());
    viewer->Update();
    mx->Update();
    EXPECT_TRUE(uitest::Screenshot(top, "screenshot_meter_alignment.png"));
    Mouse(mx, wxEVT_LEFT_UP, {60, 10}, false);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_TRUE(moves[0].next);
    EXPECT_EQ(moves[0].steps, 90);
    EXPECT_EQ(prescans, 1);
    EXPECT_EQ(OrvikMeterX::AlignmentMark(), -1);

    // Right mark dragged beyond the left end: kept inside the picture, the whole width back.
    Mouse(mx, wxEVT_LEFT_DOWN, {kW + 4, 10}, true);
    Mouse(mx, wxEVT_MOTION, {-30, 10}, true);
    EXPECT_EQ(OrvikMeterX::AlignmentMark(), 0);
    Mouse(mx, wxEVT_LEFT_UP, {-30, 10}, false);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_FALSE(moves[1].next);
    EXPECT_EQ(moves[1].steps, 360);

    // A press away from both ends, another holder kind, or zoom 2: no mark.
    Mouse(mx, wxEVT_LEFT_DOWN, {100, 10}, true);
    EXPECT_EQ(OrvikMeterX::AlignmentMark(), -1);
    Mouse(mx, wxEVT_LEFT_UP, {100, 10}, false);
    holderKind = 0;
    Mouse(mx, wxEVT_LEFT_DOWN, {2, 10}, true);
    EXPECT_EQ(OrvikMeterX::AlignmentMark(), -1);
    Mouse(mx, wxEVT_LEFT_UP, {40, 10}, false);
    holderKind = 1;
    ASSERT_TRUE(viewer->ZoomIn());
    EXPECT_FALSE(OrvikMeterX::AlignmentAvailable());
    EXPECT_EQ(moves.size(), 2u);
    EXPECT_EQ(prescans, 2);
}

}  // namespace
