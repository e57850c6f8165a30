// The prescan end to end on the simulated scanner (instant mode, 150 dpi): the frames found match the
// picture window the simulator places, the tables are left per frame and crop, the preview is the
// frame's picture the right way up, and stops and device errors end the job without a hand-off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "device/model_table.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "pipeline/job_monitor.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/prescan.h"
#include "pipeline/raw_ops.h"
#include "pipeline/scan.h"
#include "settings/settings.h"
#include "tests/device/sim_fixture.h"
#include "tests/pipeline/recording_monitor.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDpi = 150;
// The simulator's scan area and the 36 x 24 mm picture window centred in it, in inches.
constexpr double kAreaW = 1.60, kAreaH = 1.10, kWinW = 36.0 / 25.4, kWinH = 24.0 / 25.4;

using TestMonitor = qtest::RecordingJobMonitor;

struct Outcome {
    bool failed = true;
    int width = 0, height = 0, bits = 0;
    std::vector<uint8_t> preview;  // preview_final.raw before the cleanup
    std::string report;
};

class PrescanSimTest : public devtest::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ResetPipelineState();
        ResetImageState();
        IPResetAnalysis();
        ResetJobFlags();
        g_nFilmTermWaitMs = 0;
        g_nRawOpenPauseMs = 0;
        ASSERT_TRUE(AllocateWorkBuffer(64 << 20));
        DeleteFilesIn(g_strWorkDir);  // a table case starts again in the same folder
        m_monitor = std::make_unique<TestMonitor>();
        m_recorder.before = nullptr;
        m_recorder.Clear();
        for (int t = 0; t < kFilmTypeCount; ++t) {
            g_nPrescanDPI[t] = kDpi;
            g_bAutoExposure[t] = g_bMultipleExposure[t] = g_bAutoBalance[t] = g_bAutoColor[t] = 0;
            g_bROC[t] = g_bGEM[t] = g_bAutoCrop[t] = 0;
            g_bAutoContrast[t] = 1;
        }
        g_nScanMode = 0;
        // A 3:2 picture: bright top-left quarter, mid grey elsewhere, so orientation shows.
        std::string ppm = "P6\n120 80\n255\n";
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x) {
                const char v = static_cast<char>(x < 60 && y < 40 ? 235 : 90 + (x + y) % 7);
                ppm += std::string(3, v);
            }
        qtest::WriteFile(m_dir / "scene.ppm", ppm);
    }
    void TearDown() override
    {
        g_pScanner = nullptr;
        FreeWorkBuffer();
        SimTest::TearDown();
    }

    // Opens the simulator as model `model` with `extra` configuration and selects the model.
    OrvikScanner& OpenModel(int model, const std::string& extra = std::string())
    {
        OrvikScanner& s = Open("model=" + std::to_string(model) + "\nscene=scene.ppm\nseed=3\ndust=0\n" + extra);
        g_pScanner = &s;
        g_nModelCode = model;
        IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
        SelectModel(model, 0, 0);
        s.ApplyFilmBaseDefaults();
        return s;
    }

    // Prepares and runs the prescan thread as the dialog does; reads the results before the cleanup.
    Outcome Run()
    {
        Outcome out;
        PreparePrescan(m_monitor.get());
        (new OrvikPrescan(m_monitor.get(), 0))->Start();
        EXPECT_TRUE(WaitFor([&] { return m_monitor->m_bFinished && !PrescanThreadsRunning(); }, 60000));
        out.failed = m_monitor->m_bFailed != 0;
        out.width = g_pScanner->m_nWidth;
        out.height = g_pScanner->m_nHeight;
        out.bits = g_pScanner->m_nBits;
        const std::string final = m_dir / "preview_final.raw";
        if (qtest::FileExists(final))
            out.preview = qtest::ReadBytes(final);
        if (qtest::FileExists(m_dir / "preview_info.txt"))
            out.report = qtest::ReadFile(m_dir / "preview_info.txt");
        return out;
    }

    // Mean 8-bit brightness of the rectangle's part [fx0, fx1) x [fy0, fy1) (fractions).
    static double Mean(const Outcome& o, const OrvikCropRecord& c, double fx0, double fx1, double fy0, double fy1)
    {
        const int w = c.right - c.left + 1, h = c.bottom - c.top + 1, sample = o.bits / 8;
        double sum = 0;
        int n = 0;
        for (int y = c.top + static_cast<int>(h * fy0); y < c.top + static_cast<int>(h * fy1); ++y)
            for (int x = c.left + static_cast<int>(w * fx0); x < c.left + static_cast<int>(w * fx1); ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const size_t at = ((static_cast<size_t>(y) * o.width + x) * 3 + ch) * sample;
                    sum += sample == 2 ? o.preview[at + 1] : o.preview[at];
                    ++n;
                }
        return n ? sum / n : 0;
    }

    // A frame was found where the simulator put its picture window (frame detection reports the
    // 5 % to 95 % rectangle around a detected frame, within 4 pixels of the window at this size; a
    // failed detection would give the top-left 40 %), and the preview shows the picture upright.
    void ExpectWindowUpright(const Outcome& o)
    {
        ASSERT_FALSE(o.failed);
        ASSERT_EQ(g_lstCurrentCrops.size(), 1u);
        const OrvikCropRecord& c = g_lstCurrentCrops[0];
        const double left = (kAreaW - kWinW) / 2 * kDpi, top = (kAreaH - kWinH) / 2 * kDpi;
        EXPECT_NEAR(c.left, left, 4);
        EXPECT_NEAR(c.top, top, 4);
        EXPECT_NEAR(c.right, left + kWinW * kDpi - 1, 4);
        EXPECT_NEAR(c.bottom, top + kWinH * kDpi - 1, 4);
        EXPECT_EQ(o.width, std::lround(kAreaW * kDpi));
        EXPECT_EQ(o.height, std::lround(kAreaH * kDpi));
        ASSERT_EQ(o.preview.size(), static_cast<size_t>(o.width) * o.height * 3 * (o.bits / 8));
        const double bright = Mean(o, c, 0.1, 0.4, 0.1, 0.4), dark = Mean(o, c, 0.6, 0.9, 0.6, 0.9);
        EXPECT_GT(bright, dark + 25) << "bright quarter " << bright << ", rest " << dark;
        EXPECT_GT(Mean(o, c, 0.6, 0.9, 0.1, 0.4), 0.0);  // not blank
    }

    bool WorkFile(const std::string& name) { return qtest::FileExists(m_dir / name); }
    int RawFilesLeft()
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(m_dir.path()))
            n += e.path().extension() == ".raw";
        return n;
    }

    std::unique_ptr<TestMonitor> m_monitor;
};

