// The main window built in the test process against the simulated scanner: its menus per model, its
// layout, the free-space check, the multi-frame command series, the device watch and the close
// protocol. Message boxes are answered by a recorder; prescans and scans are counted by a stand-in
// job, film moves by a stand-in that moves the simulated holder directly.
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <filesystem>

#include "image/edits.h"
#include "image/orvik_image.h"
#include "main_support.h"
#include "device/device_hooks.h"
#include "settings/orvik_lang.h"
#include "update/update.h"
#include "ui/gui_monitor.h"
#include "update/update_settings.h"
#include "ui/dialog_active_frame.h"
#include "ui/dialog_image_adjust.h"
#include "ui/dialog_update.h"
#include "ui/thumbnail_panel.h"
#include "ui/tool_commands.h"
#include "ui/meter.h"
#include "ui/tool_status.h"
#include "ui/tool_tables.h"
#include "ui/unit.h"
#include "ui/viewer.h"

namespace maintest {
namespace {

bool HasText(const uitest::BoxRecorder& boxes, const std::string& part)
{
    for (const auto& box : boxes.boxes)
        if (box.text.find(part) != std::string::npos)
            return true;
    return false;
}

std::string Log(const std::string& home) { return qtest::ReadFile(home + "/.local/share/Quorin/Debug.log"); }

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(MainFrameTest, StartsWithTheModelsMenusTitleAndLayout)
{
    uitest::BoxRecorder boxes;
    OpenMain();
    ASSERT_EQ(OrvikMain::g_pMain, main);
    ASSERT_TRUE(g_pScanner && g_pScanner->m_bReady);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    // Model 77: EEPROM kind 27 in the title; focus and manual items; slide holder: no "all" items.
    EXPECT_EQ(main->GetTitle(), DeviceText("Base_AppName") + "-EEPROM 27");
    for (int id : {1101, 1103, 1104, 1105, 1106, 1107, 1201, 1202, 1203, 1301, 1302, 1303, 1306, 1401, 1406, 1500,
                   1502, 1901, 1902, 1903})
        EXPECT_NE(Item(id), nullptr) << id;
    for (int id : {1102, 1204, 1300, 1304, 1305})
        EXPECT_EQ(Item(id), nullptr) << id;
    // The adjustment items wait for the first frame.
    EXPECT_FALSE(Item(1500)->IsEnabled());

    // Layout: a window made smaller than 640 x 480 snaps back.
    main->SetSize(600, 400);
    uitest::Pump(50);
    EXPECT_EQ(main->GetSize(), wxSize(640, 480));
    main->SetSize(900, 700);
    uitest::Pump(50);
    const wxSize client = main->GetClientSize();
    const wxScrollBar* x = main->GetScrollBarX();
    const int s = x->GetSize().y;
    EXPECT_EQ(x->GetPosition(), wxPoint(57, client.y - s - 21));
    EXPECT_EQ(x->GetSize().x, client.x - s - 57);
    EXPECT_EQ(main->GetScrollBarY()->GetPosition(), wxPoint(client.x - s, 67));
    EXPECT_FALSE(x->IsEnabled());  // no frame yet
    EXPECT_TRUE(uitest::Screenshot(main, "screenshot_main_frame.png"));
}

// A new user's resolution boxes start on an entry of the scanner's list (the built-in 1000 dpi is in
// no simulated model's list); a resolution kept in the user's settings file stays, shown as "Custom".
TEST_F(MainFrameTest, NewUsersResolutionsAreEntriesOfTheScannersList)
{
    std::string ini = qtest::ReadFile(home + "/sim.ini");
    ini.erase(ini.find("model = 77\n"), 11);
    const struct {
        int model;
        const char* file;  // the model file's keys, or none
        const char* scanShown;
        const char* outputShown;
        int dpi, outputDpi;
    } cases[] = {
        {77, nullptr, "1200", "1200", 1200, 1200},
        {44, nullptr, "800", "800", 800, 800},
        {77, "<DPI Value=\"1000\"/><OutputDPI Value=\"1000\"/>", "Custom", "Custom", 1000, 1000},
        {44, "<DPI Value=\"2000\"/>", "Custom", "800", 2000, 800},
    };
    for (const auto& c : cases) {
        ResetSettings();
        std::filesystem::remove(ModelSettingsPath(c.model).ToStdString());
        qtest::WriteFile(home + "/sim.ini", ini + "model = " + std::to_string(c.model) + "\n");
        if (c.file)
            qtest::WriteFile(ModelSettingsPath(c.model).ToStdString(),
                             std::string("<?xml version=\"1.0\"?><root>") + c.file + "</root>");
        OpenMain();
        ASSERT_EQ(g_nModelCode, c.model);
        OrvikDialogActiveFrameSetting* dialog = OrvikDialogActiveFrameSetting::g_pMain;
        ASSERT_NE(dialog, nullptr);
        auto* scan = dynamic_cast<wxComboBox*>(dialog->FindWindow(ID_AFS_ScanDPI));
        auto* output = dynamic_cast<wxComboBox*>(dialog->FindWindow(ID_AFS_OutputDPI));
        auto* scanCustom = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(ID_AFS_ScanCustom));
        ASSERT_TRUE(scan && output && scanCustom);
        EXPECT_EQ(scan->GetStringSelection(), c.scanShown) << c.model;
        EXPECT_EQ(output->GetStringSelection(), c.outputShown) << c.model;
        EXPECT_EQ(scanCustom->IsShown(), std::string(c.scanShown) == "Custom") << c.model;
        EXPECT_EQ(scanCustom->GetValue(), std::to_string(c.dpi)) << c.model;
        EXPECT_EQ(g_nDPI, c.dpi) << c.model;
        EXPECT_EQ(g_nOutputDPI, c.outputDpi) << c.model;
        CloseMain();
    }
}

TEST_F(MainFrameTest, MenusFollowTheCapabilityBytes)
{
    OpenMain();
    struct Case {
        uint8_t byte3, byte16;
        std::vector<int> present, absent;
    };
    const std::vector<Case> cases = {
        {0, 0, {1101, 1201}, {1102, 1103, 1107, 1202, 1203, 1204}},
        {1, 0, {1101, 1103, 1107, 1201, 1202, 1203}, {1102, 1204}},
        {1, 1, {1101, 1102, 1201, 1202, 1204}, {1103, 1107, 1203}},
    };
    for (const Case& c : cases) {
        g_pScanner->m_functionInfo.byFilmIndex = c.byte3;
        g_pScanner->m_functionInfo.byFocusAndEject = c.byte16;
        main->BuildMenuBar();
        for (int id : c.present)
            EXPECT_NE(Item(id), nullptr) << int(c.byte3) << int(c.byte16) << " " << id;
        for (int id : c.absent)
            EXPECT_EQ(Item(id), nullptr) << int(c.byte3) << int(c.byte16) << " " << id;
    }
    // The DMin check item belongs to a few models and shows the setting.
    g_nModelCode = 46;
    g_bDMin = 1;
    main->BuildMenuBar();
    ASSERT_NE(Item(1300), nullptr);
    EXPECT_TRUE(Item(1300)->IsChecked());
    EXPECT_EQ(Item(1903), nullptr);  // the manual is model 77's
    g_nModelCode = 77;
}

TEST_F(MainFrameTest, FreeSpaceCheckEstimatesAndReports)
{
    OpenMain();
    InquiryData& q = g_pScanner->m_inquiry;
    q.wOpticalDpi = 3600;
    q.wMaxWidth = 5400;
    q.wMaxHeight = 3600;
    g_nFilmType = 0;
    g_nPrescanDPI[0] = 320;
    EXPECT_NEAR(OrvikMain::EstimateMiB(false), 480.0 * 320 * 6 / 1048576, 1e-9);

    uitest::BoxRecorder boxes;
    workFreeMiB = 2;  // 3 x 0.879 = 2.64, truncated to 2
    EXPECT_TRUE(main->CheckFreeSpace(false));
    workFreeMiB = 1;
    EXPECT_FALSE(main->CheckFreeSpace(false));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              (DeviceText("Disk_Full") + "(2.64MB Free Space\nPath=" + g_strWorkDir + ")").utf8_string());

