// The scan's rules without a device: resolution clamps and interpolation, selection mapping and the
// nearest prescan crop, the start-number advance, the disk-space rule, the orientation read off the
// grid after real geometric edits, and the file stem.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/modify_geometry.h"
#include "imageproc/model_facts.h"
#include "pipeline/scan_rules.h"

namespace {

TEST(ScanRules, ResolutionClampAndDeviceResolution)
{
    const std::vector<int> list = {300, 600, 1200, 2400, 3600, 7200};
    struct Case {
        int dpi, expected;
    } cases[] = {{100, 300}, {300, 300}, {1000, 1000}, {7200, 7200}, {9600, 7200}};
    for (const Case& c : cases)
        EXPECT_EQ(ScanClampResolution(c.dpi, list), c.expected) << c.dpi;
    EXPECT_EQ(ScanClampResolution(123, {}), 123);

    // Only the 5000-dpi-cap models scan at 5000 when R is above it; the others at the DPI setting.
    EXPECT_EQ(ScanDeviceResolution(77, 7200, 7200), 5000);
    EXPECT_EQ(ScanDeviceResolution(84, 5000, 5000), 5000);
    EXPECT_EQ(ScanDeviceResolution(77, 4000, 3600), 3600);
    EXPECT_EQ(ScanDeviceResolution(90, 7200, 7200), 7200);
}

TEST(ScanRules, InterpolationFactorsByModel)
{
    struct Case {
        int model, dpi;
        bool applies;
        double fx, fy;
    } cases[] = {
        {90, 7200, true, 1.44, 1.0},      // base 5000, x only
        {90, 10000, true, 2.0, 1.0},      // limited to 2 on 90, 91, 93
        {91, 20000, true, 2.0, 1.0},
        {92, 7200, true, 2.0, 1.0},       // base 3600, no limit on 92
        {58, 10000, true, 1.0, 2.0},      // y only on 58, 85, 89
        {89, 7500, true, 1.0, 1.5},
        {77, 10000, true, 2.0, 2.0},      // both on the cap models
        {88, 3600, true, 2.0, 1.0},       // base 1800
        {90, 5000, false, 1.0, 1.0},      // base not below R
        {45, 7200, false, 1.0, 1.0},      // native-resolution model
        {49, 7200, false, 1.0, 1.0},      // model 49 has its own rule
    };
    for (const Case& c : cases) {
        double fx = 0, fy = 0;
        EXPECT_EQ(ScanInterpolationFactors(c.model, c.dpi, fx, fy), c.applies) << c.model << " " << c.dpi;
        EXPECT_NEAR(fx, c.fx, 1e-9) << c.model << " " << c.dpi;
        EXPECT_NEAR(fy, c.fy, 1e-9) << c.model << " " << c.dpi;
    }
    EXPECT_TRUE(IPModelHas(45, IPModelFacts::NativeResolution));
    EXPECT_FALSE(IPModelHas(49, IPModelFacts::NativeResolution));
    EXPECT_FALSE(IPModelHas(66, IPModelFacts::NativeResolution));
    EXPECT_FALSE(IPModelHas(93, IPModelFacts::NativeResolution));
    EXPECT_TRUE(IPModelHas(94, IPModelFacts::NativeResolution));
}

OrvikSelection Sel(int l, int t, int r, int b, int w, int h, int dpi)
{
    OrvikSelection s;
    s.m_nLeft = l, s.m_nTop = t, s.m_nRight = r, s.m_nBottom = b;
    s.m_nRefWidth = w, s.m_nRefHeight = h, s.m_nResolution = dpi;
    return s;
}

TEST(ScanRules, SelectionMapsBackThroughEditsNewestFirst)
{
    // A 400 x 300 preview at 100 dpi; the user turned it left, then mirrored it left-right.
    std::vector<std::unique_ptr<OrvikImageModify>> edits;
    edits.push_back(std::make_unique<OrvikImageModify_RotateL>());
    edits.push_back(std::make_unique<OrvikImageModify_MirrorY>());
    // Forward: the rectangle (10, 20)-(110, 70) on the original goes through both edits ...
    OrvikSelection original = Sel(10, 20, 110, 70, 400, 300, 100);
    OrvikSelection shown = original.CopyGeometry();
    MapSelectionRect(shown, OrvikMapping::TurnLeft);
    MapSelectionRect(shown, OrvikMapping::FlipColumns);
    shown.m_nResolution = 100;
    // ... and the scan must bring the shown one back to the original.
    const OrvikSelection back = ScanMapSelection(shown, edits, false);
    EXPECT_TRUE(back.SameGeometry(original)) << back.m_nLeft << "," << back.m_nTop << "," << back.m_nRight << ","
                                             << back.m_nBottom;
    // Edits of another kind (colour edits attached to a selection have kind 2) are not geometric.
    edits[1]->m_nKind = 2;
    const OrvikSelection partly = ScanMapSelection(shown, edits, false);
    EXPECT_FALSE(partly.SameGeometry(original));

    // Rotating models: the preview was the device picture turned left, so the rectangle goes back
    // clockwise: the preview's top-left corner region lies at the device picture's right edge.
    const OrvikSelection dev = ScanMapSelection(Sel(0, 0, 50, 20, 300, 400, 100), {}, true);
    EXPECT_EQ(dev.m_nRefWidth, 400);
    EXPECT_EQ(dev.m_nRefHeight, 300);
    EXPECT_EQ(dev.m_nLeft, 380);
    EXPECT_EQ(dev.m_nRight, 400);
    EXPECT_EQ(dev.m_nTop, 0);
    EXPECT_EQ(dev.m_nBottom, 50);

    const ScanArea a = ScanAreaInches(Sel(50, 100, 250, 300, 400, 400, 100), 100);
    EXPECT_FLOAT_EQ(a.left, 0.5f);
    EXPECT_FLOAT_EQ(a.top, 1.0f);
    EXPECT_FLOAT_EQ(a.right, 2.5f);
    EXPECT_FLOAT_EQ(a.bottom, 3.0f);
}

TEST(ScanRules, NearestCropIsScaledToTheSelectionsPreview)
{
    auto crop = [](int l, int t, int w) {
        OrvikCropRecord c;
        c.left = l, c.top = t, c.right = l + 10, c.bottom = t + 10;
        c.prescanWidth = w;
        c.prescanHeight = w;
        return c;
    };
    // Crops found on a 200-wide prescan; the selection refers to a 400-wide preview.
    const std::vector<OrvikCropRecord> crops = {crop(10, 10, 200), crop(10, 100, 200), crop(100, 100, 200)};
    EXPECT_EQ(ScanNearestCrop(Sel(20, 20, 60, 60, 400, 400, 100), crops), 0);
    EXPECT_EQ(ScanNearestCrop(Sel(22, 190, 60, 260, 400, 400, 100), crops), 1);
    EXPECT_EQ(ScanNearestCrop(Sel(210, 190, 260, 260, 400, 400, 100), crops), 2);
    // Unscaled, the selection at (100, 100) would be crop 2's; scaled it is nearest crop 1's (20, 200).
    EXPECT_EQ(ScanNearestCrop(Sel(100, 160, 150, 200, 400, 400, 100), crops), 1);
    // A tie goes to the first; no crops gives -1.
    const std::vector<OrvikCropRecord> twins = {crop(10, 10, 400), crop(10, 10, 400)};
    EXPECT_EQ(ScanNearestCrop(Sel(10, 10, 20, 20, 400, 400, 100), twins), 0);
    EXPECT_EQ(ScanNearestCrop(Sel(10, 10, 20, 20, 400, 400, 100), {}), -1);
}

TEST(ScanRules, StartNumberAdvance)
{
    struct Case {
        int number, digits, expected;
    } cases[] = {
        {98, 1, 99}, {99, 1, 1},      // two digits: 98 -> 99 -> 1
        {0, 0, 1}, {8, 0, 9}, {9, 0, 1},
        {998, 2, 999}, {999, 2, 1},
        {999998, 5, 999999}, {999999, 5, 1},
        {999999, 6, 1000000},          // more than six digits: always + 1
        {-1, 3, -1},                   // -1 (frame index numbering) is kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanAdvanceStartNumber(c.number, c.digits), c.expected) << c.number << " " << c.digits;
}

TEST(ScanRules, DiskSpaceRuleNeedsTwiceThe16BitImage)
{
    const uint64_t MiB = 1024 * 1024;
    // 1000 x 1000 x 6 bytes = 5.72 MiB; twice is 11.44 MiB. Free space counts in whole MiB.
    EXPECT_TRUE(ScanDiskSpaceEnough(12 * MiB, 1000, 1000));
    EXPECT_FALSE(ScanDiskSpaceEnough(11 * MiB, 1000, 1000));
    EXPECT_FALSE(ScanDiskSpaceEnough(12 * MiB - 1, 1000, 1000));
    // 6 x 9 cm at 7200 dpi: 17008 x 25512 pixels, about 2.4 GiB at 16 bits: 4.9 GiB needed.
    EXPECT_FALSE(ScanDiskSpaceEnough(4 * 1024 * MiB, 17008, 25512));
    EXPECT_TRUE(ScanDiskSpaceEnough(5 * 1024 * MiB, 17008, 25512));
}

TEST(ScanRules, OrientationFromTheGridAfterEdits)
{
    using E = std::unique_ptr<OrvikImageModify>;
    auto L = [] { return E(new OrvikImageModify_RotateL()); };
    auto R = [] { return E(new OrvikImageModify_RotateR()); };
    auto MY = [] { return E(new OrvikImageModify_MirrorY()); };  // left-right
    auto MX = [] { return E(new OrvikImageModify_MirrorX()); };  // top-bottom
    struct Case {
        const char* name;
        std::vector<E> edits;
        ScanOrientation expected;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::vector<E> e, ScanOrientation o) { cases.push_back({name, std::move(e), o}); };
    std::vector<E> v;
    add("none", {}, ScanOrientation::None);
    v.clear(); v.push_back(R()); add("right", std::move(v), ScanOrientation::TurnRight);
    v.clear(); v.push_back(L()); add("left", std::move(v), ScanOrientation::TurnLeft);
    v.clear(); v.push_back(L()); v.push_back(L()); add("half", std::move(v), ScanOrientation::HalfTurn);
    v.clear(); v.push_back(MY()); add("mirror lr", std::move(v), ScanOrientation::MirrorLeftRight);
    v.clear(); v.push_back(MX()); add("mirror tb", std::move(v), ScanOrientation::MirrorTopBottom);
    v.clear(); v.push_back(L()); v.push_back(MY()); add("left+lr", std::move(v), ScanOrientation::TurnLeftMirrorLeftRight);
    v.clear(); v.push_back(L()); v.push_back(MX()); add("left+tb", std::move(v), ScanOrientation::TurnLeftMirrorTopBottom);
    v.clear(); v.push_back(L()); v.push_back(R()); add("left+right", std::move(v), ScanOrientation::None);
    v.clear(); v.push_back(MX()); v.push_back(MY()); add("both mirrors", std::move(v), ScanOrientation::HalfTurn);
    for (Case& c : cases) {
        OrvikOrientationGrid g = ScanStartGrid();
        ApplyEditsToGrid(c.edits, g);
        EXPECT_EQ(static_cast<int>(ScanOrientationFromGrid(g)), static_cast<int>(c.expected)) << c.name;
    }
    // The edge case of a left turn and a left-right mirror: cells (3, 1).
    OrvikOrientationGrid g = ScanStartGrid();
    OrvikImageModify_RotateL().ApplyToOrientationGrid(g);
    OrvikImageModify_MirrorY().ApplyToOrientationGrid(g);
    EXPECT_EQ(g[0][1], 3);
    EXPECT_EQ(g[1][2], 1);
}

TEST(ScanRules, FileStem)
{
    EXPECT_EQ(ScanFileStem("image", true, 3, 12, 0), "image0012_");
    EXPECT_EQ(ScanFileStem("image", true, 2, -1, 4), "image005_");
    EXPECT_EQ(ScanFileStem("image", false, 3, 12, 0), "image_");
}

}  // namespace
