// The main window's commands where they meet other windows and the device: the space key taken only
// in the main window itself, the main tool panel's range scans, and the focus marks that the focus
// command and the prescan share per holder class (real prescans on the simulated scanner).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/startup.h"
#include "device/device_contract.h"
#include "image/orvik_image.h"
#include "imageproc/image_process.h"
#include "main_support.h"
#include "../pipeline/output_test_util.h"
#include "pipeline/raw_ops.h"
#include "pipeline/scan.h"
#include "pipeline/scan_hooks.h"
#include "ui/dialog_scan.h"
#include "settings/lang_format.h"
#include "settings/orvik_lang.h"
#include "settings/settings.h"
#include "ui/thumbnail_panel.h"
#include "ui/tool_commands.h"

namespace maintest {
namespace {

// A press of the space key typed into `from`, as the main window's key hook receives it.
void PressSpaceIn(OrvikMain* main, wxWindow* from)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_SPACE;
    key.SetEventObject(from);
    main->ProcessWindowEvent(key);
}

TEST_F(MainFrameTest, SpaceKeyCountsOnlyInTheMainWindowOutsideTextFields)
{
    OpenMain();
    chosenFrames = {0, 150, 2};
    // A text box of the main window itself, and a floating window with a text box and a button.
    auto* field = new wxTextCtrl(main, wxID_ANY, "", wxPoint(0, 0), wxSize(60, 24));
    auto* floating = new wxDialog(main, wxID_ANY, "floating");
    auto* floatingField = new wxTextCtrl(floating, wxID_ANY);
    auto* floatingButton = new wxButton(floating, wxID_ANY, "OK");
    for (wxWindow* from : std::vector<wxWindow*>{field, floatingField, floatingButton, floating}) {
        PressSpaceIn(main, from);
        EXPECT_TRUE(jobs.empty()) << from->GetClassInfo()->GetClassName();
    }
    EXPECT_EQ(main->m_bScanSetupRequest, 0);

    // Those presses did not count: the first press in the main window starts the space-key scan,
    // which scans the frame under the head once per chosen entry up to 99; the next two do nothing.
    for (int i = 0; i < 3; ++i)
        PressSpaceIn(main, main);
    EXPECT_EQ(main->m_bScanSetupRequest, 1);
    EXPECT_EQ(scanSetups, 1);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_FALSE(jobs[0].prescan);
    EXPECT_TRUE(moves.empty());
    floating->Destroy();
    field->Destroy();
}

class StripCommandTest : public MainFrameTest {
protected:
    std::string SimConfig() const override { return "model = 77\nholder = strip\nframes = 100\n"; }
};

TEST_F(StripCommandTest, ToolPanelRangeScanTicksItsFramesAndIgnoresASecondCommand)
{
    OpenMain();
    for (int n : {0, 3, 40})
        AddOrRenewFrame(n, 120, 80, 8)->m_bSelected = 0;
    g_nCurrentFrame = 0;
    // A range asked for while the series runs (its dialog pumps events) starts nothing.
    jobResult = [this](bool, int count) {
        if (count == 1)
            ToolRequest(main, ID_Req_ScanRange50, 50);
        return 5100;
    };
    ToolRequest(main, ID_Req_ScanRange36, 36);
    EXPECT_EQ(OrvikMain::g_nRunFrameCount, 36);
    ASSERT_EQ(jobs.size(), 36u);
    EXPECT_EQ(jobs.back().filmIndex, 35);
    // The frames of the range are ticked for scanning, the one beyond it is left alone.
    EXPECT_TRUE(g_lstFrames[0]->m_bSelected);
    EXPECT_TRUE(g_lstFrames[1]->m_bSelected);
    EXPECT_FALSE(g_lstFrames[2]->m_bSelected);
    ASSERT_NE(OrvikDialogThumbnailPanel::g_pMain, nullptr);
    EXPECT_TRUE(OrvikDialogThumbnailPanel::g_pMain->GetCheckBox(1)->GetValue());
    EXPECT_FALSE(OrvikDialogThumbnailPanel::g_pMain->GetCheckBox(2)->GetValue());
}

// Sits between the controller and the simulated scanner: counts the focus calls and the film-base
// measurements (scans with flag bit 3) and reports the holder class the test chooses (status bit 2:
// holder kind 1 on this model).
struct FocusProbe {
    static inline ScannerDeviceIOProc real = nullptr;
    static inline std::atomic<int> focusCalls{0};
    static inline std::atomic<int> filmBaseScans{0};
    static inline std::atomic<bool> kindOne{true};

