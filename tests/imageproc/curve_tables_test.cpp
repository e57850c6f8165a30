// Tone curves and level tables: IP_Curve tables and file application, the three- and four-point
// level curves, invert mode, brightness table and the .tab round trip of the table bank.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "imageproc/image_process.h"
#include "imageproc/ip_curve.h"
#include "test_util.h"

namespace {
// Builds the 256-entry 8-bit table from a curve; if BuildTable8 reports false, a non-fatal failure
// is recorded and the zero-filled table is still returned.
std::vector<uint8_t> Table8(const IP_Curve& c)
{
    std::vector<uint8_t> t(256);
    EXPECT_TRUE(c.BuildTable8(t.data()));
    return t;
}
}  // namespace

// Points come back sorted by x whatever the insertion order, and a second point at x = 100
// replaces the y of the first (3 becomes 7) instead of adding a fourth point.
TEST(IPCurve, AddPointKeepsOrderAndReplacesEqualX)
{
    IP_Curve c;
    c.AddPoint(200, 1);
    c.AddPoint(10, 2);
    c.AddPoint(100, 3);
    c.AddPoint(100, 7);
    ASSERT_EQ(c.Points().size(), 3u);
    EXPECT_EQ(c.Points()[0].x, 10);
    EXPECT_EQ(c.Points()[1].x, 100);
    EXPECT_EQ(c.Points()[1].y, 7);
    EXPECT_EQ(c.Points()[2].x, 200);
}

TEST(IPCurve, TablesFromPoints)
{
    // A curve with no points refuses to build a table, and evaluating it gives 0.0.
    IP_Curve none;
    uint8_t t8[256];
    EXPECT_FALSE(none.BuildTable8(t8));
    EXPECT_EQ(none.Evaluate(5), 0.0);

    // A single point is enough to build a table, yet every entry comes out 0, not the point's 60.
    IP_Curve one;
    one.AddPoint(50, 60);
    ASSERT_TRUE(one.BuildTable8(t8));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t8[i], 0);

    IP_Curve ident;
    ident.AddPoint(0, 0);
    ident.AddPoint(255, 255);
    auto t = Table8(ident);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i);

    // With (128, 64) between the fixed ends the curve sags below the diagonal: the ends stay 0 and
    // 255, the middle lands within 1 of 64, no interior entry exceeds its input, and the table
    // never decreases.
    IP_Curve dark;
    dark.AddPoint(0, 0);
    dark.AddPoint(128, 64);
    dark.AddPoint(255, 255);
    t = Table8(dark);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    EXPECT_NEAR(t[128], 64, 1);
    for (int i = 1; i < 255; ++i)
        ASSERT_LE(t[i], i) << i;  // darkening everywhere
    for (int i = 1; i < 256; ++i)
        ASSERT_GE(t[i], t[i - 1]);

    // The 16-bit table has 65536 entries; the identity curve reproduces both ends exactly and mid
    // values within 1.
    std::vector<uint16_t> t16(65536);
    ASSERT_TRUE(ident.BuildTable16(t16.data()));
    EXPECT_EQ(t16[0], 0);
    EXPECT_EQ(t16[65535], 65535);
    EXPECT_NEAR(t16[30000], 30000, 1);
}

// The buffer holds two 3-byte pixels; selector 1 inverts only the middle byte of each (20 to 235,
// 50 to 205), and selector 3 inverts the first and third bytes. An empty curve or selector 4
// returns false.
TEST(IPCurve, BufferMapsChosenChannel)
{
    IP_Curve inv;
    inv.AddPoint(0, 255);
    inv.AddPoint(255, 0);
    std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(inv.ApplyToBuffer8(px.data(), 1, 2, 1));
    EXPECT_EQ(px, (std::vector<uint8_t>{10, 235, 30, 40, 205, 60}));
    ASSERT_TRUE(inv.ApplyToBuffer8(px.data(), 3, 2, 1));
    EXPECT_EQ(px, (std::vector<uint8_t>{245, 20, 225, 215, 50, 195}));
    IP_Curve empty;
    EXPECT_FALSE(empty.ApplyToBuffer8(px.data(), 3, 2, 1));
    EXPECT_FALSE(inv.ApplyToBuffer8(px.data(), 4, 2, 1));
}

