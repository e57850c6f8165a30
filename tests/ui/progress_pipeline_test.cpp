// The progress dialogs running the real prescan and scan pipelines on the simulated scanner (instant
// mode, 150 dpi): the preview reaches the frame list only after a prescan that ran to its end, a
// stop or a missing holder ends the dialog with 5101 and leaves no working raw files, and a scan
// after the prescan writes its file.
#include <wx/button.h>

#include <filesystem>

#include "app/startup.h"
#include "device/model_table.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/raw_ops.h"
#include "pipeline/scan.h"
#include "../pipeline/output_test_util.h"
#include "framedlg_fixture.h"
#include "progress_support.h"
#include "ui/dialog_active_frame.h"
#include "ui/dialog_prescan.h"
#include "ui/dialog_prescan_stop.h"
#include "ui/dialog_scan.h"

using progtest::Label;
namespace fs = std::filesystem;

namespace {

class PipelineDialogTest : public progtest::ProgressTest {
protected:
    void SetUp() override
    {
        ProgressTest::SetUp();
        if (!uitest::HaveDisplay())
            return;
        ResetPipelineState();
        ResetScanState();
        IPResetAnalysis();
        g_nFilmTermWaitMs = 0;
        g_nRawOpenPauseMs = 0;
        ASSERT_TRUE(AllocateWorkBuffer(64 << 20));
        for (int t = 0; t < kFilmTypeCount; ++t) {
            g_nPrescanDPI[t] = 150;
            g_bAutoExposure[t] = g_bMultipleExposure[t] = g_bAutoBalance[t] = g_bAutoColor[t] = 0;
            g_bROC[t] = g_bGEM[t] = g_bAutoCrop[t] = g_bIR[t] = g_bDNR[t] = 0;
            g_bAutoContrast[t] = 1;
        }
        g_nFilmType = 0;
        g_nScanMode = 0;
        g_strImageName = "scan";
        g_nFileType = 1;
        g_nDPI = g_nOutputDPI = 150;
    }
    void TearDown() override
    {
        if (uitest::HaveDisplay()) {
            ResetScanState();
            FreeWorkBuffer();
        }
        ProgressTest::TearDown();
    }
    OrvikScanner& OpenModel77(const std::string& extra = std::string())
    {
        OrvikScanner& s = OpenScanner("model=77\nscene=landscape\nseed=3\ndust=0\n" + extra);
        g_nModelCode = 77;
        IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
        SelectModel(77, 0, 0);
        s.ApplyFilmBaseDefaults();
        return s;
    }
    int RawFilesLeft()
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(m_dir.path()))
            n += e.path().extension() == ".raw";
        return n;
    }
    // Samples the dialog's label and gauge while it runs.
    struct Watch {
        std::vector<std::string> labels;
        std::atomic<int> gaugeMax{0};
    };
    int RunPrescan(Watch* watch = nullptr, std::function<void(OrvikDialogPrescan&)> whileShown = {})
    {
        OrvikDialogPrescan dialog(nullptr);
        wxTimer sampler;
        sampler.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!watch)
                return;
            const std::string label = Label(dialog.ProgressLabel());
            if (watch->labels.empty() || watch->labels.back() != label)
                watch->labels.push_back(label);
            watch->gaugeMax = std::max(watch->gaugeMax.load(), dialog.Gauge()->GetValue());
        });
        sampler.Start(5);
        return uitest::ShowModalAnd(&dialog, [&] {
            if (whileShown)
                whileShown(dialog);
        }, 60000);
    }
};