// Film types and models: the frame, the tables of each frame and crop, the picture upright.
TEST_F(PrescanSimTest, FilmTypesAndModelsFindTheWindowAndLeaveTheirTables)
{
    struct Case {
        const char* name;
        int model;
        int filmType;
        const char* film;
        bool balance, colour;
        std::vector<std::string> tables;  // prefixes of the .tab files of frame 0, crop 0
        int scanMode = 0;
    };
    const Case cases[] = {
        {"positive", 77, 0, "positive", false, false, {"gammacurve"}},
        {"negative with balance", 77, 1, "negative", true, false, {"autobalance", "gammacurve"}},
        {"black and white with colour", 77, 2, "bw", false, true, {"autobalance", "autocolor", "gammacurve"}},
        {"infrared model, positive", 60, 0, "positive", false, false, {"gammacurve"}},
        {"rotating model", 47, 0, "positive", true, true, {"autobalance", "autocolor"}},
        {"tone model, negative", 90, 1, "negative", false, true, {"autobalance", "gammacurve", "autocolor", "midtonecurve"}},
        {"model 81 in speed mode: infrared scanned, frames found on the colour image", 81, 0, "positive", false, false,
         {"gammacurve"}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        OpenModel(k.model, std::string("film=") + k.film + "\n");
        g_nFilmType = k.filmType;
        g_bAutoBalance[k.filmType] = k.balance;
        g_bAutoColor[k.filmType] = k.colour;
        g_nScanMode = k.scanMode;
        const Outcome o = Run();
        ExpectWindowUpright(o);
        for (const std::string& t : k.tables)
            EXPECT_TRUE(WorkFile(t + "_0_0.tab")) << t;
        std::vector<std::string> tabs;
        for (const auto& e : fs::directory_iterator(m_dir.path()))
            if (e.path().extension() == ".tab")
                tabs.push_back(e.path().filename().string());
        EXPECT_EQ(tabs.size(), k.tables.size());
        EXPECT_NE(o.report.find("Final Crop 0: "), std::string::npos);
        EXPECT_TRUE(m_monitor->Texts().empty());
    }
}

TEST_F(PrescanSimTest, InfraredModelsScanTheInfraredPlaneAndRotatingModelsTurnIt)
{
    OrvikScanner& s = OpenModel(47, "film=positive\n");
    devtest::Recorder& rec = Record();
    g_nFilmType = 0;
    const Outcome o = Run();
    ExpectWindowUpright(o);
    ScanParam p{};
    const auto last = rec.Last(ID_Scan);
    ASSERT_EQ(last.size(), sizeof p);
    std::memcpy(&p, last.data(), sizeof p);
    EXPECT_EQ(p.nFormat, 8);  // colour and infrared, 8 bits
    EXPECT_EQ(p.nResolution, kDpi);
    EXPECT_EQ(p.byPrescan, 1);
    EXPECT_EQ(p.byPipeline944, 1);
    // The device delivered the picture lying on its side (taller than wide); the files are upright.
    EXPECT_GT(o.width, o.height);
    EXPECT_EQ(s.m_nWidth, o.width);
    EXPECT_TRUE(WorkFile("preview_sdkIR.raw"));
    EXPECT_EQ(qtest::ReadBytes(m_dir / "preview_sdkIR.raw").size(), static_cast<size_t>(o.width) * o.height);
}

TEST_F(PrescanSimTest, AutoExposureRescansEachFrameAndHandsItsExposureOn)
{
    OpenModel(77, "film=positive\n");
    devtest::Recorder& rec = Record();
    g_nFilmType = 0;
    g_nScanMode = 1;
    g_bAutoExposure[0] = 1;
    g_bMultipleExposure[0] = 1;
    const Outcome o = Run();
    ExpectWindowUpright(o);
    int scans = 0;
    for (int32_t id : rec.Ids())
        scans += id == ID_Scan;
    EXPECT_EQ(scans, 2);  // the prescan and one rescan for the one frame
    EXPECT_EQ(o.bits, 16);  // multiple exposure scans 16-bit samples
    EXPECT_TRUE(g_bMultipleExposureUsed);
    const OrvikCropRecord& c = g_lstCurrentCrops[0];
    EXPECT_NE(o.report.find("AutoExposure crop_0: " + std::to_string(c.exposure[0]) + " " +
                            std::to_string(c.exposure[1]) + " " + std::to_string(c.exposure[2])),
              std::string::npos);
    EXPECT_NE(c.highSet[0], 100);
    EXPECT_EQ(c.deviceByte, 1);  // the device block of the rescan
    // The report's lines end with CR LF; the settings are listed per film type.
    for (const char* line : {"AutoExposure Width: 240\r\n", "AutoExposure ColorBit: 16\r\n", "Film Type : POSITIVE\r\n",
                             "Scan Settings : \r\n", "Auto Exposure : 1  0  0\r\n", "Multiple Exposure : 1  0  0\r\n",
                             "Model Code : 77\r\n", "SW version : 10075\r\n"})
        EXPECT_NE(o.report.find(line), std::string::npos) << line;
}

TEST_F(PrescanSimTest, Model88ResamplesTheDevicesFixedResolution)
{
    OpenModel(88, "film=positive\n");
    // Model 88's device (and the simulator) scans at 1800 dpi whatever it is asked.
    g_nFilmType = 0;
    const Outcome o = Run();
    ExpectWindowUpright(o);
}

// The holder the device reports reaches the library: the holder setting (ClearBound whitens outside
// the frame only on holders other than the first), the one holder format mapping and the 120 frame
// code from FilmIndex, at start-up, in the prescan's preparation and still after the scan's.
TEST_F(PrescanSimTest, HolderKindAndFrameCodeReachTheLibrary)
{
    struct Case {
        const char* holder;
        int kind, format;
    };
    for (const Case& k : {Case{"slide", 0, 0}, Case{"strip", 2, 1}, Case{"medium", 3, 2}}) {
        SCOPED_TRACE(k.holder);
        TearDown();
        SetUp();
        OrvikScanner& s = OpenModel(60, std::string("film=negative\nholder=") + k.holder + "\n");
        ASSERT_TRUE(WaitFor([&] { return s.m_nHolderKind.load() == k.kind && s.m_bHolderInserted.load(); }));
        g_nFilmType = 1;
        g_nFilmIndex = 4;
        const CIP_ImageProcess& ip = IPAnalysis();
        const auto expect = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(ip.m_iHolderSetting, k.kind);
            EXPECT_EQ(ip.m_iHolderFormat, k.format);
            if (k.format != 0)
                EXPECT_EQ(ip.m_iMediumFrame, 4);
        };
        SelectModel(60, s.m_nHolderKind, g_nFilmIndex);  // as the main window does once the device is ready
        expect("start-up");
        PreparePrescan(m_monitor.get());
        expect("prescan");
        ScanPrepare(m_monitor.get());
        expect("scan");
        ScanPrepare(m_monitor.get());
        PreparePrescan(m_monitor.get());
        expect("the next prescan");
    }
}