// Both the in-memory path and the large-file path (no shared buffer: 8 bits in place, 16 bits through
// temp.raw) give the same bytes, and the 16-bit file ends under its own name.
TEST(IPCurve, FileApplicationInMemoryAndStreamed)
{
    // The work directory is pointed at the temp directory so that any temp.raw is created there;
    // it is cleared again at the end.
    qtest::TempDir dir;
    g_strIPWorkDir = dir.path();
    IP_Curve inv;
    inv.AddPoint(0, 65535);
    inv.AddPoint(65535, 0);
    std::vector<uint16_t> s16 = {0, 1000, 65535, 20000, 30000, 40000};
    std::vector<uint8_t> s8 = {0, 100, 255, 7, 8, 9};
    std::unique_ptr<uint8_t[]> shared(new uint8_t[1 << 20]);
    // The first pass has a shared buffer and the second has none. Both files are rewritten at the
    // top of each pass because the previous pass inverted them in place.
    for (bool withShared : {true, false}) {
        SharedWorkBuffer = withShared ? shared.get() : nullptr;
        g_nWorkBufferSize = withShared ? (1 << 20) : 0;
        const std::string p16 = dir / "a16.raw", p8 = dir / "a8.raw";
        qtest::WriteFile(p16, qtest::Pack16(s16));
        qtest::WriteFile(p8, s8);
        // Six values are two pixels of three channels. The 16-bit result only has to be within 1
        // of 65535 - v, while the 8-bit one must be exactly 255 - v.
        ASSERT_TRUE(inv.ApplyToFile16(3, p16.c_str(), 2, 1));
        ASSERT_TRUE(inv.ApplyToFile8(p8.c_str(), 2, 1, 3));
        auto out16 = qtest::Unpack16(qtest::ReadBytes(p16));
        auto out8 = qtest::ReadBytes(p8);
        ASSERT_EQ(out16.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(out16[i], 65535 - s16[i], 1) << withShared;
            EXPECT_EQ(out8[i], 255 - s8[i]) << withShared;
        }
        // Whichever path ran, no temp.raw may be left behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "temp.raw"));
    }
    // The globals are reset so that later tests do not inherit the buffer.
    SharedWorkBuffer = nullptr;
    g_nWorkBufferSize = 0;
    EXPECT_FALSE(inv.ApplyToFile8((dir / "missing.raw").c_str(), 2, 1, 3));
    g_strIPWorkDir.clear();
}

class LevelTables : public ::testing::Test {
protected:
    std::unique_ptr<CIP_ImageProcess> ip = std::make_unique<CIP_ImageProcess>();
    // Copies one record into all four entries of the set, so each test then changes only the
    // channel it is about.
    static void SetAll(IPLevelSet& set, IPLevelRecord r)
    {
        for (int k = 0; k < 4; ++k)
            set[k] = r;
    }
};

TEST_F(LevelTables, NeutralRecordIsIdentityAndHalfRoundsDown)
{
    IPLevelSet set;
    SetAll(set, IPLevelRecord{0, 0, 128, 128, 255, 255});
    ip->BuildLevelTables(set, 8);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(ip->m_tRed[i], i);
        ASSERT_EQ(ip->m_tAll[i], i);
    }
    // Line through (0,0),(2,1),(4,2): input 1 gives exactly 0.5, which rounds down.
    SetAll(set, IPLevelRecord{0, -1, 128, 128, 255, 255});
    set[IP_RED] = IPLevelRecord{0, 1, 2, 2, 4, 3};  // 1 + i/2: input 1 -> 1.5 -> 1
    ip->BuildLevelTables(set, 8);
    EXPECT_EQ(ip->m_tRed[1], 1);
    EXPECT_EQ(ip->m_tRed[3], 2);  // 2.5 -> 2
    EXPECT_EQ(ip->m_tRed[200], 3);  // from highlight in on: highlight out
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ip->m_tGreen[i], i);  // switched off: identity
}

TEST_F(LevelTables, ShadowClipAndMidtoneOutsideRangeKeepsTable)
{
    IPLevelSet set;
    SetAll(set, IPLevelRecord{0, 0, 128, 128, 255, 255});
    // Shadow input 20 clips everything below it to 0, and highlight input 230 sends 240 to 255.
    set[IP_GREEN] = IPLevelRecord{20, 0, 120, 128, 230, 255};
    ip->BuildLevelTables(set, 8);
    EXPECT_EQ(ip->m_tGreen[19], 0);
    EXPECT_GT(ip->m_tGreen[21], 0);
    EXPECT_EQ(ip->m_tGreen[240], 255);
    // Snapshots the first 256 green entries so the rebuild with a rejected midtone input can be
    // shown to leave them untouched.
    std::vector<uint16_t> before(ip->m_tGreen, ip->m_tGreen + 256);
    set[IP_GREEN].midIn = 0;  // outside [1, max]
    ip->BuildLevelTables(set, 8);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ip->m_tGreen));
}

TEST_F(LevelTables, InvertModeGivesNegativeTables)
{
    IPLevelSet set;
    SetAll(set, IPLevelRecord{0, 0, 128, 128, 255, 255});
    // A shadow output of 255 on the all-channel record makes red run from 255 at input 0 down to 0
    // at 255, never rising.
    set[IP_ALL] = IPLevelRecord{0, 255, 128, 128, 255, 255};
    ip->BuildLevelTables(set, 8);
    EXPECT_EQ(ip->m_tRed[0], 255);
    EXPECT_EQ(ip->m_tRed[255], 0);
    for (int i = 1; i < 256; ++i)
        ASSERT_LE(ip->m_tRed[i], ip->m_tRed[i - 1]);
}