    // A scan resolution beyond the device's list is estimated at the list's end.
    const uint16_t list[] = {300, 600, 7200, 0};
    std::copy(std::begin(list), std::end(list), q.awResolutions);
    g_bEnableDefaultDPI[0] = 0;
    g_nDPI = 7200;
    const double at7200 = OrvikMain::EstimateMiB(true);
    g_nDPI = 9999;
    EXPECT_DOUBLE_EQ(OrvikMain::EstimateMiB(true), at7200);
    g_nDPI = 10;
    EXPECT_DOUBLE_EQ(OrvikMain::EstimateMiB(true), 1.5 * 300 * 300 * 6 / 1048576);

    // A current frame without selections needs no working space, but a writable output folder.
    auto* frame = AddOrRenewFrame(0, 200, 100, 8);
    frame->m_lstSelections.clear();
    EXPECT_EQ(OrvikMain::EstimateMiB(true), 0.0);
    workFreeMiB = 0;
    saveFreeMiB = 0;
    boxes.boxes.clear();
    g_strSaveDir = wxString::FromUTF8(home + "/Pictures/");
    std::filesystem::create_directories(home + "/Pictures");
    EXPECT_TRUE(main->CheckFreeSpace(true));
    EXPECT_TRUE(std::filesystem::is_empty(home + "/Pictures"));  // the test file went again
    g_strSaveDir = wxString::FromUTF8(home + "/missing/folder/");
    EXPECT_FALSE(main->CheckFreeSpace(true));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(home + "/missing/folder/"), std::string::npos) << boxes.boxes[0].text;
}

class StripTest : public MainFrameTest {
protected:
    std::string SimConfig() const override { return "model = 77\nholder = strip\nframes = 100\n"; }
};

TEST_F(StripTest, RangePrescanStartsAtFrameZeroAndStopsAtTheRangesEnd)
{
    OpenMain();
    g_pScanner->SetFilmIndex(5);
    g_pScanner->m_nFilmIndex = 5;
    main->RunCommand(IDM_Prescan_1_36);
    EXPECT_EQ(OrvikMain::g_bNewPrescan, 1);
    ASSERT_EQ(jobs.size(), 36u);
    for (int i = 0; i < 36; ++i)
        EXPECT_TRUE(jobs[i].prescan && jobs[i].filmIndex == i) << i;
    ASSERT_EQ(moves.size(), 36u);  // to frame 0, then 35 moves in between
    EXPECT_EQ(moves.front(), 0);
    EXPECT_EQ(moves.back(), 35);
    EXPECT_EQ(g_pScanner->m_nFilmIndex, 35);  // a range ends where it stopped
}

