// The fault matrix through the simulated scanner (instant mode, 150 dpi): every device error the
// program interprets, and one it only logs, injected before the data, part-way through the data and
// between the device scans of a prescan and of a scan; the holder taken out while the device
// delivers; bursts of busy answers; a stop before and after every device call of a job; a disk that
// fills after the first finished file. Each fault must end the job failed and finished within a
// bounded wait, with the device's own message, the working folder cleaned, no half file under an
// output name, the start number, the settings file and every earlier output intact, and the next
// job must work again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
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
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "tests/device/sim_fixture.h"
#include "tests/pipeline/output_test_util.h"
#include "tests/pipeline/recording_monitor.h"

namespace fs = std::filesystem;

namespace {

using QuietMonitor = qtest::RecordingJobMonitor;

enum class Job { Prescan, Scan };
const char* Name(Job j) { return j == Job::Prescan ? "prescan" : "scan"; }

// Device commands of the status thread (not the job's own).
bool StatusCommand(int32_t id) { return id == ID_GetStatus || id == ID_GetFilmIndex || id == ID_GetErrorCode; }

const std::string kNoHolder = "No film holder is inserted.";
const std::string kStuck = "The film is stuck. Please take it out carefully.";
const std::string kCover = "The tray cover is open. Please close it.";
const std::string kBusy = "The scanner is in use by another program. Close that program and try again.";

class FaultMatrix : public devtest::SimTest {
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
        // The device's messages in English.
        LoadAllLanguageTables();
        for (int i = 0; i < 20 && !LanguageName(i).empty(); ++i)
            if (LanguageName(i) == "English")
                ApplyLanguageChoice(i);
        m_out = m_dir / "out";
        fs::create_directories(m_out);

        Open("scene=landscape\nseed=5\ndust=10\n");
        g_pScanner = m_scanner.get();
        IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
        SelectModel(77, 0, 0);
        m_scanner->ApplyFilmBaseDefaults();
        g_nFilmType = 0;
        g_nScanMode = 1;
        g_nPrescanDPI[0] = kDpi;
        g_bAutoExposure[0] = 1;  // the prescan scans twice: the whole area, then the frame again
        g_bMultipleExposure[0] = g_bAutoBalance[0] = g_bAutoColor[0] = g_bROC[0] = g_bGEM[0] = 0;
        g_bAutoContrast[0] = 1;
        g_bAutoCrop[0] = 0;
        g_bIR[0] = g_bDNR[0] = 0;
        g_bEnableDefaultDPI[0] = 0;
        g_strImageName = "roll";
        g_bTrailingIndex = 1;
        g_nDigits = 2;
        g_nStartNumber = 3;
        g_nFileType = 1;
        g_nDPI = g_nOutputDPI = kDpi;
        g_strSaveDir = wxString::FromUTF8((m_out + "/").c_str());
        ASSERT_TRUE(SaveModelSettings());
        m_settingsFile = ModelSettingsPath(77).ToStdString();
        m_settings = qtest::ReadFile(m_settingsFile);
        // A finished file of an earlier job, and an older file under the second name of this one
        // (the user agreed to replace it).
        qtest::WriteFile(m_out + "/earlier.tif", "earlier output");
        qtest::WriteFile(m_out + "/roll003_2.tif", "older file");
        Record();
    }
    void TearDown() override
    {
        m_recorder.before = nullptr;
        ResetScanHooks();
        ResetImageState();
        g_pScanner = nullptr;
        ResetScanState();
        FreeWorkBuffer();
        ClearLangTables();
        SimTest::TearDown();
    }

