// The final scan end to end on the simulated scanner (instant mode, low resolutions): a frame record
// with its selections, the scan job on its worker thread, and the finished files read back with
// libtiff and libjpeg. The picture is compared with a plain device scan of the same area, so a blank,
// mirrored, turned or wrongly coloured result is seen. Faults: a device error part-way, a stop
// between selections, a full disk, an output folder that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/globals.h"
#include "image/image_state.h"
#include "image/modify_geometry.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "imageproc/raw_file.h"
#include "pipeline/file_output.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/prescan.h"
#include "pipeline/raw_ops.h"
#include "app/startup.h"
#include "device/model_table.h"
#include "pipeline/scan.h"
#include "settings/settings.h"
#include "tests/device/sim_fixture.h"
#include "tests/pipeline/output_test_util.h"
#include "tests/pipeline/recording_monitor.h"

namespace fs = std::filesystem;

namespace {

using TestMonitor = qtest::RecordingJobMonitor;

// The picture as a grid of mean luminance values (0..1), for comparing pictures of about the same
// size whatever their sample size.
std::vector<double> LumaGrid(const std::vector<uint16_t>& px, int w, int h, int channels, double full, int n = 8)
{
    std::vector<double> sum(n * n, 0.0), count(n * n, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * channels;
            const double l = channels == 1 ? px[i] : 0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2];
            const int cell = (y * n / h) * n + (x * n / w);
            sum[cell] += l / full;
            count[cell] += 1;
        }
    for (int i = 0; i < n * n; ++i)
        sum[i] = count[i] > 0 ? sum[i] / count[i] : 0;
    return sum;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        ma += a[i], mb += b[i];
    ma /= a.size(), mb /= b.size();
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0.0;
}

std::vector<double> Mirror(const std::vector<double>& g, int n = 8)
{
    std::vector<double> m(g.size());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m[y * n + x] = g[y * n + (n - 1 - x)];
    return m;
}

class ScanPipelineTest : public devtest::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ResetScanState();
        ResetPipelineState();
        ResetJobFlags();
        IPResetAnalysis();
        ResetImageState();
        m_out = m_dir / "out";
        fs::create_directories(m_out);
        g_strSaveDir = wxString::FromUTF8((m_out + "/").c_str());
    }
    void TearDown() override
    {
        ResetImageState();
        g_pScanner = nullptr;
        ResetScanState();
        SimTest::TearDown();
    }

    // Opens the simulator (model 77, one slide, a procedural scene) and sets a plain positive scan.
    void OpenScanner(const std::string& extra = std::string())
    {
        Open("scene=landscape\nseed=3\ndust=30\n" + extra);
        g_pScanner = m_scanner.get();
        g_nModelCode = m_scanner->m_inquiry.wModelCode;
        g_nFilmType = 0;
        g_nScanMode = 0;
        g_strImageName = "scan";
        g_bTrailingIndex = 1;
        g_nDigits = 2;
        g_nStartNumber = 7;
        g_nFileType = 1;
        g_nDPI = g_nOutputDPI = kDpi;
        g_bAutoBalance[0] = g_bAutoColor[0] = g_bAutoContrast[0] = 0;
        g_bIR[0] = g_bDNR[0] = 0;
        g_bAutoCrop[0] = 0;
    }

    // A frame record for frame 0 on a 160 x 110 preview at 100 dpi (the simulator's 1.6 x 1.1 inch
    // area) with selections (preview pixels) inside the picture window.
    OrvikImage& Frame(const std::vector<std::array<int, 4>>& rects, int colorDepth)
    {
        auto frame = std::make_unique<OrvikImage>(160, 110, 100);
        frame->m_nFrameNumber = 0;
        frame->m_nScanDPI = kDpi;
        frame->m_nOutputDPI = kDpi;
        frame->m_nColorDepth = colorDepth;
        frame->m_lstSelections.clear();
        for (const auto& r : rects) {
            auto s = std::make_unique<OrvikSelection>(160, 110, 100);
            s->m_nLeft = r[0], s->m_nTop = r[1], s->m_nRight = r[2], s->m_nBottom = r[3];
            frame->m_lstSelections.push_back(std::move(s));
        }
        OrvikCropRecord crop;
        crop.left = 10, crop.top = 8, crop.right = 150, crop.bottom = 102;
        crop.prescanWidth = 160, crop.prescanHeight = 110;
        frame->m_lstCrops = {crop};
        g_lstFrames.push_back(std::move(frame));
        g_nCurrentFrame = 0;
        return *g_lstFrames.back();
    }

    // Runs one job to its end.
    void RunJob()
    {
        ScanPrepare(&m_monitor);
        (new OrvikScan(&m_monitor))->Start();
        ASSERT_TRUE(WaitFor([&] { return m_monitor.m_bFinished.load() != 0 && ScanThreadsRunning() == 0; }, 60000));
    }

    // A plain device scan of a selection's area (format 7) as the reference picture.
    std::vector<double> Reference(const std::array<int, 4>& r, int& w, int& h, int dpi = kDpi)
    {
        EXPECT_TRUE(ScanArea(dpi, 7, r[0] / 100.0f, r[1] / 100.0f, r[2] / 100.0f, r[3] / 100.0f, "ref"));
        w = m_scanner->m_nWidth;
        h = m_scanner->m_nHeight;
        const auto px = qtest::Unpack16(qtest::ReadBytes(m_dir / "ref_sdkRGB.raw"));
        return LumaGrid(px, w, h, 3, 65535.0);
    }

    static constexpr int kDpi = 300;
    TestMonitor m_monitor;
    std::string m_out;
};