// Each prescan of a range or a list knows which frame of how many it is (the progress dialog's
// title shows it); after the series there is none.
TEST_F(StripTest, SeriesPrescansCountTheirFrames)
{
    std::vector<std::pair<int, int>> steps;
    OpenMain();
    OrvikMain::s_runJob = [&](wxWindow*, bool) {
        steps.emplace_back(PrescanSeriesStep().frame, PrescanSeriesStep().count);
        return steps.size() == 3 ? 5101 : 5100;  // stopped at the third
    };
    main->RunCommand(IDM_Prescan_1_36);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 36}, {2, 36}, {3, 36}}));
    EXPECT_EQ(PrescanSeriesStep().count, 0);
    steps.clear();
    chosenFrames = {2, 150, 4};
    main->RunCommand(IDM_PrescanCustom);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(PrescanSeriesStep().count, 0);
    steps.clear();
    main->RunCommand(IDM_PrescanCurrentFrame);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(StripTest, AllFramesPrescanMovesBackToFrameZeroAfterACancel)
{
    OpenMain();
    jobResult = [](bool, int count) { return count == 3 ? 5101 : 5100; };
    main->RunCommand(IDM_PrescanAll);
    EXPECT_EQ(jobs.size(), 3u);
    EXPECT_EQ(moves, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(g_pScanner->m_nFilmIndex, 0);
}

TEST_F(StripTest, ListCommandsSkipLargeNumbersAndStopAtAMissedTarget)
{
    OpenMain();
    chosenFrames = {2, 150, 4};
    main->RunCommand(IDM_PrescanCustom);
    EXPECT_EQ(moves, (std::vector<int>{2, 4}));
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1].filmIndex, 4);

    // Multi-scan: the run frame count is the number chosen; a move that lands elsewhere ends it.
    jobs.clear();
    moves.clear();
    moveWorks = false;
    chosenFrames = {7, 8};
    main->RunCommand(IDM_MultiScanToFile);
    EXPECT_EQ(OrvikMain::g_nRunFrameCount, 2);
    EXPECT_EQ(moves, (std::vector<int>{7}));
    EXPECT_TRUE(jobs.empty());
}

// A holder of four slides: every range and list ends cleanly at its last frame, without a move the
// device would fail and without an error box.
class FourSlidesTest : public MainFrameTest {
protected:
    std::string SimConfig() const override { return "model = 77\nholder = slide\nframes = 4\n"; }
};

