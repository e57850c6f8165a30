// The prescan's small rules (infrared flag, format, small-image factor, model 89's position check),
// the band assembly of per-crop results, and the debug-image counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "imageproc/image_process.h"
#include "pipeline/prescan.h"
#include "settings/settings.h"
#include "test_util.h"

namespace {

// Fixture for the tests that read or write files: each test starts with a fresh home, reset
// program state and settings, and a work directory inside its own temporary directory.
class PrescanRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        ResetProgramState();
        ResetSettings();
        // The trailing slash matters because the functions under test resolve bare names such as
        // "crop0.raw" or "preview_00_00_stage.tif" against g_strWorkDir, and those names must land
        // inside m_dir.
        g_strWorkDir = wxString::FromUTF8((m_dir.path() + "/").c_str());
    }
    // Builds the full path the test uses for a file the code under test knows only by its bare
    // name.
    std::string Path(const std::string& name) { return m_dir.path() + "/" + name; }
    qtest::TempDir m_dir;
};

TEST(PrescanRules, InfraredFlagByModelGroup)
{
    struct Case {
        int model, filmType;
        bool autoExposure;
        int scanMode, holderKind;
        bool infrared;
    };
    // Rows show that model 47 sets the flag for film types 0 and 1 but not 2 or auto exposure,
    // that model 81 also needs scan mode 1, that model 60 needs film 0 in holder 0, and that model
    // 70 takes film 0 in holder 3 too.
    const Case cases[] = {
        {47, 0, false, 0, 0, true},   // rotating: infrared unless auto exposure or black and white
        {47, 1, false, 0, 0, true},
        {47, 2, false, 0, 0, false},
        {47, 0, true, 1, 0, false},
        {81, 0, false, 0, 0, false},  // model 81 also needs ScanMode
        {81, 0, false, 1, 0, true},
        {60, 0, false, 0, 0, true},   // infrared-frame models A: positive film in holder kind 0
        {60, 0, false, 0, 1, false},
        {60, 1, false, 0, 0, false},
        {70, 0, false, 0, 3, true},   // models B: positive film in any holder
        {70, 1, false, 0, 0, false},
        {77, 0, false, 0, 0, false},  // others never
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrescanInfraredFlag(c.model, c.filmType, c.autoExposure, c.scanMode, c.holderKind), c.infrared)
            << "model " << c.model << " film " << c.filmType << " holder " << c.holderKind;
}

TEST(PrescanRules, FormatAndSmallImageFactor)
{
    // The first flag picks between 12 or 8 (set) and 7 or 3 (clear), and the second flag picks the
    // first of each pair; model 91 gets 12 with the first flag even when the second is clear.
    EXPECT_EQ(PrescanFormat(true, true, 47), 12);
    EXPECT_EQ(PrescanFormat(true, false, 91), 12);  // 16-bit infrared models
    EXPECT_EQ(PrescanFormat(true, false, 47), 8);
    EXPECT_EQ(PrescanFormat(false, true, 47), 7);
    EXPECT_EQ(PrescanFormat(false, false, 91), 3);

    // Rows are width, height and expected factor; the smaller side drives it: 512 gives 1, 511 and
    // 300 give 2, 256 and 200 give 4, 100 gives 8.
    const int sizes[][3] = {{400, 300, 2}, {256, 200, 4}, {512, 512, 1}, {511, 900, 2}, {600, 100, 8}, {256, 256, 4}};
    for (const auto& s : sizes)
        EXPECT_EQ(PrescanSmallImageFactor(s[0], s[1]), s[2]) << s[0] << " x " << s[1];
}