    // A frame record for frame 0 with two selections (preview pixels at 100 dpi).
    void Frame()
    {
        ResetImageState();
        auto frame = std::make_unique<OrvikImage>(160, 110, 100);
        frame->m_nFrameNumber = 0;
        frame->m_nScanDPI = frame->m_nOutputDPI = kDpi;
        frame->m_nColorDepth = 1;
        frame->m_bAutoExposure = 1;  // as the prescan left it: no re-analysis
        frame->m_lstSelections.clear();
        for (const auto& r : {std::array<int, 4>{20, 15, 75, 95}, std::array<int, 4>{85, 15, 140, 95}}) {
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
    }

    // Runs one job as its dialog does, with every wait bounded; the job's cleanup follows.
    // Returns false when the job did not end in time.
    bool Run(Job job)
    {
        m_monitor = std::make_unique<QuietMonitor>();
        if (job == Job::Prescan) {
            // Focus and alignment are done once per program run: every run here does them, so
            // every prescan makes the same device calls.
            g_abFocusDone[0] = g_abFocusDone[1] = g_bAlignmentDone = g_bDminDone = 0;
            PreparePrescan(m_monitor.get());
            (new OrvikPrescan(m_monitor.get(), 0))->Start();
            if (!WaitFor([&] { return m_monitor->m_bFinished && !PrescanThreadsRunning(); }, 30000))
                return false;
            PrescanCleanup();
        } else {
            Frame();
            ScanPrepare(m_monitor.get());
            (new OrvikScan(m_monitor.get()))->Start();
            if (!WaitFor([&] { return m_monitor->m_bFinished && ScanThreadsRunning() == 0; }, 30000))
                return false;
            ScanCleanup();
        }
        return true;
    }

    void ClearFaults() { Control("scan_error=0\nscan_fail_after=-1\nbusy=0\nholder=inserted\n"); }

    // What every failed job must leave. `firstFile`: the first selection's file was finished
    // before the fault.
    void ExpectCleanFailure(Job job, bool firstFile)
    {
        EXPECT_EQ(m_monitor->m_bFinished.load(), 1);
        EXPECT_EQ(m_monitor->m_bFailed.load(), 1);
        EXPECT_EQ(GetProgressText(), wxString());
        for (const auto& e : fs::directory_iterator(m_dir.path()))
            EXPECT_NE(e.path().extension(), ".raw") << e.path();
        EXPECT_EQ(qtest::ReadFile(m_settingsFile), m_settings) << "the settings file changed";
        EXPECT_EQ(qtest::ReadFile(m_out + "/earlier.tif"), "earlier output");
        EXPECT_EQ(qtest::ReadFile(m_out + "/roll003_2.tif"), "older file");
        EXPECT_EQ(g_nStartNumber, 3) << "a failed job does not advance the start number";
        std::vector<std::string> want = {"earlier.tif", "roll003_2.tif"};
        if (job == Job::Scan && firstFile)
            want.push_back("roll003_1.tif");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(otest::FilesIn(m_out), want);
        if (job == Job::Scan && firstFile) {
            const otest::TiffInfo t = otest::ReadTiff(m_out + "/roll003_1.tif");
            EXPECT_TRUE(t.opened);
            EXPECT_GT(t.width, 0u);
            EXPECT_EQ(t.pixels.size(), static_cast<size_t>(t.width) * t.height * t.samples);
        }
        if (job == Job::Prescan) {
            EXPECT_TRUE(g_lstFrames.empty()) << "a failed prescan hands nothing to the display";
        }
        fs::remove(m_out + "/roll003_1.tif");
    }

    // After the faults are cleared the same job works again and leaves its files.
    void ExpectWorksAgain(Job job)
    {
        ClearFaults();
        ASSERT_TRUE(WaitFor([&] { return m_scanner->m_bHolderInserted.load() != 0; }));
        m_recorder.before = nullptr;
        ScanHooks().selectionDone = nullptr;
        ScanHooks().freeSpace = nullptr;
        ASSERT_TRUE(Run(job));
        EXPECT_EQ(m_monitor->m_bFailed.load(), 0) << ::testing::PrintToString(m_monitor->Asked());
        if (job == Job::Scan) {
            EXPECT_TRUE(otest::ReadTiff(m_out + "/roll003_1.tif").opened);
            EXPECT_TRUE(otest::ReadTiff(m_out + "/roll003_2.tif").opened);
            EXPECT_EQ(g_nStartNumber, 4);
        }
        ForgetOutputs();
    }

    // Back to the state before a successful job: start number, outputs, no frame records.
    void ForgetOutputs()
    {
        g_nStartNumber = 3;
        fs::remove(m_out + "/roll003_1.tif");
        qtest::WriteFile(m_out + "/roll003_2.tif", "older file");
        ResetImageState();
    }

    // The job's own device commands in a clean run.
    std::vector<int32_t> JobCommands(Job job)
    {
        std::vector<int32_t> ids;
        m_recorder.before = [&](int32_t id, void*) {
            if (!StatusCommand(id))
                ids.push_back(id);
            return -1;
        };
        EXPECT_TRUE(Run(job));
        m_recorder.before = nullptr;
        EXPECT_EQ(m_monitor->m_bFailed.load(), 0);
        ForgetOutputs();
        return ids;
    }

    static constexpr int kDpi = 150;
    std::string m_out, m_settingsFile, m_settings;
    std::unique_ptr<QuietMonitor> m_monitor;
};

// Every device error, at every point of both jobs: the device's message for the codes the program
// knows, nothing shown for the others (logged only), and a clean end.
TEST_F(FaultMatrix, DeviceErrorsAtEveryPointOfBothJobs)
{
    const struct {
        int32_t code;
        std::string message;  // empty: only logged
    } errors[] = {
        {0x92001, kNoHolder}, {0x93001, kNoHolder}, {0x98083, kStuck}, {0x98084, kStuck},
        {0x98086, kStuck},    {0x98085, kCover},    {0x20401, kBusy},   {0x9A001, ""},
    };
    enum Point { BeforeData, PartWay, BetweenScans };
    for (Job job : {Job::Prescan, Job::Scan})
        for (const auto& e : errors)
            for (Point point : {BeforeData, PartWay, BetweenScans}) {
                const std::string code = std::to_string(e.code);
                SCOPED_TRACE(std::string(Name(job)) + ", code " + code + ", " +
                             (point == BeforeData ? "before the data" : point == PartWay ? "part-way" : "between scans"));
                ClearFaults();
                const size_t shown = m_sink.Messages().size();
                int scans = 0;
                switch (point) {
                case BeforeData:
                    Control("scan_error=" + code + "\n");
                    break;
                case PartWay:
                    Control("scan_fail_after=10\nscan_fail_code=" + code + "\n");
                    break;
                case BetweenScans:
                    if (job == Job::Scan) {
                        ScanHooks().selectionDone = [&](int) { Control("scan_error=" + code + "\n"); };
                    } else {
                        // The second device scan of the prescan (the frame's own exposure).
                        m_recorder.before = [&](int32_t id, void*) {
                            if (id == ID_Scan && ++scans == 2)
                                Control("scan_error=" + code + "\n");
                            return -1;
                        };
                    }
                    break;
                }
                ASSERT_TRUE(Run(job)) << "the job did not end";
                m_recorder.before = nullptr;
                ScanHooks().selectionDone = nullptr;
                ExpectCleanFailure(job, job == Job::Scan && point == BetweenScans);
                const std::vector<std::string> messages = m_sink.Messages();
                if (e.message.empty()) {
                    EXPECT_EQ(messages.size(), shown);
                } else {
                    ASSERT_EQ(messages.size(), shown + 1);
                    EXPECT_EQ(messages.back(), e.message);
                    EXPECT_EQ(m_sink.Captions().back(), "Quorin");
                }
                EXPECT_TRUE(LogHas("Error Code = " + code)) << code;
            }
    ExpectWorksAgain(Job::Prescan);
    ExpectWorksAgain(Job::Scan);
}

// The holder taken out while the device delivers: the device stops with "not inserted", the status
// thread then sees the holder go, and once it is back both jobs work again.
TEST_F(FaultMatrix, HolderRemovedWhileScanning)
{
    for (Job job : {Job::Prescan, Job::Scan}) {
        SCOPED_TRACE(Name(job));
        ClearFaults();
        ASSERT_TRUE(WaitFor([&] { return m_scanner->m_bHolderInserted.load() != 0; }));
        const size_t shown = m_sink.Messages().size();
        m_recorder.before = [&](int32_t id, void* record) {
            if (id != ID_Scan)
                return -1;
            Control("scan_fail_after=10\nscan_fail_code=0x92001\n");
            const uint8_t ok = m_recorder.real(id, record);
            Control("holder=removed\n");
            return static_cast<int>(ok);
        };
        ASSERT_TRUE(Run(job));
        m_recorder.before = nullptr;
        ExpectCleanFailure(job, false);
        ASSERT_GT(m_sink.Messages().size(), shown);
        EXPECT_EQ(m_sink.Messages()[shown], kNoHolder);
        EXPECT_TRUE(WaitFor([&] { return m_scanner->m_bHolderInserted.load() == 0; }));
        ExpectWorksAgain(job);
    }
}

// Bursts of busy answers only delay the status thread: it keeps polling (a holder change is still
// seen afterwards) and the jobs work.
TEST_F(FaultMatrix, BusyBurstsKeepTheDeviceUsable)
{
    for (Job job : {Job::Prescan, Job::Scan}) {
        SCOPED_TRACE(Name(job));
        Control("busy=40\n");
        ASSERT_TRUE(Run(job));
        EXPECT_EQ(m_monitor->m_bFailed.load(), 0);
        ForgetOutputs();
        Control("busy=25\n");
        Control("holder=removed\n");
        EXPECT_TRUE(WaitFor([&] { return m_scanner->m_bHolderInserted.load() == 0; })) << "polling stopped";
        EXPECT_EQ(m_scanner->m_bReady.load(), 1);
        ExpectWorksAgain(job);
    }
}

// The stop button before and after each device command a job makes (focus, alignment, scans), and
// at each selection's disk-space test: the job ends at the next stage boundary, cleanly.
TEST_F(FaultMatrix, StopBeforeAndAfterEveryDeviceCommand)
{
    for (Job job : {Job::Prescan, Job::Scan}) {
        const std::vector<int32_t> ids = JobCommands(job);
        ASSERT_GE(std::count(ids.begin(), ids.end(), ID_Scan), 2) << Name(job);
        for (size_t k = 0; k < ids.size(); ++k)
            for (bool after : {false, true}) {
                SCOPED_TRACE(std::string(Name(job)) + ": stop " + (after ? "after" : "before") + " command " +
                             std::to_string(k) + " (id " + std::to_string(ids[k]) + ")");
                size_t seen = 0;
                m_recorder.before = [&](int32_t id, void* record) {
                    if (StatusCommand(id) || seen++ != k)
                        return -1;
                    if (!after) {
                        m_monitor->m_bCancelled = 1;  // what the stop button does
                        m_scanner->m_bCancel = 1;
                        return -1;
                    }
                    const uint8_t ok = m_recorder.real(id, record);
                    m_monitor->m_bCancelled = 1;
                    m_scanner->m_bCancel = 1;
                    return static_cast<int>(ok);
                };
                ASSERT_TRUE(Run(job));
                m_recorder.before = nullptr;
                // A stop after the first selection's file leaves that file whole.
                const bool firstFile = qtest::FileExists(m_out + "/roll003_1.tif");
                ExpectCleanFailure(job, firstFile);
            }
        if (job == Job::Scan) {
            // A stop at the disk-space test of each selection, the last step before its file.
            for (int at = 0; at < 2; ++at) {
                SCOPED_TRACE("scan: stop at the disk-space test of selection " + std::to_string(at));
                int tests = 0;
                ScanHooks().freeSpace = [&](const wxString&) {
                    if (tests++ == at) {
                        m_monitor->m_bCancelled = 1;
                        m_scanner->m_bCancel = 1;
                    }
                    return uint64_t(1) << 40;
                };
                ASSERT_TRUE(Run(job));
                ScanHooks().freeSpace = nullptr;
                ExpectCleanFailure(job, qtest::FileExists(m_out + "/roll003_1.tif"));
            }
        }
        ExpectWorksAgain(job);
    }
}

// A disk that fills after the first finished file: by the disk-space rule, and by a file size limit
// that the next selection's working files already exceed. The first file stays whole and nothing
// half-written appears under the second name.
TEST_F(FaultMatrix, DiskFullAfterTheFirstFile)
{
    for (bool limit : {false, true}) {
        SCOPED_TRACE(limit ? "file size limit" : "disk-space rule");
        struct rlimit oldLimit {};
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        ScanHooks().selectionDone = [&](int) {
            if (!limit) {
                ScanHooks().freeSpace = [](const wxString&) { return uint64_t(0); };
                return;
            }
            struct rlimit lim = oldLimit;
            lim.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &lim);
        };
        const bool ended = Run(Job::Scan);
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(ended);
        ExpectCleanFailure(Job::Scan, true);
        EXPECT_EQ(g_bDiskFull.load(), limit ? 0 : 1);
        ResetJobFlags();
        ExpectWorksAgain(Job::Scan);
    }
}

