#include <gtest/gtest.h>

#include <deque>

#include "dust_fixtures.h"
#include "imageproc/dust_removal.h"

using ftest::Image;

namespace {
class DustDriver : public testing::Test {
protected:
    void SetUp() override { IsdrResetState(); }
    void TearDown() override { IsdrResetState(); }

    // Writes the scan, runs the crop search (statistics) and the dust removal.
    int Clean(const dtest::Scan& s, int dpi, size_t sharedBytes, Image& out, IPRect* found = nullptr,
              int threads = 0)
    {
        const int w = s.ir.width, h = s.ir.height, bits = s.ir.bits;
        ftest::Save(dir / "rgb.raw", s.dusty);
        ftest::Save(dir / "ir.raw", s.ir);
        ftest::Setting setting(w, h, bits, sharedBytes, threads);
        g_nIsdrFilmClass = 1;
        g_IsdrParams.resolution = dpi;
        const IPCropRecord crop = ScanIrCrop(Path("rgb.raw"), Path("ir.raw"), 0);
        if (found)
            *found = crop.rect;
        const int bands = IrDustRemoval(Path("rgb.raw"), "", Path("ir.raw"), Path("out.raw"), &crop.rect, dpi);
        if (bands)
            out = ftest::Load(dir / "out.raw", w, h, bits, 3);
        progress = g_nProgress;
        return bands;
    }
    const char* Path(const char* name)
    {
        m_paths.push_back(dir / name);
        return m_paths.back().c_str();
    }

    qtest::TempDir dir;
    std::deque<std::string> m_paths;
    int progress = 0;
};
}  // namespace

TEST_F(DustDriver, RemovesTheDustOfAGeneratedScan)
{
    for (int bits : {8, 16}) {
        const dtest::Scan s = dtest::MakeScan(200, 150, bits, 3, 25);
        Image out;
        IPRect rect;
        ASSERT_EQ(Clean(s, 3600, 0, out, &rect), 1);
        // The infrared area (the 4-pixel holder border moved in one pixel), then 3 % in on each side.
        EXPECT_EQ(rect.left, 9);
        EXPECT_EQ(rect.top, 8);
        EXPECT_EQ(rect.right, 190);
        EXPECT_EQ(rect.bottom, 141);
        const double before = dtest::DustError(s, s.dusty), after = dtest::DustError(s, out);
        const double unit = bits == 16 ? 256 : 1;
        EXPECT_GT(before, 60 * unit);
        // About 3.5 levels left: where the fills differ from the clean picture (2.9 levels), and the raise
        // of the repaired samples in the output.
        EXPECT_LT(after, 4 * unit) << bits;
        // Pixels well away from any dust are untouched.
        int checked = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                bool nearDust = false;
                for (int dy = -6; dy <= 6 && !nearDust; ++dy)
                    for (int dx = -6; dx <= 6 && !nearDust; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        nearDust = xx >= 0 && yy >= 0 && xx < 200 && yy < 150 && s.dust[size_t(yy) * 200 + xx];
                    }
                if (!nearDust) {
                    ++checked;
                    ASSERT_EQ(out.at(x, y, 0), s.dusty.at(x, y, 0)) << x << "," << y;
                }
            }
        EXPECT_GT(checked, 20000);
    }
}

TEST_F(DustDriver, BandsAreTheBandsOfMergeIsdrSewnTogether)
{
    const int w = 200, h = 150;
    const dtest::Scan s = dtest::MakeScan(w, h, 8, 5, 40);
    // (S / 7) / 200 - 100 = 60 rows per band: band 0 reads rows 0-109 and writes 0-59, band 1 reads
    // rows 10-149 and, having reached the end, writes 60-149.
    Image banded;
    ASSERT_EQ(Clean(s, 3600, 7 * 200 * 160, banded), 2);
    const IPIsdrParams stats = g_IsdrParams;
    IPRect crop{9, 8, 190, 141};
    Image expected(w, h, 8, 3);
    const struct {
        int readFirst, readLast, writeFirst, writeLast;
    } bands[] = {{0, 110, 0, 60}, {10, 150, 60, 150}};
    for (const auto& b : bands) {
        g_IsdrParams = stats;
        const int rows = b.readLast - b.readFirst;
        Image ir(w, rows, 8, 1), rgb(w, rows, 8, 3);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
                ir.at(x, y) = s.ir.at(x, y + b.readFirst);
                for (int c = 0; c < 3; ++c)
                    rgb.at(x, y, c) = s.dusty.at(x, y + b.readFirst, c);
            }
        CIP_RawImg irRaw, rgbRaw, outRaw;
        ir.Into(irRaw);
        rgb.Into(rgbRaw);
        rgb.Into(outRaw);
        IPRect limit{crop.left, crop.top - b.readFirst, crop.right, crop.bottom - b.readFirst};
        ASSERT_EQ(MergeIsdr(irRaw, rgbRaw, outRaw, 3600, &limit), 0);
        const Image o = Image::From(outRaw);
        for (int y = b.writeFirst; y < b.writeLast; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    expected.at(x, y, c) = o.at(x, y - b.readFirst, c);
    }
    EXPECT_TRUE(banded == expected);
    // The threshold level of the statistics is not worn down from band to band.
    EXPECT_EQ(g_IsdrParams.thresholdLevel, stats.thresholdLevel);
    // Banded or whole, the dust goes.
    Image whole;
    ASSERT_EQ(Clean(s, 3600, 0, whole), 1);
    EXPECT_LT(dtest::DustError(s, banded), 6);
    EXPECT_LT(dtest::DustError(s, whole), 6);
}