    static uint8_t Entry(int32_t id, void* record)
    {
        if (id == ID_AutoFocus)
            ++focusCalls;
        if (id == ID_Scan && record && (static_cast<ScanParam*>(record)->nFlags & 8))
            ++filmBaseScans;
        const uint8_t ok = real(id, record);
        if (id == ID_GetStatus && ok && record) {
            auto* status = static_cast<StatusRecord*>(record);
            status->nStatus = kindOne ? (status->nStatus | kStatusHolderKind2) : (status->nStatus & ~kStatusHolderKind2);
        }
        return ok;
    }
};

class FocusTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (IsSkipped())
            return;
        OrvikMain::s_runJob = nullptr;  // the real prescan dialog and pipeline
        IPResetAnalysis();
        g_nFilmTermWaitMs = 0;
        g_nRawOpenPauseMs = 0;
        ASSERT_TRUE(AllocateWorkBuffer(64 << 20));
    }
    void TearDown() override
    {
        MainFrameTest::TearDown();
        FreeWorkBuffer();
    }
    void SmallPrescans()
    {
        for (int t = 0; t < kFilmTypeCount; ++t) {
            g_nPrescanDPI[t] = 150;
            g_bAutoExposure[t] = g_bMultipleExposure[t] = g_bAutoBalance[t] = g_bAutoColor[t] = 0;
            g_bROC[t] = g_bGEM[t] = g_bAutoCrop[t] = g_bIR[t] = g_bDNR[t] = 0;
        }
        g_nFilmType = 0;
    }
    void ReportKind(bool kindOne)
    {
        FocusProbe::kindOne = kindOne;
        const int32_t want = kindOne ? 1 : 0;
        ASSERT_TRUE(qtest::WaitFor([&] { return g_pScanner->m_nHolderKind == want; }, 10000));
    }
};

TEST_F(FocusTest, FocusMarksAreKeptPerHolderClass)
{
    OpenMain();
    SmallPrescans();
    ASSERT_TRUE(g_pScanner->m_functionInfo.byAutoFocus);
    FocusProbe::focusCalls = 0;
    {
        OrvikScannerAutoLock lock(g_pScanner->m_lock);
        FocusProbe::real = g_pScanner->m_pFunc;
        g_pScanner->m_pFunc = &FocusProbe::Entry;
    }
    ReportKind(true);
    // The focus command marks holder kind 1: its prescans focus no more.
    main->RunCommand(IDM_Focus);
    EXPECT_EQ(FocusProbe::focusCalls, 1);
    main->RunCommand(IDM_PrescanCurrentFrame);
    ASSERT_FALSE(g_lstFrames.empty()) << qtest::ReadFile(home + "/.local/share/Quorin/Debug.log");
    EXPECT_EQ(FocusProbe::focusCalls, 1);
    // The first prescan of the command took the new-prescan flag.
    EXPECT_EQ(OrvikMain::g_bNewPrescan, 0);

    // Another holder class is focused by its first prescan, once.
    ReportKind(false);
    main->RunCommand(IDM_PrescanCurrentFrame);
    EXPECT_EQ(FocusProbe::focusCalls, 2);
    main->RunCommand(IDM_PrescanCurrentFrame);
    EXPECT_EQ(FocusProbe::focusCalls, 2);
    EXPECT_EQ(g_abFocusDone[0], 1);
    EXPECT_EQ(g_abFocusDone[1], 1);
    {
        OrvikScannerAutoLock lock(g_pScanner->m_lock);
        g_pScanner->m_pFunc = FocusProbe::real;
    }
}

class FilmBaseTest : public FocusTest {
protected:
    std::string SimConfig() const override { return "model = 77\nholder = strip\nframes = 3\nfilm = negative\n"; }
};