// The device lost while no job runs: the status thread marks it not ready, takes the holder as
// removed and stops polling, showing nothing itself (the main window reports it). Whether the
// status poll or the frame-index poll finds it gone, a job started afterwards fails cleanly within
// a bounded wait, and the controller still closes.
TEST_F(FaultMatrix, DeviceLostWhileIdle)
{
    constexpr int32_t kGone = 0x90005;
    for (int32_t lostAt : {ID_GetStatus, ID_GetFilmIndex})
        for (Job job : {Job::Prescan, Job::Scan}) {
            SCOPED_TRACE(std::string(lostAt == ID_GetStatus ? "status poll" : "frame-index poll") + ", then " +
                         Name(job));
            ASSERT_TRUE(Run(job));  // a finished job before the device goes
            ASSERT_EQ(m_monitor->m_bFailed.load(), 0);
            ForgetOutputs();
            const size_t shown = m_sink.Messages().size();
            std::atomic<bool> gone{false};
            m_recorder.before = [&](int32_t id, void* record) {
                if (id == lostAt)
                    gone = true;
                if (!gone)
                    return -1;
                if (id == ID_GetErrorCode) {
                    *static_cast<int32_t*>(record) = kGone;
                    return 1;
                }
                return 0;  // every command fails once the device is gone
            };
            ASSERT_TRUE(WaitFor([&] { return m_scanner->m_bPollingStopped.load() != 0; })) << "polling went on";
            EXPECT_EQ(m_scanner->m_bReady.load(), 0);
            // Only a failed status poll takes the holder as removed; a failed index poll leaves it.
            EXPECT_EQ(m_scanner->m_bHolderInserted.load(), lostAt == ID_GetStatus ? 0 : 1);
            EXPECT_EQ(m_scanner->m_nHolderEvent.load(), 0);
            EXPECT_EQ(m_sink.Messages().size(), shown) << "the status thread shows no message";
            EXPECT_TRUE(LogHas("Error Code = " + std::to_string(kGone)));

            ASSERT_TRUE(Run(job)) << "a job on the lost device did not end";
            ExpectCleanFailure(job, false);
            EXPECT_EQ(m_sink.Messages().size(), shown) << "an unknown code is only logged";

            // Back to a working device for the next round: a fresh controller, as a new start does.
            m_recorder.before = nullptr;
            g_pScanner = nullptr;
            m_scanner.reset();
            Open("scene=landscape\nseed=5\ndust=10\n");
            g_pScanner = m_scanner.get();
            SelectModel(77, 0, 0);
            m_scanner->ApplyFilmBaseDefaults();
            Record();
        }
}