TEST_F(PrescanRulesTest, PositionCheckLooksBelowTheFrameThenIntoIt)
{
    // 100 x 100: rows 98..99 are "below the frame", rows 20..21 "inside it" (columns 40..60).
    auto image = [&](int bits, int below, int inside) {
        // Bytes per channel sample: 1 for 8 bits, 2 for 16.
        const int sample = bits / 8;
        std::vector<uint8_t> b(100u * 100 * 3 * sample, 0);
        for (int y = 0; y < 100; ++y) {
            // Columns outside 40..60 stay 0 in every row, so only the block between them carries
            // the "below" and "inside" values.
            const int v = y >= 98 ? below : (y >= 20 && y <= 21) ? inside : 0;
            for (int x = 40; x <= 60; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Row-major, three channels, sample bytes each; for example y 98, x 40,
                    // channel 0 at 16 bits gives ((98*100+40)*3+0)*2 = 59040.
                    const size_t at = ((static_cast<size_t>(y) * 100 + x) * 3 + c) * sample;
                    // 16-bit samples are stored low byte first.
                    b[at] = static_cast<uint8_t>(v & 0xff);
                    if (sample == 2)
                        b[at + 1] = static_cast<uint8_t>(v >> 8);
                }
        }
        qtest::WriteFile(Path("p.raw"), b);
        return PrescanPositionCheck(wxString::FromUTF8(Path("p.raw").c_str()), 100, 100, bits);
    };
    // At 8 bits, 239 below the frame counts as dark and 240 as light; inside the frame, 239 is
    // dark and 240 light.
    EXPECT_TRUE(image(8, 239, 0));         // dark below the frame: in place
    EXPECT_FALSE(image(8, 240, 239));      // light below, dark inside: moved
    EXPECT_TRUE(image(8, 255, 240));       // light both: in place
    EXPECT_TRUE(image(16, 61439, 0));
    EXPECT_FALSE(image(16, 65535, 1000));
    // With a height of 1 there are no rows 20..21 or 98..99 to look at, and the check answers
    // true.
    EXPECT_TRUE(PrescanPositionCheck(wxString::FromUTF8(Path("p.raw").c_str()), 100, 1, 8));  // too small to tell
}

TEST_F(PrescanRulesTest, ThreeCropsOneBelowTheOtherGiveTheirOwnBands)
{
    // Three 20 x 72 results of uniform values; H / 36 = 2 rows of margin below each predecessor.
    const int W = 20, H = 72;
    std::vector<PrescanBand> bands;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "crop" + std::to_string(i) + ".raw";
        // Each band is uniform: crop 0 holds 10, crop 1 holds 20 and crop 2 holds 30.
        qtest::WriteFile(Path(name), std::vector<uint8_t>(W * H * 3, static_cast<uint8_t>(10 * (i + 1))));
        bands.push_back(PrescanBand{wxString::FromUTF8(name.c_str()), W, H, 8});
    }
    std::vector<IPCropRecord> crops(3);
    // Each band starts two rows below the end of its predecessor: crop 0 ends at 20, so crop 1's
    // band starts at row 22; crop 1 ends at 45, so crop 2's starts at 47.
    crops[0].rect = IPRect{2, 2, 17, 20};
    crops[1].rect = IPRect{2, 24, 17, 45};
    crops[2].rect = IPRect{2, 50, 17, 70};
    std::vector<std::string> debug;
    // The callback receives one debug name for each crop pasted over the first band, with the
    // pattern's index filled in and ".raw" dropped.
    ASSERT_TRUE(PrescanAssembleBands(bands, crops, "cut%d.raw", [&](const wxString& n) { debug.push_back(n.ToStdString()); }));
    // The assembled picture replaces the first band's file, so its size stays W x H x 3.
    const auto out = qtest::ReadBytes(Path("crop0.raw"));
    ASSERT_EQ(out.size(), static_cast<size_t>(W * H * 3));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Column 0 keeps crop 0's value in every row; elsewhere rows 0..21 are 10, rows 22..46
            // are 20 and the rest 30.
            const int expected = x == 0 || y < 22 ? 10 : y < 47 ? 20 : 30;
            ASSERT_EQ(out[(static_cast<size_t>(y) * W + x) * 3], expected) << "x " << x << " y " << y;
        }
    EXPECT_EQ(debug, (std::vector<std::string>{"cut1", "cut2"}));
    EXPECT_EQ(RawGeometry().width, W);
    EXPECT_EQ(RawGeometry().height, H);
}

TEST_F(PrescanRulesTest, DebugImagesCountEveryCallAndAreWrittenInEngineerMode)
{
    std::vector<uint8_t> px(8 * 4 * 3, 100);
    qtest::WriteFile(Path("stage.raw"), px);
    // The geometry matches stage.raw: 8 x 4 pixels, 8 bits.
    RawGeometry().width = 8;
    RawGeometry().height = 4;
    RawGeometry().bits = 8;
    int32_t counter = 0;
    PrescanDebugImage("stage", false, counter);
    PrescanDebugImage("stage", false, counter);
    // The counter advances on every call, even when no file is written.
    EXPECT_EQ(counter, 2);
    EXPECT_FALSE(qtest::FileExists(Path("preview_00_00_stage.tif")));
    g_bEngineerMode = 1;
    PrescanDebugImage("stage", false, counter);
    EXPECT_EQ(counter, 3);
    // The third call writes "00_02": the name takes the counter's value from before the call,
    // which then becomes 3.
    EXPECT_TRUE(qtest::FileExists(Path("preview_00_02_stage.tif")));
    EXPECT_EQ(GetProgressText(), "Output Debug Image-stage");
}

}  // namespace
