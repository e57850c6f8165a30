// quorin-cli scan against the simulated scanner: a strip scanned with one command, a series that
// writes what its frames scanned alone write, names that go on from run to run, existing files kept without --yes, a disk that fills, and bad command lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/icc_profile.h"
#include "tests/pipeline/output_test_util.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

class ScanCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = qtest::FreshHome();
        setenv("QUORIN_SIM_CONFIG", (m_dir / "sim.ini").c_str(), 1);
        qtest::WriteFile(m_dir / "sim.ini", "instant=1\nscene_size=384\nholder=strip\nframes=6\nstate_file=" +
                                                (m_dir / "state.ini") + "\n");
        m_out = m_dir / "out";
        fs::create_directories(m_out);
    }
    void TearDown() override { unsetenv("QUORIN_SIM_CONFIG"); }

    qtest::RunResult Scan(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"quorin-cli", "scan", "--quiet"});
        return qtest::RunProgram(args);
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    qtest::TempDir m_dir;
    std::string m_out;
    std::string m_home;
};

TEST_F(ScanCli, ScansAStripAndGoesOnNumbering)
{
    auto r = Scan({"--frames", "1-2", "--dpi", "300", "--format", "tif", "--bits", "8", "--out", m_out, "--set",
                   "ImageName=roll", "--set", "TrailingIndex=1", "--set", "Digits=2", "--set", "StartNumber=5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> files = otest::FilesIn(m_out);
    ASSERT_FALSE(files.empty());
    // One file per picture; the number part is the start number of each frame's job.
    bool sawFive = false, sawSix = false;
    for (const std::string& f : files) {
        sawFive |= f.rfind("roll005", 0) == 0;
        sawSix |= f.rfind("roll006", 0) == 0;
        EXPECT_TRUE(Has(r.out, f)) << f << " missing from " << r.out;
        const otest::TiffInfo t = otest::ReadTiff(m_out + "/" + f);
        ASSERT_TRUE(t.opened) << f;
        EXPECT_EQ(t.bits, 8);
        EXPECT_FLOAT_EQ(t.xres, 300.0f);
        EXPECT_GT(t.width, 100u);
        EXPECT_EQ(t.icc, OutputIccProfile(false)) << f;  // scans are sRGB
    }
    EXPECT_TRUE(sawFive && sawSix) << r.out;

    // The next run starts where the last one stopped (the start number was kept), in black-and-white
    // JPEG without a profile.
    r = Scan({"--frames", "3", "--dpi", "300", "--format", "jpg", "--out", m_out, "--set", "ImageName=roll", "--set",
              "Digits=2", "--set", "FilmType=2", "--set", "EmbedColorProfile=0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "roll007")) << r.out;
    for (const std::string& f : otest::FilesIn(m_out))
        if (f.rfind("roll007", 0) == 0) {
            const otest::JpegInfo j = otest::ReadJpeg(m_out + "/" + f);
            EXPECT_EQ(j.components, 1) << f;
            EXPECT_TRUE(j.icc.empty()) << f;
        }
    r = Scan({"--frames", "4", "--dpi", "300", "--format", "jpg", "--out", m_out, "--set", "ImageName=grey", "--set",
              "FilmType=2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& f : otest::FilesIn(m_out))
        if (f.rfind("grey", 0) == 0) {
            EXPECT_EQ(otest::ReadJpeg(m_out + "/" + f).icc, OutputIccProfile(true)) << f;
        }
    // Only the start number is kept: --out and the other --set values stay out of the settings file.
    r = qtest::RunProgram({"quorin-cli", "settings", "get", "Directory"});
    EXPECT_FALSE(Has(r.out, m_out)) << r.out;
    r = qtest::RunProgram({"quorin-cli", "settings", "get", "ImageName"});
    EXPECT_FALSE(Has(r.out, "roll")) << r.out;
}

// A series writes, frame for frame, the very bytes that the same frames scanned one command each
// write: nothing of one frame's scan or processing (working files, geometry, tables, the start
// number) leaks into the next. Infrared cleaning and noise reduction at 16 bits take every step that
// keeps state between the device scan and the file.
TEST_F(ScanCli, ASeriesWritesWhatFramesScannedAloneWrite)
{
    const std::vector<std::string> common = {"--dpi", "300", "--format", "tif", "--bits", "16", "--yes",
                                             "--set", "IR_0=1", "--set", "DNR_0=1", "--set", "DNRIntensity_0=2",
                                             "--set", "ImageName=s", "--set", "TrailingIndex=1", "--set", "Digits=2"};
    const auto scan = [&](const std::string& frames, int start, const std::string& out) {
        std::vector<std::string> args = {"--frames", frames, "--out", out, "--set",
                                         "StartNumber=" + std::to_string(start)};
        args.insert(args.end(), common.begin(), common.end());
        const qtest::RunResult r = Scan(args);
        EXPECT_EQ(r.exitCode, 0) << frames << ": " << r.err;
    };
    const std::string alone = m_dir / "alone";
    fs::create_directories(alone);
    scan("1-3", 1, m_out);
    for (int k = 1; k <= 3; ++k)
        scan(std::to_string(k), k, alone);

    const std::vector<std::string> names = {"s001.tif", "s002.tif", "s003.tif"};
    ASSERT_EQ(otest::FilesIn(m_out), names);
    ASSERT_EQ(otest::FilesIn(alone), names);
    std::vector<std::vector<uint8_t>> series;
    for (const std::string& n : names) {
        series.push_back(qtest::ReadBytes(m_out + "/" + n));
        EXPECT_TRUE(series.back() == qtest::ReadBytes(alone + "/" + n)) << n;
    }
    // The frames are different pictures, so a frame's file holding its neighbour's picture shows.
    EXPECT_FALSE(series[0] == series[1]);
    EXPECT_FALSE(series[1] == series[2]);
}

// A frame whose processing fails while the device already scans the next one: the series stops
// there as a series of one frame at a time does. The frame before keeps its file and its start
// number, neither the failed frame nor the one after it leaves a file, and no working file stays.
TEST_F(ScanCli, ASeriesStopsAtTheFirstFrameThatFails)
{
    // Frame 2's file cannot be written: its name is taken by a folder.
    fs::create_directories(m_out + "/s02.tif");
    const qtest::RunResult r =
        Scan({"--frames", "1-4", "--dpi", "300", "--format", "tif", "--bits", "16", "--yes", "--out", m_out, "--set",
              "ImageName=s", "--set", "TrailingIndex=1", "--set", "Digits=1", "--set", "StartNumber=1", "--set",
              "IR_0=1", "--set", "DNR_0=1"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Has(r.err, "the scan failed")) << r.err;
    EXPECT_EQ(otest::FilesIn(m_out), (std::vector<std::string>{"s01.tif", "s02.tif"}));
    EXPECT_TRUE(fs::is_directory(m_out + "/s02.tif"));
    EXPECT_TRUE(otest::ReadTiff(m_out + "/s01.tif").opened);
    const qtest::RunResult number = qtest::RunProgram({"quorin-cli", "settings", "get", "StartNumber"});
    EXPECT_EQ(number.out, "2\n");
    for (const auto& e : fs::recursive_directory_iterator(m_home))
        EXPECT_NE(e.path().extension(), ".raw") << e.path();
}

TEST_F(ScanCli, ExistingFilesNeedYes)
{
    const std::vector<std::string> args = {"--dpi", "300", "--out", m_out, "--set", "ImageName=same", "--set",
                                           "TrailingIndex=0", "--set", "FileType=1"};
    auto r = Scan(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> first = otest::FilesIn(m_out);
    ASSERT_FALSE(first.empty());
    const std::string path = m_out + "/" + first.front();
    const std::vector<uint8_t> before = qtest::ReadBytes(path);
    r = Scan(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "--yes")) << r.err;
    EXPECT_TRUE(qtest::ReadBytes(path) == before);
    std::vector<std::string> yes = args;
    yes.push_back("--yes");
    r = Scan(yes);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(otest::FilesIn(m_out), first);
}

TEST_F(ScanCli, AFullDiskLeavesNoPartialFile)
{
    // A file size limit below the scan's working files but above the prescan's.
    qtest::RunResult r = qtest::RunProgram({"/usr/bin/prlimit", "--fsize=2000000", std::string(QUORIN_TEST_BIN_DIR) + "/quorin-cli",
                                            "scan", "--quiet", "--dpi", "1200", "--format", "tif", "--bits", "16",
                                            "--out", m_out});
    // A clean failure with a message, not death by SIGXFSZ (exit 153 without a word).
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("quorin-cli: "), std::string::npos) << r.err;
    EXPECT_TRUE(otest::FilesIn(m_out).empty());
}

// Frames past the end of a six-frame strip: the scan stops at the holder's last frame with the reason
// (not a device error), and from the last frame a frame further on is refused before anything moves
// or is scanned; a list that scanned frames before it ends there cleanly.
TEST_F(ScanCli, FramesPastTheHoldersEndAreRefused)
{
    auto r = Scan({"--frames", "9", "--out", m_out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "the holder has no frame 9: its last frame is 6")) << r.err;
    EXPECT_FALSE(Has(r.err, "Error Moving.")) << r.err;
    r = Scan({"--frames", "7", "--out", m_out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "the holder has no frame 7: its last frame is 6")) << r.err;
    EXPECT_TRUE(fs::is_empty(m_out));
    // A list that reaches past the end after scanning a frame ends there and keeps that frame's file.
    r = Scan({"--frames", "6-8", "--dpi", "300", "--format", "tif", "--out", m_out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "the holder has no frame 7: its last frame is 6; the series ends there")) << r.err;
    const std::vector<std::string> files = otest::FilesIn(m_out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(Has(r.out, files[0])) << r.out;
}

// A default scan of a mounted slide holds only the picture: no edge of the file is the near-black
// mount around the window (the simulator's 36 x 24 mm window leaves 6-7 % of the scan area as mount,
// more than the fixed 5 % inset), on a histology and a film scanner.
TEST_F(ScanCli, ADefaultScanOfASlideLeavesTheMountOut)
{
    for (const char* model : {"77", "64"}) {
        SCOPED_TRACE(model);
        qtest::WriteFile(m_dir / "sim.ini", std::string("instant=1\nscene=landscape\nscene_size=256\nholder=slide\nmodel=") +
                                                model + "\nstate_file=" + (m_dir / "state.ini") + "\n");
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        auto r = Scan({"--format", "tif", "--bits", "8", "--dpi", "300", "--out", m_out});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> files = otest::FilesIn(m_out);
        ASSERT_EQ(files.size(), 1u);
        const otest::TiffInfo t = otest::ReadTiff(m_out + "/" + files[0]);
        for (double edge : otest::EdgeMeans(t))
            EXPECT_GT(edge, 40.0) << files[0];
        EXPECT_EQ(otest::EdgeMeans(t).size(), 4u);
    }
}

TEST_F(ScanCli, BadCommandLines)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--format", "png"}, {"--bits", "12"}, {"--frames", "0"}, {"--frames", "3-1"}, {"--frames", "a"},
        {"--dpi", "10"},     {"--colour", "1"}, {"stray"},
    };
    for (const auto& c : cases) {
        const auto r = Scan(c);
        EXPECT_EQ(r.exitCode, 2) << c.front() << ": " << r.err;
    }
    const auto r = Scan({"--out", m_dir / "missing"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
}

}  // namespace