// On a negative strip the film base beside the frame is whitened in the preview; on a positive
// strip (dense film base, shown dark) nothing is cleared.
TEST_F(PrescanSimTest, ClearBoundWhitensBesideTheFrameOnNegativeStrips)
{
    struct Case {
        const char* film;
        int filmType;
        bool white;
    };
    for (const Case& k : {Case{"negative", 1, true}, Case{"bw", 2, true}, Case{"positive", 0, false}}) {
        SCOPED_TRACE(k.film);
        TearDown();
        SetUp();
        OrvikScanner& s = OpenModel(60, std::string("holder=strip\nfilm=") + k.film + "\n");
        ASSERT_TRUE(WaitFor([&] { return s.m_nHolderKind.load() == 2 && s.m_bHolderInserted.load(); }));
        g_nFilmType = k.filmType;
        g_nFilmIndex = 0;
        SelectModel(60, s.m_nHolderKind, g_nFilmIndex);
        const Outcome o = Run();
        ASSERT_FALSE(o.failed);
        ASSERT_FALSE(g_lstCurrentCrops.empty());
        const int sample = o.bits / 8;
        int white = 0, n = 0;
        for (int y = 0; y < o.height; ++y)
            for (int ch = 0; ch < 3; ++ch) {
                const size_t at = (static_cast<size_t>(y) * o.width * 3 + ch) * sample;  // column 0
                white += o.preview[at + sample - 1] == 255;
                ++n;
            }
        if (k.white)
            EXPECT_EQ(white, n);
        else
            EXPECT_LT(white, n / 2);
    }
}