const std::array<int, 4> kLeft = {20, 15, 75, 95};
const std::array<int, 4> kRight = {85, 15, 140, 95};

TEST_F(ScanPipelineTest, WritesTheFramesPictureInEveryFormat)
{
    struct Case {
        const char* name;
        int fileType, colorDepth;
        bool ir, dnr;
        int expectBits;
    } cases[] = {
        {"tif16 plain", 1, 1, false, false, 16},
        {"tif8 ir+dnr", 1, 0, true, true, 8},
        {"jpg ir", 0, 1, true, false, 8},
        {"jpg8 dnr", 0, 0, false, true, 8},
    };
    OpenScanner();
    int rw = 0, rh = 0;
    const std::vector<double> ref = Reference(kLeft, rw, rh);
    int number = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetImageState();
        m_monitor.m_bFinished = 0;
        g_nFileType = c.fileType;
        g_bIR[0] = c.ir;
        g_bDNR[0] = c.dnr;
        g_nDNRIntensity[0] = 2;
        Frame({kLeft}, c.colorDepth);
        RunJob();
        EXPECT_EQ(m_monitor.m_bFailed.load(), 0);
        const std::string stem = "scan" + std::string(number < 10 ? "00" : "0") + std::to_string(number);
        const std::string path = m_out + "/" + stem + (c.fileType == 1 ? ".tif" : ".jpg");
        ++number;
        EXPECT_EQ(g_nStartNumber, number) << "the start number advances once per job";
        ASSERT_TRUE(qtest::FileExists(path)) << path;
        std::vector<double> got;
        if (c.fileType == 1) {
            const otest::TiffInfo t = otest::ReadTiff(path);
            ASSERT_TRUE(t.opened);
            EXPECT_EQ(static_cast<int>(t.width), rw);
            EXPECT_EQ(static_cast<int>(t.height), rh);
            EXPECT_EQ(t.bits, c.expectBits);
            EXPECT_EQ(t.samples, 3);
            EXPECT_FLOAT_EQ(t.xres, kDpi);
            EXPECT_EQ(t.description, OutputDescription(g_nModelCode, m_scanner->m_strVersion).ToStdString());
            got = LumaGrid(t.pixels, t.width, t.height, 3, c.expectBits == 16 ? 65535.0 : 255.0);
        } else {
            const otest::JpegInfo j = otest::ReadJpeg(path);
            ASSERT_TRUE(j.opened);
            EXPECT_EQ(j.width, rw);
            EXPECT_EQ(j.height, rh);
            EXPECT_EQ(j.components, 3);
            EXPECT_EQ(j.densityUnit, 1);
            EXPECT_EQ(j.xDensity, kDpi);
            ASSERT_EQ(j.comments.size(), 1u);
            std::vector<uint16_t> px(j.pixels.begin(), j.pixels.end());
            got = LumaGrid(px, j.width, j.height, 3, 255.0);
        }
        // The frame's content: not blank, the same way round, brightness near the device's.
        double lo = 1, hi = 0, diff = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            lo = std::min(lo, got[i]), hi = std::max(hi, got[i]);
            diff += std::fabs(got[i] - ref[i]);
        }
        EXPECT_GT(hi - lo, 0.1) << "blank picture";
        const double corr = Correlation(got, ref);
        EXPECT_GT(corr, 0.9);
        EXPECT_GT(corr, Correlation(got, Mirror(ref)) + 0.03) << "mirrored picture";
        EXPECT_LT(diff / got.size(), 0.15) << "tone far from the scene";
        // Working files stay until the cleanup; the cleanup removes every raw file.
        EXPECT_TRUE(qtest::FileExists(m_dir / "scan_crop00_sdkRGB.raw"));
        // The stages that were asked for ran (their working files are there until the cleanup).
        EXPECT_EQ(qtest::FileExists(m_dir / "scan_crop00_isdr.raw"), c.ir);
        EXPECT_EQ(qtest::FileExists(m_dir / "scan_crop00_dnr_rgb.raw"), c.dnr);
        ScanCleanup();
        for (const std::string& name : otest::FilesIn(m_dir.path()))
            EXPECT_EQ(name.find(".raw"), std::string::npos) << name;
        EXPECT_TRUE(qtest::FileExists(m_dir / (stem + "_scan_info.txt")));
    }
}