// Every prescan command starts from the film-base defaults, so its first prescan of a negative
// measures the film base; the value is then kept for the hand-off, the scans and the rest of the
// series, whose next frame does not measure it again.
TEST_F(FilmBaseTest, FilmBaseIsMeasuredOncePerPrescanCommand)
{
    OpenMain();
    SmallPrescans();
    g_nFilmType = 1;
    FocusProbe::filmBaseScans = 0;
    {
        OrvikScannerAutoLock lock(g_pScanner->m_lock);
        FocusProbe::real = g_pScanner->m_pFunc;
        g_pScanner->m_pFunc = &FocusProbe::Entry;
    }
    ReportKind(false);  // a holder class without the film-base alignment
    main->RunCommand(IDM_PrescanAll);
    EXPECT_EQ(g_lstFrames.size(), 3u) << qtest::ReadFile(home + "/.local/share/Quorin/Debug.log");
    EXPECT_EQ(FocusProbe::filmBaseScans, 1);
    main->RunCommand(IDM_PrescanCurrentFrame);
    EXPECT_EQ(FocusProbe::filmBaseScans, 2);
    {
        OrvikScannerAutoLock lock(g_pScanner->m_lock);
        g_pScanner->m_pFunc = FocusProbe::real;
    }
}

// A window scan whose output folder cannot be opened (no xdg-open) tells the user where the files
// went, once per command; one that opens it says nothing more. The user manual that is missing or
// has no program to show it says so too, instead of leaving the reason in Debug.log.
class OpenFailuresTest : public FocusTest {};

TEST_F(OpenFailuresTest, FolderAndManualThatCannotBeOpenedAreReported)
{
    OpenMain();
    SmallPrescans();
    main->RunCommand(IDM_PrescanCurrentFrame);
    ASSERT_FALSE(g_lstFrames.empty());
    std::vector<std::vector<std::string>> started;
    bool canStart = false;
    ScanHooks().startProgram = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return canStart;
    };
    g_bScanOpenOutputFolder = 1;
    const std::string folder = g_strSaveDir.utf8_string();
    for (bool works : {false, true}) {
        canStart = works;
        started.clear();
        uitest::BoxRecorder boxes;
        main->RunCommand(IDM_ScanCurrentFrame);
        ASSERT_EQ(started.size(), 1u) << works;
        EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", folder}));
        EXPECT_FALSE(std::filesystem::is_empty(folder));
        if (works) {
            EXPECT_TRUE(boxes.boxes.empty());
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].text, FormatLangText(g_pLang, "Message_OutputFolderNotOpened", {g_strSaveDir}).utf8_string());
        }
    }
    ScanHooks().startProgram = nullptr;

    // The manual: no program for PDF files, then not installed at all.
    OrvikMain::s_launchDocument = [](const wxString&) { return false; };
    {
        uitest::BoxRecorder boxes;
        main->RunCommand(IDM_UserManual);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("manual/Quorin-EN.pdf"), std::string::npos) << boxes.boxes[0].text;
        EXPECT_NE(boxes.boxes[0].text.find(OrvikLang::Message_ManualNotOpened(g_pLang).BeforeFirst('%').utf8_string()),
                  std::string::npos);
    }
    const wxString appDir = g_strAppDir;
    g_strAppDir = wxString::FromUTF8(home + "/");
    {
        uitest::BoxRecorder boxes;
        main->RunCommand(IDM_UserManual);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(home + "/manual/Quorin-EN.pdf"), std::string::npos) << boxes.boxes[0].text;
    }
    g_strAppDir = appDir;
    OrvikMain::s_launchDocument = nullptr;
}

// Scan > Simulated scanner lists the models with the current one ticked; picking one saves it for
// the next start and says so, and the running scanner stays.
TEST_F(MainFrameTest, SimulatedScannerMenuSavesTheModelForTheNextStart)
{
    OpenMain();
    wxMenuBar* bar = main->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const std::vector<SimulatedModelEntry>& models = SimulatedModels();
    ASSERT_GE(models.size(), 3u);
    for (size_t i = 0; i < models.size(); ++i) {
        wxMenuItem* item = bar->FindItem(IDM_SimulatorFirst + static_cast<int>(i));
        ASSERT_NE(item, nullptr) << models[i].code;
        EXPECT_EQ(item->IsChecked(), models[i].code == 77) << models[i].code;
        EXPECT_NE(item->GetItemLabelText().Find(wxString::Format("%d", models[i].code)), wxNOT_FOUND);
    }
    const auto strip = std::find_if(models.begin(), models.end(), [](const SimulatedModelEntry& m) { return m.code == 64; });
    ASSERT_NE(strip, models.end());
    {
        uitest::BoxRecorder boxes;
        main->RunCommand(IDM_SimulatorFirst + static_cast<int>(strip - models.begin()));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, FormatLangText(g_pLang, "Message_SimulatorNextStart", {64}).utf8_string());
    }
    EXPECT_EQ(g_nModelCode, 77);
    g_strSimulatedScanner.clear();
    ASSERT_TRUE(LoadGlobalSettings());
    EXPECT_EQ(g_strSimulatedScanner, "64:strip");
    g_strSimulatedScanner.clear();
}

