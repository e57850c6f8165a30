// The scan-setup dialog on the simulated scanner: the file-name example it shows is the name of the
// file the scan then writes, numbered by the holder's frame index or by the user's start number.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "../device/sim_fixture.h"
#include "adjust_input.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "pipeline/job_monitor.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/scan.h"
#include "ui/dialog_scan_setup.h"
#include "ui_support.h"
#include "tests/pipeline/recording_monitor.h"

namespace {

namespace fs = std::filesystem;

using QuietMonitor = qtest::RecordingJobMonitor;

class ScanSetupFileTest : public devtest::SimTest {
protected:
    // Skips before SimTest::SetUp when there is no display, so no scanner is opened. Otherwise it
    // clears the shared scan, pipeline, job and image state, opens a four-frame strip holder, and
    // points the globals at that scanner with every automatic correction off.
    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        SimTest::SetUp();
        ResetScanState();
        ResetScanHooks();
        ResetPipelineState();
        ResetJobFlags();
        IPResetAnalysis();
        ResetImageState();
        // Scans write into this subdirectory, so Outputs lists only scan files.
        m_out = m_dir / "out";
        fs::create_directories(m_out);
        Open("holder=strip\nframes=4\nscene=landscape\nseed=5\n");
        g_pScanner = m_scanner.get();
        g_nModelCode = m_scanner->m_inquiry.wModelCode;
        g_nFilmType = 0;
        g_nScanMode = 0;
        g_nDPI = g_nOutputDPI = 100;
        g_bAutoBalance[0] = g_bAutoColor[0] = g_bAutoContrast[0] = 0;
        g_bIR[0] = g_bDNR[0] = g_bAutoCrop[0] = 0;
        g_strSaveDir = wxString::FromUTF8((m_out + "/").c_str());
        g_strImageName = "image";
        g_bTrailingIndex = 0;
        g_nDigits = 0;
        g_nStartNumber = 1;
        g_nFileType = 1;
    }
    void TearDown() override
    {
        // Image state is cleared while g_pScanner still points at the scanner; the scanner pointer
        // is dropped before SimTest::TearDown closes it.
        ResetImageState();
        g_pScanner = nullptr;
        ResetScanState();
        SimTest::TearDown();
    }

    // A frame record of the holder's current frame with one selection (preview pixels, 100 dpi).
    void FrameHere()
    {
        // The record's frame number is the holder's current index. With the holder at frame 2, the
        // film-index case expects "roll003.tif".
        auto frame = std::make_unique<OrvikImage>(160, 110, 100);
        frame->m_nFrameNumber = m_scanner->m_nFilmIndex.load();
        frame->m_nScanDPI = frame->m_nOutputDPI = 100;
        frame->m_nColorDepth = 0;
        frame->m_lstSelections.clear();
        auto sel = std::make_unique<OrvikSelection>(160, 110, 100);
        sel->m_nLeft = 20, sel->m_nTop = 15, sel->m_nRight = 75, sel->m_nBottom = 95;
        frame->m_lstSelections.push_back(std::move(sel));
        OrvikCropRecord crop;
        crop.left = 10, crop.top = 8, crop.right = 150, crop.bottom = 102;
        crop.prescanWidth = 160, crop.prescanHeight = 110;
        frame->m_lstCrops = {crop};
        g_lstFrames.push_back(std::move(frame));
        // The new record is the last entry, so it becomes the current frame the scan reads.
        g_nCurrentFrame = static_cast<int32_t>(g_lstFrames.size()) - 1;
    }

    void RunScan()
    {
        // The monitor records each question the job asks, and the failure message prints them.
        QuietMonitor monitor;
        ScanPrepare(&monitor);
        (new OrvikScan(&monitor))->Start();
        // Waits up to 60000 ms for the finished flag and for every scan thread to end. ScanCleanup
        // runs only after that, so it never overlaps a running worker.
        ASSERT_TRUE(WaitFor([&] { return monitor.m_bFinished.load() != 0 && ScanThreadsRunning() == 0; }, 60000));
        ScanCleanup();
        EXPECT_EQ(monitor.m_bFailed.load(), 0) << testing::PrintToString(monitor.Asked());
    }

    // Directory order is unspecified; callers compare against a single expected name.
    std::vector<std::string> Outputs()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_out))
            names.push_back(e.path().filename().string());
        return names;
    }

    uiinput::EnglishTexts texts;
    std::string m_out;
};

TEST_F(ScanSetupFileTest, TheExampleIsTheFileTheScanWrites)
{
    const struct {
        bool filmIndex;
        const char* start;
        int digits, type;
        const char* name;
    } cases[] = {
        {true, "", 2, 1, "roll003.tif"},  // frame 2 of the strip: number 3
        {false, "41", 1, 0, "roll41.jpg"},
    };
    // The holder is moved once, before the loop, so both cases run on frame 2.
    ASSERT_TRUE(m_scanner->SetFilmIndex(2));
    ASSERT_TRUE(WaitFor([&] { return m_scanner->m_nFilmIndex.load() == 2; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "film index " << c.filmIndex << " start " << c.start);
        // Empties the output directory so each case's comparison sees only its own file.
        for (const auto& e : fs::directory_iterator(m_out))
            fs::remove(e.path());
        // Each case gets a fresh frame record, so the list never holds a record left from the
        // previous case.
        ResetImageState();
        FrameHere();
        wxString example;
        auto* dlg = new OrvikDialogScanSetup(nullptr);  // the open scanner's facts
        // Runs while the dialog is modal. The example label is read only after every naming
        // control is set, so it reflects the final choices. OK then closes the dialog.
        const int rc = uitest::ShowModalAnd(dlg, [dlg, &c, &example] {
            uitest::Pump(20);
            OrvikFileNamingControls& n = dlg->Naming();
            uiinput::Type(n.m_pBaseName, "roll");
            uiinput::Check(n.m_pTrailing, true);
            uiinput::Choose(n.m_pDigits, c.digits);
            if (c.filmIndex) {
                uiinput::Select(n.m_pUseFilmIndex);
            } else {
                uiinput::Select(n.m_pUserStart);
                uiinput::Type(n.m_pStartNumber, c.start);
            }
            uiinput::Choose(n.m_pFileType, c.type);
            example = n.m_pExample->GetLabel();
            EXPECT_TRUE(uitest::ClickButton(dlg, wxID_OK));
        });
        dlg->Destroy();
        uitest::Pump(10);
        // Anything other than OK means the settings were not accepted, so the scan is not
        // attempted.
        ASSERT_EQ(rc, OrvikDialogScanSetup::kResultOK);
        EXPECT_EQ(example, c.name);
        RunScan();
        // The written file must match the example exactly, name and extension both.
        EXPECT_EQ(Outputs(), std::vector<std::string>{example.ToStdString()});
    }
    // The last case started at 41, so one finished job leaves 42 behind. The film-index case left
    // the start number alone.
    EXPECT_EQ(g_nStartNumber, 42);  // the user's number advanced after its job
}

}  // namespace