// Grid transforms for the expected orientation (n x n, [row][column] as y * n + x).
std::vector<double> TurnLeftGrid(const std::vector<double>& g, int n = 8)
{
    std::vector<double> t(g.size());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            t[y * n + x] = g[x * n + (n - 1 - y)];
    return t;
}

double MeanDiff(const std::vector<double>& a, const std::vector<double>& b)
{
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d += std::fabs(a[i] - b[i]);
    return d / a.size();
}

TEST_F(ScanPipelineTest, TwoSelectionsTurnedLeftAndMirroredInTheViewer)
{
    OpenScanner();
    int lw = 0, lh = 0, rw = 0, rh = 0;
    const std::vector<double> refLeft = Reference(kLeft, lw, lh);
    const std::vector<double> refRight = Reference(kRight, rw, rh);
    OrvikImage& frame = Frame({kLeft, kRight}, 1);
    // What attaching the two edits does to the selections; the scan maps them back.
    frame.m_lstEdits.push_back(std::make_unique<OrvikImageModify_RotateL>());
    frame.m_lstEdits.push_back(std::make_unique<OrvikImageModify_MirrorY>());
    for (auto& sel : frame.m_lstSelections) {
        MapSelectionRect(*sel, OrvikMapping::TurnLeft);
        MapSelectionRect(*sel, OrvikMapping::FlipColumns);
    }
    // The window program opens the output folder once at the end of the job.
    std::vector<std::string> opened;
    g_bScanOpenOutputFolder = 1;
    ScanHooks().openFolder = [&](const wxString& folder) { opened.push_back(folder.ToStdString()); };
    RunJob();
    EXPECT_EQ(opened, std::vector<std::string>{m_out + "/"});
    ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
    const struct {
        const char* file;
        const std::vector<double>& ref;
        int w, h;
    } expected[] = {{"scan007_1.tif", refLeft, lw, lh}, {"scan007_2.tif", refRight, rw, rh}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        const otest::TiffInfo t = otest::ReadTiff(m_out + "/" + e.file);
        ASSERT_TRUE(t.opened);
        // One counter-clockwise quarter turn and a left-right mirror: width and height swap.
        EXPECT_EQ(static_cast<int>(t.width), e.h);
        EXPECT_EQ(static_cast<int>(t.height), e.w);
        const std::vector<double> got = LumaGrid(t.pixels, t.width, t.height, 3, 65535.0);
        const std::vector<double> want = Mirror(TurnLeftGrid(e.ref));
        EXPECT_LT(MeanDiff(got, want), 0.03);
        EXPECT_GT(MeanDiff(got, TurnLeftGrid(e.ref)), 3 * MeanDiff(got, want) + 0.01) << "mirror missing";
    }
    EXPECT_EQ(g_nStartNumber, 8);
}