// A full disk (a file size limit, with SIGXFSZ ignored so writes fail instead of killing the
// process) before the job writes anything, while the first output file is being written, and after
// the last output file: the job that cannot write fails without a file or part file under an output
// name; a limit reached after the outputs leaves them and the settings file whole, and a settings
// save that cannot be written keeps the file that was there.
TEST_F(FaultMatrix, FileSizeLimitBeforeDuringAndAfterTheOutputFiles)
{
    enum Stage { BeforeTheJob, WhileWriting, AfterTheLastFile };
    struct rlimit oldLimit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    const auto limitTo = [&](rlim_t bytes) {
        struct rlimit lim = oldLimit;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    };
    for (Stage stage : {BeforeTheJob, WhileWriting, AfterTheLastFile}) {
        SCOPED_TRACE(stage == BeforeTheJob ? "before the job" : stage == WhileWriting ? "while writing" : "after the last file");
        ClearFaults();
        bool limitedAtWrite = false;
        if (stage == BeforeTheJob)
            limitTo(4096);
        if (stage == WhileWriting)
            // The disk-space test is the last step before the first selection's file: the working
            // files are complete, the output file is the next thing written.
            // The log keeps some room so that it can tell which write failed.
            ScanHooks().freeSpace = [&](const wxString&) {
                if (!limitedAtWrite) {
                    limitedAtWrite = true;
                    limitTo(fs::file_size(m_dir / "Debug.log") + 8192);
                }
                return uint64_t(1) << 40;
            };
        if (stage == AfterTheLastFile)
            ScanHooks().selectionDone = [&](int selection) {
                if (selection == 1)
                    limitTo(4096);
            };
        const bool ended = Run(Job::Scan);
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        ScanHooks().freeSpace = nullptr;
        ScanHooks().selectionDone = nullptr;
        ASSERT_TRUE(ended) << "the job did not end";
        for (const auto& e : fs::directory_iterator(m_out))
            EXPECT_NE(e.path().extension(), ".part") << e.path();
        if (stage == WhileWriting) {
            EXPECT_TRUE(LogHas("Write error at scanline")) << "the output file was not the write that failed";
        }
        if (stage != AfterTheLastFile) {
            ExpectCleanFailure(Job::Scan, false);
            EXPECT_EQ(g_bDiskFull.load(), 0) << "the disk-space rule saw enough room";
            ResetJobFlags();
            continue;
        }
        EXPECT_EQ(m_monitor->m_bFailed.load(), 0) << ::testing::PrintToString(m_monitor->Asked());
        for (const char* name : {"/roll003_1.tif", "/roll003_2.tif"}) {
            const otest::TiffInfo t = otest::ReadTiff(m_out + name);
            EXPECT_TRUE(t.opened) << name;
            EXPECT_EQ(t.pixels.size(), static_cast<size_t>(t.width) * t.height * t.samples) << name;
        }
        EXPECT_EQ(qtest::ReadFile(m_settingsFile), m_settings);
        // The start number the job advanced cannot be stored while the disk is full.
        ASSERT_EQ(g_nStartNumber, 4);
        limitTo(64);
        const bool saved = SaveModelSettings();
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        EXPECT_FALSE(saved) << "a settings save that could not be written reported success";
        EXPECT_EQ(qtest::ReadFile(m_settingsFile), m_settings) << "the settings file was damaged";
        for (const auto& e : fs::directory_iterator(fs::path(m_settingsFile).parent_path()))
            EXPECT_EQ(e.path().filename().string().find(fs::path(m_settingsFile).filename().string() + "."),
                      std::string::npos) << "a temporary settings file was left: " << e.path();
        ForgetOutputs();
    }
    signal(SIGXFSZ, oldHandler);
    ExpectWorksAgain(Job::Scan);
}

}  // namespace