// A list scan of a strip processes each frame while the device scans the next one and writes the
// same files, byte for byte, as the same frames scanned by lists of one frame each.
class SeriesScanTest : public MainFrameTest {
protected:
    std::string SimConfig() const override { return "model = 64\nholder = strip\nframes = 4\n"; }

    // The real progress dialogs and pipelines, 16-bit TIFFs at 300 dpi with infrared cleaning and
    // noise reduction, numbered from `start` into `folder`.
    void ScanSettings(const std::string& folder, int start)
    {
        OrvikMain::s_runJob = nullptr;
        std::filesystem::create_directories(folder);
        g_strSaveDir = wxString::FromUTF8((folder + "/").c_str());
        g_strImageName = "s";
        g_bTrailingIndex = 1;
        g_nDigits = 1;
        g_nStartNumber = start;
        g_nFileType = 1;
        g_nColorDepth = 1;
        g_nDPI = g_nOutputDPI = 300;
        const int f = FilmTypeIndex();
        g_bEnableDefaultDPI[f] = 0;
        g_bIR[f] = 1;
        g_bDNR[f] = 1;
        g_bScanOpenOutputFolder = 0;
    }
};

TEST_F(SeriesScanTest, AListScanWritesWhatItsFramesScannedAloneWrite)
{
    OpenMain();
    const std::string series = home + "/series", alone = home + "/alone";
    ScanSettings(series, 1);
    ASSERT_TRUE(main->ListScan({0, 1, 2}));
    for (int k = 0; k < 3; ++k) {
        ScanSettings(alone, k + 1);
        ASSERT_TRUE(main->ListScan({k}));
    }
    const std::vector<std::string> names = {"s01.tif", "s02.tif", "s03.tif"};
    ASSERT_EQ(otest::FilesIn(series), names);
    ASSERT_EQ(otest::FilesIn(alone), names);
    for (const std::string& n : names)
        EXPECT_TRUE(qtest::ReadBytes(series + "/" + n) == qtest::ReadBytes(alone + "/" + n)) << n;
    EXPECT_FALSE(qtest::ReadBytes(series + "/s01.tif") == qtest::ReadBytes(series + "/s02.tif"));
    // The frames were handed from their scan dialogs to the series (their reports say how long each
    // waited for the frame before it), and no working file of the series is left.
    int handed = 0;
    for (const auto& e : std::filesystem::directory_iterator(g_strWorkDir.utf8_string())) {
        EXPECT_NE(e.path().extension(), ".raw") << e.path();
        if (e.path().filename().string().find("scan_info.txt") != std::string::npos)
            handed += qtest::ReadFile(e.path().string()).find("Scan Wait Time") != std::string::npos;
    }
    EXPECT_GE(handed, 3);
}


// "Scan all frames" and "Scan selected frames" are series too: their files are the bytes of the
// same frames scanned alone, and each frame after the first waited for the one before instead of
// the device waiting for its processing.
class SeriesCommandsTest : public SeriesScanTest {
protected:
    std::string SimConfig() const override { return "model = 64\nholder = strip\nframes = 3\n"; }