TEST_F(ScanPipelineTest, HostModeHandsTheResultOver)
{
    OpenScanner();
    int rw = 0, rh = 0;
    const std::vector<double> ref = Reference(kLeft, rw, rh);
    Frame({kLeft}, 1);
    g_bHostMode = 1;
    ScanHooks().hostStepMs = 5;
    qtest::WriteFile(m_dir / "image_exit.tmp", "");  // the host has answered already
    bool opened = false;
    g_bScanOpenOutputFolder = 1;
    ScanHooks().openFolder = [&](const wxString&) { opened = true; };
    RunJob();
    EXPECT_FALSE(opened) << "host mode opens no folder";
    g_bHostMode = 0;
    EXPECT_EQ(m_monitor.m_bFailed.load(), 0);
    EXPECT_TRUE(otest::FilesIn(m_out).empty()) << "host mode writes no output file";
    EXPECT_EQ(g_nStartNumber, 7) << "host mode keeps the start number";
    EXPECT_TRUE(qtest::FileExists(m_dir / "image_ok.tmp"));
    const std::vector<uint8_t> bytes = qtest::ReadBytes(m_dir / "image.tmp");
    ASSERT_GE(bytes.size(), 16u);
    uint32_t head[4];
    std::memcpy(head, bytes.data(), 16);
    EXPECT_EQ(static_cast<int>(head[0]), rw);
    EXPECT_EQ(static_cast<int>(head[1]), rh);
    EXPECT_EQ(head[2], 2u);
    EXPECT_EQ(head[3], static_cast<uint32_t>(kDpi));
    ASSERT_EQ(bytes.size(), 16u + static_cast<size_t>(rw) * rh * 6);
    const auto px = qtest::Unpack16(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()));
    EXPECT_LT(MeanDiff(LumaGrid(px, rw, rh, 3, 65535.0), ref), 0.03);
}

// Every fault ends the job as failed with nothing half-written under an output name and the files
// of earlier selections (and an older file the user agreed to replace) intact.
TEST_F(ScanPipelineTest, FaultsEndTheJobCleanly)
{
    enum Fault { DeviceError, Stop, StopInStage, DiskRule, FolderNotWritable };
    const struct {
        const char* name;
        Fault fault;
        bool firstWritten;  // the first selection's file is complete
        bool diskFull;
    } cases[] = {
        {"device error on the second selection", DeviceError, true, false},
        {"stop between selections", Stop, true, false},
        {"stop while the first selection is scanned", StopInStage, false, false},
        {"disk-space rule", DiskRule, false, true},
        {"output folder cannot be written", FolderNotWritable, false, false},
    };
    OpenScanner();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetImageState();
        ResetScanHooks();
        ResetJobFlags();
        m_monitor.m_bFinished = 0;
        m_monitor.m_bFailed = 0;
        m_monitor.m_bCancelled = 0;
        for (const std::string& name : otest::FilesIn(m_out))
            fs::remove(m_out + "/" + name);
        Control("scan_fail_after=-1\n");
        g_nStartNumber = 7;
        g_strSaveDir = wxString::FromUTF8((m_out + "/").c_str());
        // An older file under the second name: the user agreed to replace it.
        qtest::WriteFile(m_out + "/scan007_2.tif", "older file");
        Frame({kLeft, kRight}, 1);

        switch (c.fault) {
        case DeviceError:
            ScanHooks().selectionDone = [this](int) { Control("scan_fail_after=10\nscan_fail_code=0x92001\n"); };
            break;
        case Stop:
            ScanHooks().selectionDone = [this](int) { m_monitor.m_bCancelled = 1; };
            break;
        case StopInStage:
            // The stop button while the device delivers: the job ends at the next stage boundary.
            Record().before = [this](int32_t id, void*) {
                if (id == ID_Scan)
                    m_monitor.m_bCancelled = 1;
                return -1;
            };
            break;
        case DiskRule:
            ScanHooks().freeSpace = [](const wxString&) { return uint64_t(0); };
            break;
        case FolderNotWritable:
            qtest::WriteFile(m_dir / "plainfile", "x");
            g_strSaveDir = wxString::FromUTF8((m_dir / "plainfile/sub/").c_str());
            break;
        }
        RunJob();
        m_recorder.before = nullptr;
        Control("scan_fail_after=-1\n");

        EXPECT_EQ(m_monitor.m_bFailed.load(), 1);
        EXPECT_EQ(m_monitor.m_bCancelled.load(), 1);
        EXPECT_EQ(g_bDiskFull.load(), c.diskFull ? 1 : 0);
        EXPECT_EQ(g_nStartNumber, 7) << "a failed job does not advance the start number";
        const std::vector<std::string> files = otest::FilesIn(m_out);
        for (const std::string& name : files)
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        EXPECT_TRUE(qtest::ReadFile(m_out + "/scan007_2.tif") == "older file") << "the older file was replaced";
        const otest::TiffInfo first = otest::ReadTiff(m_out + "/scan007_1.tif");
        EXPECT_EQ(first.opened, c.firstWritten);
        if (c.firstWritten) {
            EXPECT_GT(first.width, 0u);
        }
        EXPECT_EQ(GetProgressText(), wxString());
        ScanCleanup();
        for (const std::string& name : otest::FilesIn(m_dir.path()))
            EXPECT_EQ(name.find(".raw"), std::string::npos) << name;
    }
}