TEST_F(FourSlidesTest, RangesAndListsStopAtTheHoldersLastFrame)
{
    OpenMain();
    uitest::BoxRecorder boxes;
    struct Case {
        const char* what;
        std::function<void()> run;
        bool prescan;
    } cases[] = {
        {"prescan 1 to 36", [&] { main->RunCommand(IDM_Prescan_1_36); }, true},
        {"custom prescan", [&] { chosenFrames = {1, 3, 6, 2}; main->RunCommand(IDM_PrescanCustom); }, true},
        {"multi-scan", [&] { chosenFrames = {0, 2, 3, 7}; main->RunCommand(IDM_MultiScanToFile); }, false},
        {"range scan 36", [&] { ToolRequest(main, ID_Req_ScanRange36, 36); }, false},
    };
    for (const Case& c : cases) {
        g_pScanner->SetFilmIndex(0);
        g_pScanner->m_nFilmIndex = 0;
        jobs.clear();
        moves.clear();
        c.run();
        ASSERT_FALSE(jobs.empty()) << c.what;
        EXPECT_EQ(jobs.back().filmIndex, 3) << c.what;
        for (const Job& j : jobs)
            EXPECT_EQ(j.prescan, c.prescan) << c.what;
        for (int m : moves)
            EXPECT_LE(m, 3) << c.what;
        EXPECT_EQ(g_pScanner->m_nFilmIndex, 3) << c.what;
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// Sharing edition: the upload messages follow a multi-scan's series, never a multi-scan that a
// cancelled scan setup or a full working folder ended before its first frame.
TEST_F(StripTest, MultiScanShowsTheUploadMessagesOnlyAfterItsSeries)
{
    OpenMain();
    g_bSharingEdition = 1;
    g_bSharing = 1;
    g_bCloudStorage = 0;
    main->m_bScanSetupRequest = 1;
    chosenFrames = {1, 2};
    const std::string uploaded = DeviceText("Dialog_facebook_UploadOK").ToStdString();
    struct Case {
        int setup;
        int64_t workFree;
        size_t scans;
        bool message;
    } cases[] = {{5100, 1 << 20, 2, true}, {5101, 1 << 20, 0, false}, {5100, 0, 0, false}};
    for (const Case& c : cases) {
        jobs.clear();
        scanSetupResult = c.setup;
        workFreeMiB = c.workFree;
        uitest::BoxRecorder boxes;
        main->RunCommand(IDM_MultiScanToFile);
        EXPECT_EQ(jobs.size(), c.scans) << c.setup << " " << c.workFree;
        EXPECT_EQ(HasText(boxes, uploaded), c.message) << c.setup << " " << c.workFree;
    }
    g_bSharingEdition = 0;
}

TEST_F(StripTest, SelectedFramesScanWaitsAtMostTwentyPollsForAFrame)
{
    OpenMain();
    for (int n : {1, 3}) {
        auto* frame = AddOrRenewFrame(n, 120, 80, 8);
        frame->m_bSelected = 1;
    }
    moveWorks = false;  // the holder never reaches frame 1 or 3
    main->RunCommand(IDM_ScanSelectedToFile);
    EXPECT_EQ(OrvikMain::g_nRunFrameCount, 2);
    ASSERT_EQ(jobs.size(), 2u);  // scanned regardless
    EXPECT_FALSE(jobs[0].prescan);
    const std::string log = Log(home);
    EXPECT_EQ(Count(log, "don't go to target-2"), 2) << log;
    EXPECT_EQ(Count(log, "Scan OK"), 1);
    EXPECT_EQ(g_nCurrentFrame, 1);
}

TEST_F(MainFrameTest, ScanCommandsRunTheSetupFirstAndTheSpaceKeyEveryThirdPress)
{
    OpenMain();
    main->RunCommand(IDM_ScanCurrentFrame);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(scanSetups, 0);
    EXPECT_EQ(g_bScanSuccessMessage, 0);  // cleared when the command ends

    chosenFrames = {0};
    int presses = 0;
    for (int i = 0; i < 4; ++i)
        main->SpaceKeyPressed(presses);
    EXPECT_EQ(main->m_bScanSetupRequest, 1);
    EXPECT_EQ(scanSetups, 2);  // the 1st and the 4th press
    EXPECT_EQ(jobs.size(), 3u);

    // A cancelled scan setup ends the command before any scan.
    scanSetupResult = 5101;
    main->RunCommand(IDM_ScanCurrentFrame);
    EXPECT_EQ(jobs.size(), 3u);

    // A failed free-space check ends it too.
    scanSetupResult = 5100;
    uitest::BoxRecorder boxes;
    workFreeMiB = 0;
    saveFreeMiB = 0;
    main->RunCommand(IDM_ScanCurrentFrame);
    EXPECT_EQ(jobs.size(), 3u);
    EXPECT_TRUE(HasText(boxes, "MB Free Space"));
}

TEST_F(MainFrameTest, RotateFlipAndZoomWorkOnTheCurrentFrame)
{
    OpenMain();
    main->RunCommand(IDM_Rotate90Left);  // no frame: only the view refresh
    AddOrRenewFrame(0, 400, 300, 8);
    OrvikImage* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    main->RunCommand(IDM_Rotate90Right);
    main->RunCommand(IDM_FlipHorizontal);
    EXPECT_EQ(frame->m_lstEdits.size(), 2u);
    main->RunCommand(IDM_ZoomIn);
    main->RunCommand(IDM_ZoomIn);
    main->RunCommand(IDM_ZoomIn);
    EXPECT_EQ(g_nZoomLevel, 3);
    // Zoomed beyond the viewer, the scroll bars reach exactly the hidden part of the picture.
    const wxScrollBar* x = main->GetScrollBarX();
    ASSERT_TRUE(frame->m_pDisplayBitmap);
    const int hidden = frame->m_pDisplayBitmap->GetWidth() - OrvikViewer::g_pMain->GetClientSize().x;
    ASSERT_GT(hidden, 0);
    EXPECT_TRUE(x->IsEnabled());
    EXPECT_EQ(x->GetRange() - x->GetThumbSize(), hidden);
    EXPECT_EQ(x->GetThumbPosition(), 0);
    main->RunCommand(IDM_Revert);
    EXPECT_TRUE(frame->m_lstEdits.empty());
    EXPECT_EQ(g_nZoomLevel, 1);
}

// A preview that fits the viewer and is a little taller than it once turned: after "Rotate right"
// it still fills the viewer's height (scaled to fit), it does not drop to half its size.
TEST_F(MainFrameTest, RotateRightKeepsThePreviewFittingTheViewer)
{
    OpenMain();
    const wxSize viewer = OrvikViewer::g_pMain->GetClientSize();
    ASSERT_GT(viewer.y, 150);
    AddOrRenewFrame(0, viewer.y + 20, viewer.y - 40, 8);
    OrvikImage* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    const wxSize before(frame->m_pDisplayBitmap->GetWidth(), frame->m_pDisplayBitmap->GetHeight());
    EXPECT_EQ(before, wxSize(viewer.y + 20, viewer.y - 40));
    main->RunCommand(IDM_Rotate90Right);
    const wxSize after(frame->m_pDisplayBitmap->GetWidth(), frame->m_pDisplayBitmap->GetHeight());
    EXPECT_EQ(after.y, viewer.y);
    EXPECT_NEAR(after.x, (viewer.y - 40) * viewer.y / (viewer.y + 20), 1);
    EXPECT_FALSE(main->GetScrollBarY()->IsEnabled());
}

// A preview smaller than the viewer fills it after Preview > Fit to window (or Ctrl+0): aspect kept,
// no scroll bars, the zoom field shows the fraction; a zoom step leaves the fit, Revert too.
TEST_F(MainFrameTest, FitToWindowFillsTheViewer)
{
    OpenMain();
    wxMenuItem* item = Item(IDM_ZoomFit);
    ASSERT_NE(item, nullptr);
    std::unique_ptr<wxAcceleratorEntry> key(item->GetAccel());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->GetKeyCode(), '0');
    EXPECT_EQ(key->GetFlags(), wxACCEL_CTRL);
    AddOrRenewFrame(0, 200, 120, 8);
    OrvikImage* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    const wxSize viewer = OrvikViewer::g_pMain->GetClientSize();
    ASSERT_GT(viewer.x, 200);
    ASSERT_GT(viewer.y, 120);
    wxCommandEvent menu(wxEVT_MENU, IDM_ZoomFit);
    main->GetEventHandler()->ProcessEvent(menu);  // as the menu item or its key sends it
    const wxSize shown(frame->m_pDisplayBitmap->GetWidth(), frame->m_pDisplayBitmap->GetHeight());
    EXPECT_TRUE(shown.x == viewer.x || shown.y == viewer.y) << shown.x << "x" << shown.y;
    EXPECT_LE(shown.x, viewer.x);
    EXPECT_LE(shown.y, viewer.y);
    EXPECT_NEAR(shown.x * 120.0 / shown.y, 200, 2);
    EXPECT_FALSE(main->GetScrollBarX()->IsEnabled());
    EXPECT_FALSE(main->GetScrollBarY()->IsEnabled());
    const int percent = static_cast<int>(std::lround(shown.x * 100.0 / 200));
    EXPECT_EQ(OrvikToolStatus::g_pMain->GetField(OrvikToolStatus::Zoom)->GetValue(),
              wxString::Format("Zoom: %d%%", percent));
    // The ruler still counts picture pixels: its "150" stands at 150 x the fitted zoom.
    bool found = false;
    for (const OrvikMeterTick& t : OrvikMeterX::g_pMain->Ticks())
        if (t.label == "150") {
            found = true;
            EXPECT_NEAR(t.pos, 150.0 * shown.x / 200, 1.5);
        }
    EXPECT_TRUE(found);
    uitest::Pump(30);
    EXPECT_TRUE(uitest::Screenshot(main, "screenshot_main_fit.png"));
    main->RunCommand(IDM_ZoomIn);
    EXPECT_EQ(g_nZoomLevel, 2);
    EXPECT_EQ(g_bZoomFit, 0);
    EXPECT_EQ(frame->m_pDisplayBitmap->GetWidth(), 400);
    main->RunCommand(IDM_ZoomFit);
    main->RunCommand(IDM_Revert);
    EXPECT_EQ(g_bZoomFit, 0);
    EXPECT_EQ(frame->m_pDisplayBitmap->GetWidth(), 200);
}

// Undo and Redo in the Scan menu beside Revert, with Ctrl+Z and Ctrl+Shift+Z: a crop drawn with the
// mouse, a quarter turn and the colour edits of one OK of the image adjustment are taken back one
// at a time and brought back; the selection field follows.
TEST_F(MainFrameTest, UndoAndRedoTakeBackSingleEdits)
{
    OpenMain();
    const struct {
        int id, flags;
    } keys[] = {{IDM_Undo, wxACCEL_CTRL}, {IDM_Redo, wxACCEL_CTRL | wxACCEL_SHIFT}};
    for (const auto& k : keys) {
        ASSERT_NE(Item(k.id), nullptr) << k.id;
        std::unique_ptr<wxAcceleratorEntry> key(Item(k.id)->GetAccel());
        ASSERT_TRUE(key) << k.id;
        EXPECT_EQ(key->GetKeyCode(), 'Z');
        EXPECT_EQ(key->GetFlags(), k.flags);
    }
    main->RunCommand(IDM_Undo);  // no frame yet: nothing happens
    AddOrRenewFrame(0, 400, 300, 8);
    OrvikImage* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    OrvikViewer* viewer = OrvikViewer::g_pMain;
    auto menu = [this](int id) {
        wxCommandEvent ev(wxEVT_MENU, id);
        main->GetEventHandler()->ProcessEvent(ev);  // as the item or its key sends it
    };
    auto selectionField = [] { return OrvikToolStatus::g_pMain->GetField(OrvikToolStatus::Selection)->GetValue(); };
    const wxString oneCrop = StatusSelectionText(1), twoCrops = StatusSelectionText(2);
    // A drag inside the only crop draws a second crop.
    uitest::Drag(viewer, {50, 40}, {170, 120});
    ASSERT_EQ(frame->m_lstSelections.size(), 2u);
    EXPECT_EQ(selectionField(), twoCrops);
    main->RunCommand(IDM_Rotate90Right);
    EXPECT_EQ(frame->m_imgBase.GetWidth(), 300);
    frame->m_nCurrentSelection = 0;
    std::vector<std::unique_ptr<OrvikImageModify>> ok;
    ok.push_back(std::make_unique<OrvikImageModify_MoreRed>(2));
    ok.push_back(std::make_unique<OrvikImageModify_MoreBlue>(1));
    ApplyEditsToCurrentFrame(std::move(ok));
    EXPECT_EQ(frame->m_lstSelections[0]->m_lstEdits.size(), 2u);

    menu(IDM_Undo);  // both colour edits of the OK
    EXPECT_TRUE(frame->m_lstSelections[0]->m_lstEdits.empty());
    menu(IDM_Undo);  // the turn
    EXPECT_EQ(frame->m_imgBase.GetWidth(), 400);
    menu(IDM_Undo);  // the drawn crop
    EXPECT_EQ(frame->m_lstSelections.size(), 1u);
    EXPECT_EQ(selectionField(), oneCrop);
    menu(IDM_Undo);  // nothing left
    EXPECT_EQ(frame->m_lstSelections.size(), 1u);

    menu(IDM_Redo);
    ASSERT_EQ(frame->m_lstSelections.size(), 2u);
    EXPECT_EQ(selectionField(), twoCrops);
    menu(IDM_Redo);
    EXPECT_EQ(frame->m_imgBase.GetWidth(), 300);
    menu(IDM_Redo);
    EXPECT_EQ(frame->m_lstSelections[0]->m_lstEdits.size(), 2u);
    uitest::Pump(20);
    EXPECT_TRUE(uitest::Screenshot(main, "screenshot_main_redo.png"));
    main->RunCommand(IDM_Revert);
    menu(IDM_Redo);
    EXPECT_TRUE(frame->m_lstEdits.empty());
}

// A deleted crop that is undone comes back under its old number with its rectangle, and Redo
// deletes the same crop again.
TEST_F(MainFrameTest, UndoneCropDeletionKeepsTheCropsNumber)
{
    OpenMain();
    AddOrRenewFrame(0, 400, 300, 8);
    OrvikImage* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    OrvikViewer* viewer = OrvikViewer::g_pMain;
    // A crop drawn inside the whole-picture crop, that one shrunk by its corner, a third drawn beside.
    uitest::Drag(viewer, {20, 20}, {80, 70});
    const OrvikSelection& whole = *frame->m_lstSelections[0];
    uitest::Drag(viewer, {whole.m_nRight - 1, whole.m_nBottom - 1}, {95, 75});
    uitest::Drag(viewer, {110, 80}, {180, 140});
    ASSERT_EQ(frame->m_lstSelections.size(), 3u);
    std::vector<OrvikSelection> crops;
    for (const auto& sel : frame->m_lstSelections)
        crops.push_back(sel->CopyGeometry());

    uitest::Mouse(viewer, wxEVT_LEFT_DOWN, {50, 45}, true);  // a click inside crop 2 selects it
    uitest::Mouse(viewer, wxEVT_LEFT_UP, {50, 45}, false);
    ASSERT_EQ(frame->m_nCurrentSelection, 1);
    wxKeyEvent del(wxEVT_CHAR);
    del.m_keyCode = del.m_uniChar = WXK_DELETE;
    del.SetEventObject(viewer);
    viewer->GetEventHandler()->ProcessEvent(del);
    ASSERT_EQ(frame->m_lstSelections.size(), 2u);
    EXPECT_TRUE(frame->m_lstSelections[1]->SameGeometry(crops[2]));

    main->RunCommand(IDM_Undo);
    ASSERT_EQ(frame->m_lstSelections.size(), 3u);
    for (size_t i = 0; i < crops.size(); ++i)
        EXPECT_TRUE(frame->m_lstSelections[i]->SameGeometry(crops[i])) << "crop " << i + 1;
    EXPECT_EQ(frame->m_nCurrentSelection, 1);  // the crop brought back is the selected one
    uitest::Pump(20);
    EXPECT_TRUE(uitest::Screenshot(main, "screenshot_main_undo_delete.png"));

    main->RunCommand(IDM_Redo);
    ASSERT_EQ(frame->m_lstSelections.size(), 2u);
    EXPECT_TRUE(frame->m_lstSelections[0]->SameGeometry(crops[0]));
    EXPECT_TRUE(frame->m_lstSelections[1]->SameGeometry(crops[2]));
}

// The frame settings' selection size and information lines follow a turn, a crop changed in the
// viewer and a change of the ruler unit.
TEST_F(MainFrameTest, FrameSettingsLinesFollowTurnsCropsAndTheRulerUnit)
{
    OpenMain();
    g_nUnit = 0;
    AddOrRenewFrame(0, 400, 300, 8);
    OrvikImage* frame = CurrentFrame();
    ASSERT_NE(frame, nullptr);
    OrvikDialogActiveFrameSetting* settings = OrvikDialogActiveFrameSetting::g_pMain;
    ASSERT_NE(settings, nullptr);
    settings->RefreshInformation();
    const std::vector<wxString> before = settings->InformationLines();
    const auto value = [](const wxString& line) { return line.AfterFirst(':').Trim(false); };

    main->RunCommand(IDM_Rotate90Left);
    std::vector<wxString> lines = settings->InformationLines();
    EXPECT_EQ(value(lines[2]), value(before[3])) << lines[2];  // width and height swapped
    EXPECT_EQ(value(lines[3]), value(before[2])) << lines[3];

    OrvikSelection* sel = frame->CurrentSelection();
    ASSERT_NE(sel, nullptr);
    sel->m_nRight = sel->m_nLeft + (sel->m_nRight - sel->m_nLeft) / 2;
    ViewerHooks().cropsChanged();  // as the viewer reports a dragged crop
    EXPECT_NE(settings->InformationLines()[2], lines[2]);
    lines = settings->InformationLines();

    // The main window's unit button cycles px -> cm.
    for (wxWindow* child : main->GetChildren())
        if (auto* unit = dynamic_cast<OrvikUnit*>(child))
            unit->NextUnit();
    EXPECT_EQ(g_nUnit, 1);
    EXPECT_TRUE(settings->InformationLines()[2].EndsWith(" cm")) << settings->InformationLines()[2];
    g_nUnit = 0;
}

TEST_F(MainFrameTest, HolderRemovedAndInsertedClearsFramesAndStartsTheScanEvent)
{
    OpenMain();
    TickWhen([] { return true; });
    ASSERT_TRUE(main->GetHolderInserted());
    AddOrRenewFrame(0, 120, 80, 8);
    Control("holder = removed\n");
    TickWhen([] { return !g_pScanner->m_bHolderInserted; });
    EXPECT_FALSE(main->GetHolderInserted());
    EXPECT_TRUE(g_lstFrames.empty());
    EXPECT_FALSE(main->m_pScanSubItem->IsEnabled());
    EXPECT_FALSE(main->m_pPrescanSubItem->IsEnabled());

    chosenFrames = {0};  // a multi-scan event scans the frame under the head
    Control("holder = inserted\n");
    TickWhen([] { return g_pScanner->m_bHolderInserted && g_pScanner->m_nHolderEvent != 0; });
    EXPECT_TRUE(main->m_pScanSubItem->IsEnabled());
    // The insertion event (1) scanned the current frame.
    ASSERT_FALSE(jobs.empty());
    EXPECT_FALSE(jobs.back().prescan);
}

TEST_F(MainFrameTest, TimerRestsWhileACommandRuns)
{
    OpenMain();
    TickWhen([] { return true; });
    // A tick inside a running job (its modal dialog pumps the timer) starts nothing of its own.
    jobResult = [this](bool, int) {
        g_pScanner->m_nHolderEvent = 1;
        main->OnTimerTick();
        return 5100;
    };
    main->RunCommand(IDM_ScanCurrentFrame);
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(g_pScanner->m_nHolderEvent, 1);  // left for the next tick
}

TEST_F(MainFrameTest, DeviceLostShowsTheErrorAndCloses)
{
    OpenMain();
    uitest::BoxRecorder boxes;
    Control("status_error = 0x90005\n");
    TickWhen([] { return !g_pScanner->m_bReady; });
    uitest::Pump(30);
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes[0].text.rfind(DeviceText("Dialog_Init_ErrorMsg").utf8_string() + "(", 0), 0u)
        << boxes.boxes[0].text;
    EXPECT_EQ(OrvikMain::g_pMain, nullptr);
    EXPECT_EQ(g_pScanner, nullptr);  // deleted with the window
    main = nullptr;
    // Settings are not saved without a ready device.
    EXPECT_FALSE(qtest::FileExists(home + "/.local/share/Quorin/setup_1.00_77.xml"));
}