TEST_F(LevelTables, MidtoneCurveFourPoints)
{
    IPLevelSet set;
    SetAll(set, IPLevelRecord{0, 0, 128, 128, 255, 255});
    set[IP_RED] = IPLevelRecord{50, 64, 100, 128, 255, 255};  // brightening
    // The curve passes exactly through fixed (0, 0), shadow (50, 64), mid (100, 128) and fixed
    // (255, 255). Green, which keeps the neutral record, stays within 1 of identity.
    ip->BuildMidtoneTables(set, 8);
    EXPECT_EQ(ip->m_tRed[0], 0);
    EXPECT_EQ(ip->m_tRed[255], 255);
    EXPECT_EQ(ip->m_tRed[100], 128);
    EXPECT_EQ(ip->m_tRed[50], 64);
    EXPECT_NEAR(ip->m_tGreen[77], 77, 1);
    // Degenerate: shadow input 0 coincides with the fixed (0, 0) point; no crash, still a curve.
    set[IP_BLUE] = IPLevelRecord{0, 0, 100, 128, 255, 255};
    // At 16 bits the record's numbers are used as given: the top entry is 65535, yet input 100
    // still maps to 128.
    ip->BuildMidtoneTables(set, 16);
    EXPECT_EQ(ip->m_tBlue[65535], 65535);
    EXPECT_EQ(ip->m_tBlue[100], 128);
}

TEST_F(LevelTables, ApplyTablesAndBrightness)
{
    // Red inverts, green is identity and blue halves, so 100, 200 and 300 become 65435, 200 and
    // 150.
    for (int i = 0; i < 65536; ++i) {
        ip->m_tRed[i] = static_cast<uint16_t>(65535 - i);
        ip->m_tGreen[i] = static_cast<uint16_t>(i);
        ip->m_tBlue[i] = static_cast<uint16_t>(i / 2);
    }
    std::vector<uint16_t> px = {100, 200, 300};
    ip->ApplyTables16(px.data(), 1, 1);
    EXPECT_EQ(px, (std::vector<uint16_t>{65435, 200, 150}));
    std::vector<uint8_t> p8 = {10, 20, 30};
    // The 8-bit path stores only the low byte of the 16-bit table value: 65525 keeps its low byte,
    // and 30 becomes 15.
    ip->ApplyTables8(p8.data(), 1, 1);
    EXPECT_EQ(p8[0], (65535 - 10) & 0xff);
    EXPECT_EQ(p8[2], 15);

    uint8_t r[256], g[256], b[256];
    const int same[3] = {100, 100, 100};
    // Equal levels give an identity red table. Raising red to 120 lifts the red table on balance,
    // and the red and blue tables come out byte-for-byte equal.
    ip->BrightnessTable(same, r, g, b);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(r[i], i);
    const int brighter[3] = {120, 100, 100};
    ip->BrightnessTable(brighter, r, g, b);
    int gain = 0;
    for (int i = 1; i < 255; ++i)
        gain += r[i] - i;
    EXPECT_GT(gain, 0);
    EXPECT_EQ(0, std::memcmp(r, b, 256));
    const int zero[3] = {0, 100, 100};  // would divide by zero
    ip->BrightnessTable(zero, r, g, b);
}

TEST_F(LevelTables, TabRoundTripAndCompose)
{
    qtest::TempDir dir;
    for (int i = 0; i < 65536; ++i) {
        ip->m_tSaveRed[i] = static_cast<uint16_t>(65535 - i);
        ip->m_tSaveGreen[i] = static_cast<uint16_t>(i / 2);
        ip->m_tSaveBlue[i] = static_cast<uint16_t>(i);
    }
    // Three 65536-entry 16-bit tables make 3 × 65536 × 2 = 393216 bytes. Loading into a fresh
    // object restores them, and a missing file returns false.
    ASSERT_TRUE(ip->SaveGammaTable((dir / "a.tab").c_str()));
    EXPECT_EQ(qtest::ReadBytes(dir / "a.tab").size(), 393216u);
    auto other = std::make_unique<CIP_ImageProcess>();
    ASSERT_TRUE(other->LoadGammaTable((dir / "a.tab").c_str()));
    EXPECT_EQ(0, std::memcmp(other->m_tSaveRed, ip->m_tSaveRed, sizeof ip->m_tSaveRed));
    EXPECT_FALSE(other->LoadGammaTable((dir / "none.tab").c_str()));
    std::vector<uint16_t> r(65536), g(65536), b(65536);
    for (int i = 0; i < 65536; ++i)
        r[i] = g[i] = b[i] = static_cast<uint16_t>(i / 4);
    // Each given entry is passed through the saved table: 400 / 4 = 100 becomes 65535 - 100 in
    // red, 50 in green and 100 in blue.
    ip->ComposeTables(r.data(), g.data(), b.data());
    EXPECT_EQ(r[400], 65535 - 100);
    EXPECT_EQ(g[400], 50);
    EXPECT_EQ(b[400], 100);
}