// A disk that fills while the finished file is written (a file size limit that lets every working
// file through but not the TIFF with its header): the job fails, the older file the user agreed to
// replace stays whole and no partial file is left.
TEST_F(ScanPipelineTest, DiskFillingDuringTheWriteKeepsTheOlderFile)
{
    OpenScanner();
    const std::array<int, 4> wide = {12, 10, 148, 100};  // above 512 pixels both ways at 600 dpi
    int w = 0, h = 0;
    Reference(wide, w, h, 600);
    ASSERT_GE(std::min(w, h), 512);
    OrvikImage& frame = Frame({wide}, 1);
    frame.m_nScanDPI = frame.m_nOutputDPI = 600;
    g_nDPI = g_nOutputDPI = 600;
    qtest::WriteFile(m_out + "/scan007.tif", "older file");

    struct rlimit oldLimit {};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    struct rlimit lim = oldLimit;
    lim.rlim_cur = static_cast<rlim_t>(w) * h * 6 + 64;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lim);
    RunJob();
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(m_monitor.m_bFailed.load(), 1);
    EXPECT_NE(qtest::ReadFile(m_dir / "scan007_scan_info.txt").find("Save to 8 bit tif"), std::string::npos)
        << "the limit should stop the finished file, not a working file";
    EXPECT_TRUE(qtest::ReadFile(m_out + "/scan007.tif") == "older file");
    EXPECT_EQ(otest::FilesIn(m_out), std::vector<std::string>{"scan007.tif"});
    EXPECT_EQ(g_nStartNumber, 7);
}