TEST_F(MainFrameTest, CloseSavesBothSettingsFiles)
{
    OpenMain();
    g_nDPI = 1234;
    main->RunCommand(IDM_Exit);
    uitest::Pump(30);
    EXPECT_EQ(OrvikMain::g_pMain, nullptr);
    main = nullptr;
    ResetSettings();
    g_strLang.clear();
    g_nModelCode = 77;
    ASSERT_TRUE(LoadModelSettings());
    ASSERT_TRUE(LoadGlobalSettings());
    EXPECT_EQ(g_nDPI, 1234);
    EXPECT_EQ(g_strLang, "English");
}

TEST_F(MainFrameTest, HostExitRequestReportsTheFailedImportWithoutSaving)
{
    OpenMain();
    g_bHostMode = 1;
    uitest::BoxRecorder boxes;
    qtest::WriteFile(home + "/.local/share/Quorin/image_exit.tmp", "");
    main->OnTimerTick();
    uitest::Pump(30);
    EXPECT_EQ(OrvikMain::g_pMain, nullptr);
    main = nullptr;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Import Velmora fail , Please import again .");
    EXPECT_FALSE(qtest::FileExists(home + "/.local/share/Quorin/setup_1.00_77.xml"));
}

TEST_F(MainFrameTest, UpdateOfferAtStartAndTheMessagesAfterADownload)
{
    qtest::WriteFile(home + "/.local/share/Quorin/update.xml",
                     "<update><model code=\"77\" sw_version=\"1.00\" sw_subversion=\"76\" fw_version=\"1.00\" "
                     "file_size=\"100\"/></update>");
    OpenMain();
    ASSERT_NE(main->m_pUpdate, nullptr);
    EXPECT_TRUE(main->m_pUpdate->IsShown());

    struct Case {
        std::atomic<uint8_t>* flag;
        std::string text;
    };
    const Case cases[] = {
        {&g_bUpdateDownloadFinished,
         "Download successfully. Please close Quorin and new version will be installed automatically."},
        {&g_bUpdateDownloadFailed, "Error connect to server"},
    };
    for (const Case& c : cases) {
        main->m_pUpdate->Hide();
        uitest::BoxRecorder boxes;
        *c.flag = 1;
        main->OnTimerTick();
        main->m_timer.Stop();
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(*c.flag, 0);  // read and cleared
    }
    // After the failure the update window comes back.
    EXPECT_TRUE(main->m_pUpdate->IsShown());
}