TEST_F(DustDriver, OneThreadEqualsTwo)
{
    for (int bits : {8, 16}) {
        const dtest::Scan s = dtest::MakeScan(230, 170, bits, 12, 60);
        Image one, two;
        ASSERT_EQ(Clean(s, 4000, 0, one, nullptr, 1), 1);
        ASSERT_EQ(Clean(s, 4000, 0, two, nullptr, 2), 1);
        EXPECT_TRUE(one == two) << bits;
        EXPECT_FALSE(one == s.dusty);
    }
}

// The frame search reads whole files mapped; a file shorter than the image is streamed through a
// small work memory instead, its missing rows read as zero. With the infrared plane's last row
// black in the whole file and missing from the short one, both give the same area and statistics.
TEST_F(DustDriver, TheSearchAnswersAlikeFromMappedAndStreamedFiles)
{
    for (int bits : {8, 16}) {
        dtest::Scan s = dtest::MakeScan(200, 150, bits, 3, 25);
        for (int x = 0; x < 200; ++x)
            s.ir.at(x, 149) = 0;
        ftest::Save(dir / "rgb.raw", s.dusty);
        ftest::Save(dir / "ir.raw", s.ir);
        auto shortIr = s.ir.Bytes();
        shortIr.resize(shortIr.size() - 200 * bits / 8);
        qtest::WriteFile(dir / "short.raw", shortIr);
        IPIsdrParams found[2];
        IPRect rect[2];
        for (int k = 0; k < 2; ++k) {
            IsdrResetState();
            ftest::Setting setting(200, 150, bits, 200 * bits / 8 * 4 * 9);
            g_nIsdrFilmClass = 2;
            g_IsdrParams.resolution = 2400;
            rect[k] = ScanIrCrop(Path("rgb.raw"), Path(k ? "short.raw" : "ir.raw"), 0).rect;
            found[k] = g_IsdrParams;
        }
        EXPECT_EQ(rect[0].left, rect[1].left);
        EXPECT_EQ(rect[0].top, rect[1].top);
        EXPECT_EQ(rect[0].right, rect[1].right);
        EXPECT_EQ(rect[0].bottom, rect[1].bottom);
        EXPECT_LT(rect[0].bottom, 149) << bits;
        const auto facts = [](const IPIsdrParams& p) {
            return std::vector<int>{p.thresholdLevel, p.visibleHigh, p.visibleLow, p.irHigh, p.irLow,
                                    p.dyeOpaque ? 1 : 0, p.margin, p.irPeak};
        };
        EXPECT_EQ(facts(found[0]), facts(found[1])) << bits;
        EXPECT_GT(found[0].thresholdLevel, 0) << bits;
    }
}

TEST_F(DustDriver, OneBandUpToBPlusFiftyRowsAndProgress)
{
    const dtest::Scan s = dtest::MakeScan(100, 110, 8, 9, 5);
    Image out;
    // B = (S / 7) / 100 - 100 = 60; 110 rows = B + 50: one band.
    EXPECT_EQ(Clean(s, 1200, 7 * 100 * 160, out), 1);
    EXPECT_EQ(progress, 100);
    const dtest::Scan taller = dtest::MakeScan(100, 111, 8, 9, 5);
    EXPECT_EQ(Clean(taller, 1200, 7 * 100 * 160, out), 2);
}