// The window's flow on several model families: a prescan hands the preview and one selection per
// picture to the frame record, then the scan writes one file per selection. Each file must show what
// the preview shows at that selection (the same way up, similar tones), whatever the model does on
// the way: a rotating device, the tone models' extra stages, negative and black-and-white film.
TEST_F(ScanPipelineTest, PrescanThenScanAcrossModels)
{
    struct Case {
        const char* name;
        int model, film;
        bool automatic;  // AutoBalance, AutoColor and AutoContrast
        bool ir;
        int passes;      // device scans per selection
        bool multiple = false;  // auto exposure with multiple exposure (speed mode on)
    } cases[] = {
        {"77 positive, automatic corrections", 77, 0, true, false, 1},
        {"77 positive, auto and multiple exposure", 77, 0, true, false, 1, true},
        {"85 rotating device", 85, 0, false, false, 1},
        {"88 rotating, fixed device resolution", 88, 0, true, false, 1},
        {"89 rotating, position check", 89, 0, true, false, 1},
        {"90 tone model, negative", 90, 1, true, false, 1},
        {"92 tone model, black and white", 92, 2, false, false, 1},
        {"93 tone model, negative with infrared: two passes", 93, 1, true, true, 2},
    };
    g_nFilmTermWaitMs = 0;
    g_nRawOpenPauseMs = 0;
    ASSERT_TRUE(AllocateWorkBuffer(64 << 20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetImageState();
        ResetPipelineState();
        IPResetAnalysis();
        g_nFilmTermWaitMs = 0;
        m_scanner.reset();
        OpenScanner("model=" + std::to_string(c.model) + "\nfilm=" +
                    (c.film == 0 ? "positive" : c.film == 1 ? "negative" : "bw") + "\n");
        for (auto& e : otest::FilesIn(m_out))
            fs::remove(m_out + "/" + e);
        g_nFilmType = c.film;
        g_nPrescanDPI[c.film] = 150;
        g_bAutoBalance[c.film] = g_bAutoColor[c.film] = g_bAutoContrast[c.film] = c.automatic;
        g_bAutoExposure[c.film] = g_bMultipleExposure[c.film] = g_bROC[c.film] = g_bGEM[c.film] = 0;
        g_nScanMode = c.multiple ? 1 : 0;
        g_bAutoExposure[c.film] = g_bMultipleExposure[c.film] = c.multiple;
        g_bAutoCrop[c.film] = 0;
        g_bEnableDefaultDPI[c.film] = 0;
        g_bIR[c.film] = 0;
        g_nColorDepth = 0;
        m_monitor.m_bFinished = m_monitor.m_bFailed = m_monitor.m_bCancelled = 0;
        IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
        SelectModel(c.model, 0, 0);
        m_scanner->ApplyFilmBaseDefaults();
        ASSERT_TRUE(RunPrescanJob(&m_monitor)) << ::testing::PrintToString(m_monitor.Asked());
        EXPECT_EQ(g_bMultipleExposureUsed != 0, c.multiple);
        OrvikImage* frame = FindFrame(m_scanner->m_nFilmIndex);
        ASSERT_NE(frame, nullptr);
        ASSERT_FALSE(frame->m_lstSelections.empty());
        const OrvikSelection sel = frame->m_lstSelections.front()->CopyGeometry();
        const OrvikPicture preview = frame->m_imgCorrected.Copy();
        g_bIR[c.film] = c.ir;
        m_monitor.m_bFinished = 0;
        Record().Clear();
        RunJob();
        const std::vector<int32_t> ids = m_recorder.Ids();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ID_Scan),
                  static_cast<long>(c.passes * frame->m_lstSelections.size()));
        ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
        const std::vector<std::string> files = otest::FilesIn(m_out);
        ASSERT_EQ(files.size(), frame->m_lstSelections.size());
        const otest::TiffInfo t = otest::ReadTiff(m_out + "/" + files.front());
        ASSERT_TRUE(t.opened);
        EXPECT_EQ(t.bits, 8);
        EXPECT_EQ(t.samples, c.film == 2 ? 1 : 3);
        // The preview's picture at the selection, as 8-bit samples.
        std::vector<uint16_t> want;
        const int pw = sel.m_nRight - sel.m_nLeft, ph = sel.m_nBottom - sel.m_nTop;
        ASSERT_GT(pw, 10);
        ASSERT_GT(ph, 10);
        for (int y = sel.m_nTop; y < sel.m_nBottom; ++y)
            for (int x = sel.m_nLeft; x < sel.m_nRight; ++x)
                for (int k = 0; k < 3; ++k)
                    want.push_back(preview.GetData()[(static_cast<size_t>(y) * preview.GetWidth() + x) * 3 + k]);
        const std::vector<double> ref = LumaGrid(want, pw, ph, 3, 255.0);
        const std::vector<double> got = LumaGrid(t.pixels, t.width, t.height, t.samples, 255.0);
        // Same shape of picture (width over height) and the same content the same way up.
        EXPECT_NEAR(static_cast<double>(t.width) / t.height, static_cast<double>(pw) / ph, 0.1);
        double lo = 1, hi = 0;
        for (double v : got)
            lo = std::min(lo, v), hi = std::max(hi, v);
        EXPECT_GT(hi - lo, 0.1) << "blank picture";
        EXPECT_GT(Correlation(got, ref), 0.8);
        EXPECT_LT(MeanDiff(got, ref), 0.2);
        EXPECT_GT(MeanDiff(got, Mirror(ref)), MeanDiff(got, ref)) << "mirrored picture";
        ScanCleanup();
    }
    FreeWorkBuffer();
}