// Help > Check for updates at start: off, the start offers nothing whatever update.xml holds; the
// item turns it on again and saves it to setup_update.xml at once.
TEST_F(MainFrameTest, UpdateCheckMenuItemTurnsTheStartUpOfferOff)
{
    qtest::WriteFile(home + "/.local/share/Quorin/update.xml",
                     "<update><model code=\"77\" sw_version=\"1.00\" sw_subversion=\"76\" file_size=\"100\"/></update>");
    g_bUpdateCheck = 0;
    OpenMain();
    EXPECT_EQ(main->m_pUpdate, nullptr);
    wxMenuItem* item = main->GetMenuBar()->FindItem(IDM_UpdateCheck);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabelText(), OrvikLang::Menu_Help_UpdateCheck(g_pLang));
    EXPECT_FALSE(item->IsChecked());
    main->RunCommand(IDM_UpdateCheck);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_EQ(g_bUpdateCheck, 1);
    EXPECT_NE(qtest::ReadFile(home + "/.local/share/Quorin/setup_update.xml").find("<UpdateCheck Value=\"1\"/>"),
              std::string::npos);
    ResetUpdateSettings();
}

// Installed by the package manager: the update window names no software download but the package
// manager; the firmware download stays.
TEST_F(MainFrameTest, PackagedProgramsUpdateWindowPointsToThePackageManager)
{
    OpenMain();  // the language texts
    ASSERT_FALSE(OrvikLang::Dialog_Update_PackageManager(g_pLang).empty());
    qtest::TempDir program;
    qtest::WriteFile(program / "PACKAGED", "deb\n");
    const std::filesystem::path before = std::filesystem::current_path();
    UpdateOffer offer;
    offer.software = offer.firmware = true;
    for (const bool packaged : {true, false}) {
        std::filesystem::current_path(packaged ? std::filesystem::path(program.path()) : before);
        auto* window = new OrvikDialogUpdate(nullptr, offer);
        int downloadButtons = 0;
        bool pointsToPackageManager = false;
        for (wxWindow* child : window->GetChildren()) {
            if (auto* b = dynamic_cast<wxButton*>(child); b && b->IsShown() && b->IsEnabled() &&
                                                          b->GetLabel() == OrvikLang::Dialog_Update_DL(g_pLang))
                ++downloadButtons;
            if (auto* t = dynamic_cast<wxStaticText*>(child))
                pointsToPackageManager |= t->GetLabel() == OrvikLang::Dialog_Update_PackageManager(g_pLang);
        }
        EXPECT_EQ(downloadButtons, packaged ? 1 : 2) << packaged;
        EXPECT_EQ(pointsToPackageManager, packaged);
        window->Destroy();
        uitest::Pump(50);
    }
    std::filesystem::current_path(before);
}