TEST_F(DustDriver, DebugDumpsAndAbort)
{
    const dtest::Scan s = dtest::MakeScan(200, 150, 8, 5, 10);
    ftest::Save(dir / "rgb.raw", s.dusty);
    ftest::Save(dir / "ir.raw", s.ir);
    ftest::Setting setting(200, 150, 8, 7 * 200 * 160);
    g_bIsdrDebugDump = true;
    const std::string prefix = dir / "crop00_";
    ASSERT_EQ(IrDustRemoval(Path("rgb.raw"), prefix.c_str(), Path("ir.raw"), Path("out.raw"), nullptr, 1200), 2);
    EXPECT_EQ(qtest::ReadBytes(prefix + "RGB_00.raw").size(), 200u * 110 * 3);
    EXPECT_EQ(qtest::ReadBytes(prefix + "IR_01.raw").size(), 200u * 140);
    EXPECT_EQ(qtest::ReadBytes(prefix + "ISDR_01.raw").size(), 200u * 140 * 3);
    g_bIsdrDebugDump = false;
    IP_AbortFlag = true;
    EXPECT_EQ(IrDustRemoval(Path("rgb.raw"), "", Path("ir.raw"), Path("abort.raw"), nullptr, 1200), 1);
    EXPECT_EQ(qtest::ReadBytes(dir / "abort.raw").size(), 200u * 60 * 3);
}

TEST_F(DustDriver, BadInput)
{
    const dtest::Scan s = dtest::MakeScan(60, 50, 8, 2, 3);
    ftest::Save(dir / "rgb.raw", s.dusty);
    ftest::Save(dir / "ir.raw", s.ir);
    ftest::Setting setting(60, 50, 8);
    // Missing files: 0 bands, nothing written; the crop search gives the whole image.
    EXPECT_EQ(IrDustRemoval(Path("none.raw"), "", Path("ir.raw"), Path("o1.raw"), nullptr, 1200), 0);
    EXPECT_EQ(IrDustRemoval(Path("rgb.raw"), "", Path("none.raw"), Path("o1.raw"), nullptr, 1200), 0);
    EXPECT_FALSE(qtest::FileExists(dir / "o1.raw"));
    // The output may replace the RGB file, never the infrared file.
    EXPECT_EQ(IrDustRemoval(Path("rgb.raw"), "", Path("ir.raw"), Path("ir.raw"), nullptr, 1200), 0);
    EXPECT_EQ(qtest::ReadBytes(dir / "ir.raw"), s.ir.Bytes());
    ftest::Save(dir / "copy.raw", s.dusty);
    EXPECT_EQ(IrDustRemoval(Path("copy.raw"), "", Path("ir.raw"), Path("copy.raw"), nullptr, 1200), 1);
    EXPECT_EQ(qtest::ReadBytes(dir / "copy.raw").size(), s.dusty.Bytes().size());
    const IPCropRecord whole = ScanIrCrop(Path("rgb.raw"), Path("none.raw"), 0);
    EXPECT_EQ(whole.rect.right, 59);
    EXPECT_EQ(whole.rect.bottom, 49);
    EXPECT_EQ(whole.exposure[1], 140);
    // An infrared file shorter than the image is refused.
    auto irBytes = s.ir.Bytes();
    irBytes.resize(irBytes.size() - 60);
    qtest::WriteFile(dir / "short.raw", irBytes);
    EXPECT_EQ(IrDustRemoval(Path("rgb.raw"), "", Path("short.raw"), Path("o2.raw"), nullptr, 1200), 0);
    EXPECT_FALSE(qtest::FileExists(dir / "o2.raw"));
    // All-black and all-white infrared planes find no infrared area: the picture passes unchanged.
    for (uint16_t level : {uint16_t(0), uint16_t(255)}) {
        ftest::Save(dir / "flat.raw", Image(60, 50, 8, 1, level));
        g_IsdrParams.resolution = 1200;
        ScanIrCrop(Path("rgb.raw"), Path("flat.raw"), 0);
        ASSERT_EQ(IrDustRemoval(Path("rgb.raw"), "", Path("flat.raw"), Path("o3.raw"), nullptr, 1200), 1);
        EXPECT_EQ(qtest::ReadBytes(dir / "o3.raw"), s.dusty.Bytes()) << level;
    }
    // Zero and absurd resolutions run to the end.
    for (int dpi : {0, 1000000}) {
        g_IsdrParams.resolution = dpi;
        ScanIrCrop(Path("rgb.raw"), Path("ir.raw"), 0);
        EXPECT_EQ(IrDustRemoval(Path("rgb.raw"), "", Path("ir.raw"), Path("o4.raw"), nullptr, dpi), 1) << dpi;
    }
}