// A selection whose nearest prescan crop has no balance table takes crop 0's tables for every table
// of the selection; with the table there, the crop's own tables are used.
TEST_F(ScanPipelineTest, MissingBalanceTableFallsBackToCropZero)
{
    OpenScanner();
    int rw = 0, rh = 0;
    const std::vector<double> ref = Reference(kRight, rw, rh);
    std::vector<uint16_t> identity(65536), invert(65536);
    for (int i = 0; i < 65536; ++i) {
        identity[i] = static_cast<uint16_t>(i);
        invert[i] = static_cast<uint16_t>(65535 - i);
    }
    auto tab = [&](const char* name, const std::vector<uint16_t>& t) {
        ASSERT_TRUE(WriteTabFile((m_dir / name).c_str(), t.data(), t.data(), t.data()));
    };
    tab("autobalance_0_0.tab", identity);
    tab("autocolor_0_0.tab", identity);
    tab("autocolor_0_1.tab", invert);  // crop 1's colour table inverts the picture
    g_bAutoBalance[0] = g_bAutoColor[0] = 1;
    for (bool crop1HasBalance : {false, true}) {
        SCOPED_TRACE(crop1HasBalance ? "crop 1 has its balance table" : "crop 1 has no balance table");
        if (crop1HasBalance)
            tab("autobalance_0_1.tab", identity);
        ResetImageState();
        m_monitor.m_bFinished = 0;
        OrvikImage& frame = Frame({kRight}, 1);
        frame.m_bAutoBalance = frame.m_bAutoColor = 1;  // the prescan ran with the same corrections
        OrvikCropRecord right = frame.m_lstCrops.front();
        frame.m_lstCrops.front().right = 75;  // crop 0: the left half, crop 1: the right half
        right.left = 80;
        frame.m_lstCrops.push_back(right);
        RunJob();
        ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
        const std::vector<std::string> files = otest::FilesIn(m_out);
        ASSERT_FALSE(files.empty());
        const otest::TiffInfo t = otest::ReadTiff(m_out + "/" + files.back());
        ASSERT_TRUE(t.opened);
        const double corr = Correlation(LumaGrid(t.pixels, t.width, t.height, 3, 65535.0), ref);
        if (crop1HasBalance) {
            EXPECT_LT(corr, -0.8) << "crop 1's own (inverting) colour table should be used";
        } else {
            EXPECT_GT(corr, 0.8) << "crop 0's tables should be used";
        }
        for (const std::string& f : files)
            fs::remove(m_out + "/" + f);
    }
}