// Model 89 checks where the frame sits: a slide in place is scanned once; on a negative strip the
// clear film base below the frame fails the check, the film is moved forward and back and scanned
// again, and the second scan is not checked.
TEST_F(PrescanSimTest, Model89ScansAgainOnceWhenTheFrameSitsWrong)
{
    struct Case {
        const char* config;
        int filmType;
        size_t moves;
        int scans;
    };
    for (const Case& k : {Case{"film=positive\n", 0, 0, 1}, Case{"film=negative\nholder=strip\n", 1, 2, 2}}) {
        SCOPED_TRACE(k.config);
        TearDown();
        SetUp();
        OpenModel(89, k.config);
        devtest::Recorder& rec = Record();
        g_nFilmType = k.filmType;
        g_bDMin = 0;
        OrvikScanner::SetDefaultFilmBase(1, 1, 1);  // no film-base measurement: only prescans count
        const Outcome o = Run();
        ASSERT_FALSE(o.failed);
        size_t moves = 0;
        int scans = 0;
        for (int32_t id : rec.Ids()) {
            moves += id == ID_FilmMove;
            scans += id == ID_Scan;
        }
        EXPECT_EQ(moves, k.moves);
        EXPECT_EQ(scans, k.scans);
        EXPECT_EQ(g_lstCurrentCrops.size(), 1u);
    }
}

