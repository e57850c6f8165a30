// A long run in one process: a strip of four frames prescanned and scanned three times over, with
// the status thread polling and the holder moved between frames. From the second round to the third
// nothing may grow but the outputs and the per-job reports: threads, open files, memory, the
// working folder's files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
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
#include "tests/pipeline/output_test_util.h"
#include "tests/pipeline/recording_monitor.h"

// The sanitizers' allocators keep freed memory in quarantine: resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORIN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORIN_TEST_ASAN 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

using SilentMonitor = qtest::RecordingJobMonitor;

size_t CountEntries(const char* folder)
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
        ++n;
    return n;
}

long ResidentKiB()
{
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Usage {
    size_t threads = 0, files = 0;
    long residentKiB = 0;
    std::set<std::string> workFiles;  // without the per-job reports and the logs
    uintmax_t workBytes = 0;          // without the text reports
};

class LoadStrip : public devtest::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ResetScanState();
        ResetScanHooks();
        ResetPipelineState();
        ResetImageState();
        ResetJobFlags();
        IPResetAnalysis();
        g_nFilmTermWaitMs = 0;
        g_nRawOpenPauseMs = 0;
        ASSERT_TRUE(AllocateWorkBuffer(64 << 20));
        m_out = m_dir / "out";
        fs::create_directories(m_out);
    }
    void TearDown() override
    {
        ResetImageState();
        g_pScanner = nullptr;
        ResetScanState();
        FreeWorkBuffer();
        SimTest::TearDown();
    }

    // Threads and open files once the program is quiet: a worker thread that has finished its job
    // may still be ending (and a file closing) when a round is over, more so on a busy machine. So
    // the counts are read when they are back at `quiet` (what the program had before the first job),
    // or, when they never get there (something really stays behind), after 10 s.
    static size_t QuietCount(const char* folder, size_t quiet)
    {
        size_t n = CountEntries(folder);
        for (int waited = 0; n > quiet && waited < 10000; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            n = CountEntries(folder);
        }
        return n;
    }

    Usage Measure(const Usage& quiet)
    {
        Usage u;
        u.threads = QuietCount("/proc/self/task", quiet.threads);
        u.files = QuietCount("/proc/self/fd", quiet.files);
        u.residentKiB = ResidentKiB();
        for (const auto& e : fs::directory_iterator(m_dir.path())) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || name.find("scan_info.txt") != std::string::npos ||
                e.path().extension() == ".log" || name == "SaveLog.txt")
                continue;
            u.workFiles.insert(name);
            if (e.path().extension() != ".txt")  // reports: their timings change from run to run
                u.workBytes += e.file_size();
        }
        return u;
    }

    std::string m_out;
};

TEST_F(LoadStrip, RoundsOfPrescanAndScanDoNotGrow)
{
    constexpr int kFrames = 4, kRounds = 3;
    OrvikScanner& s = Open("holder=strip\nframes=4\nfilm=negative\nscene=landscape\nseed=9\ndust=20\n");
    g_pScanner = &s;
    IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
    SelectModel(77, 0, 0);
    s.ApplyFilmBaseDefaults();
    g_nFilmType = 1;
    g_nScanMode = 1;
    g_nPrescanDPI[1] = 100;
    g_bAutoExposure[1] = 1;
    g_bAutoBalance[1] = g_bAutoColor[1] = g_bAutoContrast[1] = 1;
    g_bMultipleExposure[1] = g_bROC[1] = g_bGEM[1] = g_bAutoCrop[1] = 0;
    g_bIR[1] = g_bDNR[1] = 0;
    g_bEnableDefaultDPI[1] = 0;
    g_strImageName = "strip";
    g_bTrailingIndex = 1;
    g_nDigits = 2;
    g_nStartNumber = 1;
    g_nFileType = 1;
    g_nDPI = g_nOutputDPI = 150;
    g_strSaveDir = wxString::FromUTF8((m_out + "/").c_str());

    Usage quiet;
    quiet.threads = CountEntries("/proc/self/task");
    quiet.files = CountEntries("/proc/self/fd");
    std::vector<Usage> after;
    int jobs = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(s.SetFilmIndex(0));
        ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex.load() == 0; }));
        for (int frame = 0; frame < kFrames; ++frame) {
            SCOPED_TRACE("round " + std::to_string(round) + ", frame " + std::to_string(frame));
            if (frame > 0) {
                ASSERT_TRUE(s.FilmNext());
                ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex.load() == frame; }));
            }
            SilentMonitor prescan;
            ASSERT_TRUE(RunPrescanJob(&prescan, nullptr, 5)) << ::testing::PrintToString(prescan.Texts());
            ASSERT_NE(FindFrame(frame), nullptr);
            SilentMonitor scan;
            ScanPrepare(&scan);
            (new OrvikScan(&scan))->Start();
            ASSERT_TRUE(WaitFor([&] { return scan.m_bFinished.load() != 0 && ScanThreadsRunning() == 0; }, 60000));
            ScanCleanup();
            ASSERT_EQ(scan.m_bFailed.load(), 0) << ::testing::PrintToString(scan.Texts());
            ++jobs;
        }
        EXPECT_EQ(otest::FilesIn(m_out).size(), static_cast<size_t>(jobs)) << "one file per frame and round";
        after.push_back(Measure(quiet));
    }
    EXPECT_TRUE(s.m_bReady.load() != 0);
    for (const std::string& name : after.back().workFiles)
        EXPECT_NE(fs::path(name).extension(), ".raw") << name;
    const Usage& second = after[1];
    const Usage& third = after[2];
    EXPECT_EQ(third.threads, second.threads) << "threads left behind";
    EXPECT_EQ(third.files, second.files) << "open files left behind";
    EXPECT_EQ(third.workFiles, second.workFiles) << "the working folder keeps new files";
    EXPECT_EQ(third.workBytes, second.workBytes);
#ifndef QUORIN_TEST_ASAN
    // A round allocates and frees far more than this (working buffers, images, tables).
    EXPECT_LT(third.residentKiB - second.residentKiB, 8 * 1024) << "memory grows by round";
#endif
    // The last round's files are whole.
    for (const std::string& name : otest::FilesIn(m_out)) {
        const otest::TiffInfo t = otest::ReadTiff(m_out + "/" + name);
        EXPECT_TRUE(t.opened) << name;
    }
}

// Every prescan and scan preparation loads the model's film terms; the list must hold one copy of
// each, not one more set per job (megabytes each time).
TEST_F(LoadStrip, PreparationKeepsOneCopyOfTheFilmTerms)
{
    OrvikScanner& s = Open();
    g_pScanner = &s;
    IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
    SelectModel(77, 0, 0);
    SilentMonitor monitor;
    PreparePrescan(&monitor);
    const size_t once = IPAnalysis().m_vStandardFilmTerms.size();
    ASSERT_GT(once, 0u);
    PreparePrescan(&monitor);
    ScanPrepare(&monitor);
    EXPECT_EQ(IPAnalysis().m_vStandardFilmTerms.size(), once);
}

}  // namespace