// The scan repeats the prescan analysis when the frame's analysis no longer matches the settings,
// and scans without a frame record from the default area when AutoCrop is on.
TEST_F(ScanPipelineTest, ReanalysisAndTheDefaultArea)
{
    g_nFilmTermWaitMs = 0;
    g_nRawOpenPauseMs = 0;
    OpenScanner();
    IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
    SelectModel(g_nModelCode, 0, 0);
    g_nPrescanDPI[0] = 150;
    g_bAutoContrast[0] = 1;
    ASSERT_TRUE(RunPrescanJob(&m_monitor));
    auto report = [&] {
        const std::string stem = "scan00" + std::to_string(g_nStartNumber - 1);
        return qtest::ReadFile(m_dir / (stem + "_scan_info.txt"));
    };
    // Same settings as the prescan: the frame's analysis is used.
    m_monitor.m_bFinished = 0;
    RunJob();
    ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
    EXPECT_EQ(report().find("Preview Total Time"), std::string::npos);
    // AutoBalance changed since the prescan: the analysis runs again first.
    g_bAutoBalance[0] = 1;
    m_monitor.m_bFinished = 0;
    RunJob();
    ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
    EXPECT_NE(report().find("Preview Total Time"), std::string::npos);

    // No frame record and AutoCrop on: one selection from the default area (fractions of the
    // re-analysed preview), one file without a selection suffix.
    ResetImageState();
    for (const std::string& f : otest::FilesIn(m_out))
        fs::remove(m_out + "/" + f);
    g_bAutoCrop[0] = 1;
    g_fAutoCropX[0] = 0.25f, g_fAutoCropY[0] = 0.25f, g_fAutoCropWidth[0] = 0.5f, g_fAutoCropHeight[0] = 0.5f;
    m_monitor.m_bFinished = 0;
    RunJob();
    ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
    EXPECT_NE(report().find("Preview Total Time"), std::string::npos);
    std::vector<std::string> files = otest::FilesIn(m_out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], "scan009.tif");
    otest::TiffInfo t = otest::ReadTiff(m_out + "/" + files[0]);
    // Half of the 1.6 x 1.1 inch area at 300 dpi.
    EXPECT_NEAR(static_cast<int>(t.width), 240, 4);
    EXPECT_NEAR(static_cast<int>(t.height), 165, 4);

    // The same half given from its far corner: a negative width and height reach back.
    fs::remove(m_out + "/" + files[0]);
    g_fAutoCropX[0] = 0.75f, g_fAutoCropY[0] = 0.75f, g_fAutoCropWidth[0] = -0.5f, g_fAutoCropHeight[0] = -0.5f;
    m_monitor.m_bFinished = 0;
    RunJob();
    ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
    files = otest::FilesIn(m_out);
    ASSERT_EQ(files.size(), 1u);
    t = otest::ReadTiff(m_out + "/" + files[0]);
    EXPECT_NEAR(static_cast<int>(t.width), 240, 4);
    EXPECT_NEAR(static_cast<int>(t.height), 165, 4);
}


// Engineer mode: a debug TIFF after the stages, named with the file stem and the process-wide
// counter, which also counts the images skipped while engineer mode was off; working files stay.
TEST_F(ScanPipelineTest, EngineerModeDebugImages)
{
    OpenScanner();
    Frame({kLeft}, 1);
    RunJob();  // engineer mode off: nothing written, the counter moves on
    ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
    for (const std::string& f : otest::FilesIn(m_dir.path()))
        EXPECT_EQ(f.rfind("scan_scan", 0), std::string::npos) << f;
    ScanCleanup();

    g_bEngineerMode = 1;
    m_monitor.m_bFinished = 0;
    RunJob();
    ScanCleanup();
    g_bEngineerMode = 0;
    ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
    std::string first;
    for (const std::string& f : otest::FilesIn(m_dir.path()))
        if (f.rfind("scan_scan008_", 0) == 0 && f.find("_scan_crop00_sdkRGB.tif") != std::string::npos)
            first = f;
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first.substr(13, 2), "00") << first;  // the first job's skipped images were counted
    const otest::TiffInfo t = otest::ReadTiff(m_dir / first);
    EXPECT_TRUE(t.opened);
    EXPECT_EQ(t.bits, 16);
    EXPECT_TRUE(qtest::FileExists(m_dir / "scan_crop00_ShowScale.raw")) << "engineer mode keeps the working files";
}


// The start number goes on from job to job and wraps at the digit count: Digits 1 and StartNumber
// 98 write 98 and leave 99, then write 99 and leave 1.
TEST_F(ScanPipelineTest, StartNumberAcrossJobs)
{
    OpenScanner();
    g_nDigits = 1;
    g_nStartNumber = 98;
    for (const char* expected : {"scan98.tif", "scan99.tif"}) {
        ResetImageState();
        m_monitor.m_bFinished = 0;
        Frame({kLeft}, 0);
        RunJob();
        ASSERT_EQ(m_monitor.m_bFailed.load(), 0);
        EXPECT_TRUE(qtest::FileExists(m_out + "/" + expected)) << expected;
    }
    EXPECT_EQ(g_nStartNumber, 1);
}

}  // namespace