TEST_F(PrescanSimTest, HandOffGivesTheFrameItsPreviewAndSelections)
{
    OrvikScanner& s = OpenModel(77, "film=positive\n");
    g_nFilmType = 0;
    ASSERT_TRUE(RunPrescanJob(m_monitor.get(), nullptr, 5));
    OrvikImage* frame = FindFrame(s.m_nFilmIndex);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->m_lstCrops.size(), 1u);
    ASSERT_EQ(frame->m_lstSelections.size(), 1u);
    EXPECT_EQ(frame->m_lstSelections[0]->m_nLeft, g_lstCurrentCrops[0].left);
    EXPECT_EQ(frame->m_imgCorrected.GetWidth(), s.m_nWidth);
    EXPECT_EQ(RawFilesLeft(), 0);
    EXPECT_TRUE(WorkFile("gammacurve_0_0.tab"));  // not a raw file: kept for the scan
    // A second prescan of the same frame replaces the frame's crops rather than adding to them.
    ASSERT_TRUE(RunPrescanJob(m_monitor.get(), nullptr, 5));
    EXPECT_EQ(FindFrame(s.m_nFilmIndex)->m_lstCrops.size(), 1u);
    EXPECT_EQ(g_lstFrames.size(), 1u);
}

// Which stages run follows the settings: positive film without balance, colour and restoration runs
// the gamma curve, both film-term stages and the contrast; a negative with colour restoration runs
// none of them and ends inverted.
TEST_F(PrescanSimTest, StagesFollowTheSettings)
{
    struct Case {
        const char* name;
        int filmType;
        const char* film;
        bool roc;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {"positive", 0, "positive", false, {"gammacurve", "gamma", "gamma2", "autocontrast"},
         {"autobalance", "autocolor", "invertcolor"}},
        {"negative with restoration", 1, "negative", true, {"resize", "resize2", "invertcolor"},
         {"autobalance", "autocolor", "gammacurve", "gamma", "gamma2", "autocontrast"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        OpenModel(77, std::string("film=") + k.film + "\n");
        g_nFilmType = k.filmType;
        g_bROC[k.filmType] = k.roc;
        const Outcome o = Run();
        ASSERT_FALSE(o.failed);
        for (const std::string& n : k.present)
            EXPECT_TRUE(WorkFile("preview_crop0_" + n + ".raw")) << n;
        for (const std::string& n : k.absent)
            EXPECT_FALSE(WorkFile("preview_crop0_" + n + ".raw")) << n;
        if (k.roc) {
            // The final preview is the enlarged-and-reduced prescan, inverted.
            const auto reduced = qtest::ReadBytes(m_dir / "preview_crop0_resize2.raw");
            ASSERT_EQ(reduced.size(), o.preview.size());
            for (size_t i = 0; i < reduced.size(); i += 997)
                ASSERT_EQ(o.preview[i], 255 - reduced[i]) << i;
        }
    }
}

TEST_F(PrescanSimTest, MissingFilmTermsAreShownAndEndThePrescan)
{
    OpenModel(77, "film=positive\n");
    qtest::TempDir empty;
    IPAnalysis().SetDataDir(empty.path() + "/");
    g_nFilmType = 0;
    const Outcome o = Run();
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(m_monitor->Texts(), (std::vector<std::string>{"No find any Film TermFile Path !", "No any film term!",
                                                           "8. FilmTermGamma : No any film term list!"}));
    const std::string log = qtest::ReadFile(m_dir / "SaveLog.txt");
    EXPECT_NE(log.find("*.ft path : " + empty.path() + "/KV"), std::string::npos);
    EXPECT_NE(log.find("******8. FilmTermGamma : No any film term list!"), std::string::npos);
    EXPECT_FALSE(WorkFile("preview_final.raw"));
}

TEST_F(PrescanSimTest, ReanalysisOptionsReportToTheScanAndWriteNoPreview)
{
    OrvikScanner& s = OpenModel(77, "film=positive\n");
    g_nFilmType = 0;
    g_bAutoBalance[0] = 1;
    PreparePrescan(m_monitor.get());
    FILE* report = std::fopen((m_dir / "scan_info.txt").c_str(), "w+b");
    ASSERT_NE(report, nullptr);
    OrvikPrescanRun run;
    EXPECT_EQ(RunPrescanSteps(s, m_monitor.get(), OrvikPrescanOptions::Reanalysis(report), run), PrescanResult::Done);
    std::fclose(report);
    const std::string text = qtest::ReadFile(m_dir / "scan_info.txt");
    for (const char* line : {"Preview Scan Time: ", "Preview Crop0 AutoRGBBalance Time: ", "Preview Final AutoCrop Time: ",
                             "Preview ClearBound Time: ", "Final Crop 0: "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    const size_t at = text.find("Free Memory : ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = text.substr(at, text.find("\r\n", at) - at);
    EXPECT_EQ(line.find_first_not_of("0123456789", 14), std::string::npos) << line;  // no " M"
    EXPECT_TRUE(WorkFile("preview_crop0_rgbbalance.raw"));
    EXPECT_FALSE(WorkFile("preview_crop0_autobalance.raw"));
    EXPECT_FALSE(WorkFile("preview_final.raw"));
    EXPECT_FALSE(WorkFile("preview_info.txt"));
    EXPECT_EQ(g_lstCurrentCrops.size(), 1u);
    EXPECT_EQ(run.finalFile, "preview_crop0_resize2.raw");
}

TEST_F(PrescanSimTest, EngineerModeWritesDebugImagesAndKeepsTheWorkingFiles)
{
    OpenModel(77, "film=positive\n");
    g_nFilmType = 0;
    g_bEngineerMode = 1;
    ASSERT_TRUE(RunPrescanJob(m_monitor.get(), nullptr, 5));
    EXPECT_TRUE(WorkFile("preview_00_00_preview_sdkRGB.tif"));
    EXPECT_TRUE(WorkFile("preview_final.raw"));
    EXPECT_GT(RawFilesLeft(), 5);
}

// A stop during the device scan, a stop between stages and a device error all end the job failed
// and finished, with no hand-off and the working raw files deleted.
TEST_F(PrescanSimTest, StopsAndDeviceErrorsEndWithoutHandOff)
{
    struct Case {
        const char* name;
        int mode;  // 0 stop during the scan, 1 stop after the scan, 2 device error
    };
    for (const Case& k : {Case{"stop during the scan", 0}, Case{"stop between stages", 1}, Case{"device error", 2}}) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        OrvikScanner& s = OpenModel(77, "film=positive\n");
        g_nFilmType = 0;
        devtest::Recorder& rec = Record();
        if (k.mode == 2)
            Control("scan_error=0x92001\n");
        TestMonitor* monitor = m_monitor.get();
        rec.before = [&, monitor](int32_t id, void* record) {
            if (id != ID_Scan || k.mode == 2)
                return -1;
            monitor->m_bCancelled = 1;  // what the stop button does
            if (k.mode == 0) {
                s.m_bCancel = 1;
                return -1;
            }
            return static_cast<int>(rec.real(id, record));
        };
        EXPECT_FALSE(RunPrescanJob(m_monitor.get(), nullptr, 5));
        EXPECT_TRUE(m_monitor->m_bFinished);
        EXPECT_TRUE(m_monitor->m_bFailed);
        EXPECT_TRUE(g_lstFrames.empty());
        EXPECT_EQ(RawFilesLeft(), 0);
        EXPECT_EQ(g_nProgress.load(), 100);
        if (k.mode == 2) {
            const auto messages = m_sink.Messages();
            EXPECT_FALSE(messages.empty());
        }
    }
}

}  // namespace