TEST_F(PipelineDialogTest, PrescanShowsItsProgressEndsWith5100AndHandsOffThePreview)
{
    OrvikScanner& s = OpenModel77();
    // The device scan waits until the dialog has shown its first progress (instant mode is faster
    // than the dialog's timer).
    Watch watch;
    devtest::Recorder& rec = Record();
    rec.before = [&](int32_t id, void*) {
        if (id == ID_Scan) {
            g_nProgress = 30;
            for (int waited = 0; watch.gaugeMax < 30 && waited < 20000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    };
    EXPECT_EQ(RunPrescan(&watch), kDialogDone);
    rec.before = nullptr;
    OrvikImage* frame = FindFrame(s.m_nFilmIndex);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->m_lstSelections.empty());
    EXPECT_EQ(RawFilesLeft(), 0);
    EXPECT_GE(watch.gaugeMax, 30);
    // Before the first lines the calibration text shows (it stays the progress text while the
    // device scans); then the gauge follows the device.
    bool calibrating = false;
    for (const std::string& l : watch.labels)
        calibrating |= l.rfind("Calibrating", 0) == 0;
    EXPECT_TRUE(calibrating) << ::testing::PrintToString(watch.labels);

    // A scan of that frame writes its file; the counter shows this frame of one.
    s.m_nRunFrameCount = 1;
    g_nRunFrameCounter = 1;
    int rc = 0;
    std::string counter;
    {
        OrvikDialogScan dialog(nullptr);
        counter = Label(dialog.FrameCounter());
        rc = uitest::ShowModalAnd(&dialog, [] {}, 60000);
    }
    EXPECT_EQ(rc, kDialogDone);
    EXPECT_EQ(counter, "1 / 1");
    int written = 0;
    for (const auto& e : fs::directory_iterator(m_out))
        written += e.path().extension() == ".tif";
    EXPECT_EQ(written, 1);
    EXPECT_EQ(RawFilesLeft(), 0);
}

// The device scan is held until the test has answered the stop question, as a slow scanner would.
TEST_F(PipelineDialogTest, StopDuringThePrescanYesAndNo)
{
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        TearDown();
        SetUp();
        OpenModel77();
        devtest::Recorder& rec = Record();
        std::atomic<bool> release{false};
        rec.before = [&](int32_t id, void*) {
            if (id != ID_Scan)
                return -1;
            g_nProgress = 1;  // the first lines have arrived
            for (int waited = 0; !release && waited < 20000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return -1;
        };
        qtest::WriteFile(m_dir / "leftover.raw", "x");
        const int rc = RunPrescan(nullptr, [&](OrvikDialogPrescan& dialog) {
            while (!dialog.StopButton()->IsEnabled())
                uitest::Pump(5);
            dialog.CallAfter([&] { uitest::ClickButton(dialog.OpenStopDialog(), yes ? wxID_YES : wxID_NO); });
            uitest::ClickButton(&dialog, OrvikDialogPrescan::kIdStop);
            EXPECT_EQ(dialog.StopButton()->IsEnabled(), !yes);
            release = true;
        });
        EXPECT_EQ(rc, yes ? kDialogStopped : kDialogDone);
        EXPECT_EQ(FindFrame(0) != nullptr, !yes);
        EXPECT_EQ(RawFilesLeft(), 0);
    }
}

TEST_F(PipelineDialogTest, PrescanWithoutHolderEndsWith5101)
{
    OpenModel77();
    Control("holder=removed\n");
    ASSERT_TRUE(WaitFor([&] { return !g_pScanner->m_bHolderInserted; }));
    EXPECT_EQ(RunPrescan(), kDialogStopped);
    EXPECT_TRUE(g_lstFrames.empty());
    EXPECT_EQ(RawFilesLeft(), 0);
}

// In the window the thumbnail panel makes or renews the frame's record just before the hand-off;
// the preview then goes into that record, which is not renewed (and its picture not rebuilt) again.
TEST_F(PipelineDialogTest, PrescanHandOffFillsTheRecordThePanelRenewed)
{
    OrvikScanner& s = OpenModel77();
    auto placeholderLoads = [this] {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find("xxxx.raw"); at != std::string::npos; at = log.find("xxxx.raw", at + 1))
            ++n;
        return n;
    };
    for (int run = 0; run < 2; ++run) {  // a new record, then the same one renewed
        OrvikImage* renewed = nullptr;
        ProgressHooks().showThumbnailFrame = [&](int32_t index) {
            renewed = AddOrRenewFrame(index, s.m_nWidth, s.m_nHeight, s.m_nBits);
        };
        const int before = placeholderLoads();
        EXPECT_EQ(RunPrescan(), kDialogDone);
        ASSERT_NE(renewed, nullptr);
        EXPECT_EQ(FindFrame(s.m_nFilmIndex), renewed);
        EXPECT_EQ(g_lstFrames.size(), 1u);
        EXPECT_EQ(placeholderLoads() - before, 1) << "run " << run;
        EXPECT_FALSE(renewed->m_lstSelections.empty());
        EXPECT_EQ(RawFilesLeft(), 0);
    }
}

// What a person sets in the active-frame window for the frame on screen is what the scan writes:
// the resolution chosen there (the output resolution follows it) and 16 bits per sample.
TEST_F(PipelineDialogTest, ActiveFrameResolutionAndDepthReachTheScannedFile)
{
    OrvikScanner& s = OpenModel77();
    ASSERT_EQ(RunPrescan(), kDialogDone);
    ASSERT_NE(CurrentFrame(), nullptr);
    const int32_t dpi = s.m_inquiry.awResolutions[1];
    ASSERT_NE(dpi, g_nDPI);

    auto* window = new OrvikDialogActiveFrameSetting(nullptr);
    window->LoadCurrentFrame();
    framedlg::ChooseText(window, ID_AFS_ScanDPI, wxString::Format("%d", dpi));
    framedlg::Choose(window, ID_AFS_ColorDepth, 1);  // "16 bit"
    window->Destroy();

    s.m_nRunFrameCount = 1;
    g_nRunFrameCounter = 1;
    {
        OrvikDialogScan dialog(nullptr);
        EXPECT_EQ(uitest::ShowModalAnd(&dialog, [] {}, 60000), kDialogDone);
    }
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(m_out))
        if (e.path().extension() == ".tif")
            files.push_back(e.path().string());
    ASSERT_EQ(files.size(), 1u);
    const otest::TiffInfo tiff = otest::ReadTiff(files[0]);
    ASSERT_TRUE(tiff.opened);
    EXPECT_EQ(tiff.bits, 16);
    EXPECT_FLOAT_EQ(tiff.xres, static_cast<float>(dpi));
}

}  // namespace
