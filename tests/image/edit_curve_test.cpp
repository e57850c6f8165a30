// The curve edit: lists with more than two points are applied in the order all, red, green, blue, on
// pictures and on 8-bit and 16-bit files; end-point-only lists are skipped.
#include <gtest/gtest.h>

#include "app/globals.h"
#include "app/startup.h"
#include "image/modify_curve.h"
#include "image_fixtures.h"
#include "test_util.h"

namespace {

constexpr int W = 9, H = 5;

// The start-over curve of the curves page (curve view 101 x 101) with one bend.
void Bend(IP_Curve& c, double x, double y)
{
    c.AddPoint(0, 0);
    c.AddPoint(101, 101);
    c.AddPoint(x, y);
}

std::vector<uint8_t> Table8(const IP_Curve& c)
{
    std::vector<uint8_t> t(256);
    EXPECT_TRUE(c.BuildTable8(t.data()));
    return t;
}

TEST(EditCurve, ListsAppliedInOrderAndEndPointsSkipped)
{
    OrvikImageModify_Curve curve;
    Bend(curve.m_aCurves[0], 50, 30);   // all: darker
    Bend(curve.m_aCurves[2], 40, 70);   // green: lighter
    curve.m_aCurves[1].AddPoint(0, 0);  // red: two end points only, halving if it were applied
    curve.m_aCurves[1].AddPoint(101, 50);
    const std::vector<uint8_t> all = Table8(curve.m_aCurves[0]), green = Table8(curve.m_aCurves[2]);

    const std::vector<uint8_t> rgb = imgtest::RandomBytes(W, H, 31);
    OrvikPicture picture = imgtest::PictureFrom(rgb, W, H);
    curve.ApplyToPicture(picture);
    const std::vector<uint8_t> out = imgtest::BytesOf(picture);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        EXPECT_EQ(out[i], all[rgb[i]]);
        EXPECT_EQ(out[i + 1], green[all[rgb[i + 1]]]);
        EXPECT_EQ(out[i + 2], all[rgb[i + 2]]);
    }

    // Only end points everywhere: nothing changes.
    OrvikImageModify_Curve flat;
    for (auto& c : flat.m_aCurves) {
        c.AddPoint(0, 0);
        c.AddPoint(101, 20);
    }
    OrvikPicture same = imgtest::PictureFrom(rgb, W, H);
    flat.ApplyToPicture(same);
    EXPECT_EQ(imgtest::BytesOf(same), rgb);

    // A clone carries the same points and behaves the same.
    auto clone = curve.Clone();
    OrvikPicture again = imgtest::PictureFrom(rgb, W, H);
    clone->ApplyToPicture(again);
    EXPECT_EQ(imgtest::BytesOf(again), out);
    EXPECT_EQ(clone->m_nKind, 1);
}

TEST(EditCurve, FilesMatchThePictureAtEightAndSixteenBits)
{
    qtest::TempDir dir;
    g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
    OrvikImageModify_Curve curve;
    Bend(curve.m_aCurves[0], 60, 45);
    Bend(curve.m_aCurves[3], 30, 50);
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(W, H, 32);
    OrvikPicture picture = imgtest::PictureFrom(rgb, W, H);
    curve.ApplyToPicture(picture);
    const std::vector<uint8_t> expected = imgtest::BytesOf(picture);

    for (bool buffer : {false, true}) {
        if (buffer) {
            ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
        }
        int32_t w = W, h = H;
        const std::string p8 = dir / "c8.raw", p16 = dir / "c16.raw";
        qtest::WriteFile(p8, rgb);
        qtest::WriteFile(p16, imgtest::Widen16(rgb));
        ASSERT_TRUE(curve.ApplyToFile8(w, h, p8.c_str(), nullptr));
        ASSERT_TRUE(curve.ApplyToFile16(w, h, p16.c_str(), nullptr));
        EXPECT_EQ(qtest::ReadBytes(p8), expected);
        const std::vector<uint16_t> out16 = qtest::Unpack16(qtest::ReadBytes(p16));
        ASSERT_EQ(out16.size(), expected.size());
        // Two passes of truncated 8-bit tables, the second steeper than 1, against fine 16-bit tables.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(out16[i] / 257.0, expected[i], 3.0) << i;
        EXPECT_FALSE(qtest::FileExists(dir / "temp.raw"));
    }
    int32_t w = W, h = H;
    EXPECT_FALSE(curve.ApplyToFile8(w, h, (dir / "absent.raw").c_str(), nullptr));
    FreeWorkBuffer();
    ResetProgramState();
}

}  // namespace