    // Scan reports of frames handed over to a series since the last call.
    int HandedReports()
    {
        int handed = 0;
        for (const auto& e : std::filesystem::directory_iterator(g_strWorkDir.utf8_string())) {
            const std::string name = e.path().filename().string();
            if (name.find("scan_info.txt") != std::string::npos) {
                handed += qtest::ReadFile(e.path().string()).find("Scan Wait Time") != std::string::npos;
                std::filesystem::remove(e.path());
            }
        }
        return handed;
    }
    void ExpectSameFiles(const std::string& a, const std::string& b, const std::vector<std::string>& names)
    {
        ASSERT_EQ(otest::FilesIn(a), names);
        ASSERT_EQ(otest::FilesIn(b), names);
        for (const std::string& n : names)
            EXPECT_TRUE(qtest::ReadBytes(a + "/" + n) == qtest::ReadBytes(b + "/" + n)) << n;
    }
};

TEST_F(SeriesCommandsTest, AllFramesAndSelectedFramesScansOverlapTheirFrames)
{
    OpenMain();
    const std::string alone = home + "/alone", all = home + "/all";
    for (int k = 0; k < 3; ++k) {
        ScanSettings(alone, k + 1);
        ASSERT_TRUE(main->ListScan({k}));
    }
    HandedReports();
    ScanSettings(all, 1);
    main->RunCommand(IDM_ScanAll);
    ExpectSameFiles(all, alone, {"s01.tif", "s02.tif", "s03.tif"});
    EXPECT_EQ(HandedReports(), 3);
    EXPECT_EQ(g_pScanner->m_nFilmIndex, 2);  // ended at the holder's last frame

    // Frames 1 and 3 of a prescanned strip, against each scanned alone with its preview.
    main->RunCommand(IDM_PrescanAll);
    ASSERT_EQ(g_lstFrames.size(), 3u);
    for (size_t i = 0; i < g_lstFrames.size(); ++i)
        g_lstFrames[i]->m_bSelected = i != 1;
    const std::string selected = home + "/selected", selectedAlone = home + "/selected_alone";
    ScanSettings(selectedAlone, 1);
    ASSERT_TRUE(main->ListScan({0}));
    ScanSettings(selectedAlone, 2);
    ASSERT_TRUE(main->ListScan({2}));
    HandedReports();
    ScanSettings(selected, 1);
    main->RunCommand(IDM_ScanSelectedToFile);
    ExpectSameFiles(selected, selectedAlone, {"s01.tif", "s02.tif"});
    EXPECT_EQ(HandedReports(), 2);
    for (const auto& e : std::filesystem::directory_iterator(g_strWorkDir.utf8_string()))
        EXPECT_NE(e.path().extension(), ".raw") << e.path();
}


// A stop in the scan of the third frame ends that frame and the series; the second frame, which the
// device had delivered before the stop and which is being processed meanwhile, is still written.
using SeriesStopTest = SeriesScanTest;

TEST_F(SeriesStopTest, AStopInTheNextFramesScanKeepsTheFrameInWork)
{
    OpenMain();
    const std::string out = home + "/out";
    ScanSettings(out, 1);
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    auto waitForStop = [&stopped] {
        for (int i = 0; i < 12000 && !stopped; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // The third frame's device part stays open until the stop has been given, whatever the
    // machine's speed.
    ScanHooks().frameDelivered = [&](int frame) {
        if (frame == 2)
            waitForStop();
    };
    // The second frame's processing (its first disk-space test) waits for the third frame's scan
    // dialog and stops it as a confirmed stop does (device cancel, the file operations' abort flag,
    // the job's cancelled flag), then goes on.
    ScanHooks().freeSpace = [&](const wxString&) -> uint64_t {
        if (++calls == 3) {
            for (int i = 0; i < 12000 && !stopped; ++i) {
                OrvikDialogScan* dialog = OrvikDialogScan::g_pMain;
                if (dialog && dialog->m_nFilmIndex == 2 && !dialog->m_bDeviceDone) {
                    IP_AbortFlag = true;
                    g_pScanner->m_bCancel = 1;
                    dialog->m_bCancelled = 1;
                    stopped = true;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        }
        return uint64_t(1) << 40;
    };
    EXPECT_TRUE(main->ListScan({0, 1, 2, 3}));
    ScanHooks().freeSpace = nullptr;
    ScanHooks().frameDelivered = nullptr;
    IP_AbortFlag = false;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(otest::FilesIn(out), (std::vector<std::string>{"s01.tif", "s02.tif"}));
    EXPECT_GT(qtest::ReadBytes(out + "/s02.tif").size(), 100000u);
}

}  // namespace
}  // namespace maintest