TEST_F(MainFrameTest, CalibrationRequestOfTheDeviceRunsTheCalibration)
{
    OpenMain();
    uitest::BoxRecorder boxes;
    Control("holder = removed\ncalibration_request = 1\n");
    TickWhen([] { return g_pScanner->m_bStatusBit7 && !g_pScanner->m_bHolderInserted; });
    EXPECT_TRUE(boxes.boxes.empty());  // no holder: no warning
    // The calibration cleared the device's request.
    EXPECT_TRUE(qtest::WaitFor([] { return !g_pScanner->m_bStatusBit7; }, 5000));
}

class Model81Test : public MainFrameTest {
protected:
    std::string SimConfig() const override { return "model = 81\nholder = strip\n"; }
};

TEST_F(Model81Test, SpeedModeRefreshSwitchesTheScanItemsAndThumbnails)
{
    OpenMain();
    ASSERT_NE(OrvikDialogThumbnailPanel::g_pMain, nullptr);
    g_nStartNumber = 7;
    main->SpeedModeRefresh(false);
    EXPECT_EQ(g_nStartNumber, 1);
    EXPECT_FALSE(main->m_pPrescanSubItem->IsEnabled());
    EXPECT_FALSE(main->m_pScanSubItem->IsEnabled());
    EXPECT_FALSE(main->m_pRevertItem->IsEnabled());
    EXPECT_FALSE(main->m_apAdjustItems[0]->IsEnabled());
    EXPECT_FALSE(OrvikDialogThumbnailPanel::g_pMain->IsShown());
    main->SpeedModeRefresh(true);
    EXPECT_TRUE(main->m_pPrescanSubItem->IsEnabled());
    EXPECT_TRUE(main->m_pRevertItem->IsEnabled());
    EXPECT_TRUE(main->m_apAdjustItems[0]->IsEnabled());
    EXPECT_TRUE(OrvikDialogThumbnailPanel::g_pMain->IsShown());
    // Byte 16: the "all" items exist and follow the holder kind.
    EXPECT_NE(Item(1102), nullptr);
    EXPECT_NE(Item(1204), nullptr);
}

class NoScannerTest : public MainFrameTest {
protected:
    std::string SimConfig() const override { return "no_scanner = 1\n"; }
};

TEST_F(NoScannerTest, FirstTickReportsTheMissingScannerAndCloses)
{
    uitest::BoxRecorder boxes;
    OpenMain();
    uitest::Pump(30);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(DeviceText("Dialog_Init_ErrorMsg").utf8_string()), std::string::npos);
    EXPECT_EQ(OrvikMain::g_pMain, nullptr);
    main = nullptr;
}

}  // namespace
}  // namespace maintest
