// The main tool strip built in the test process: film type menus writing the settings and the
// labels, the commands its buttons and menus send to the main window, the controls per scanner and
// their enable state by holder.
#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "settings/settings.h"
#include "tool_support.h"
#include "ui/dialog_film_index.h"
#include "ui/dialog_film_move.h"
#include "ui/thumbnail_panel.h"
#include "ui/tool_commands.h"
#include "ui/tool_main.h"

namespace {

// The strip with its pop-up menus answered by the test: each pop-up records the menu it showed
// and returns the next planned choice.
class ScriptedToolMain : public OrvikToolMain {
public:
    using OrvikToolMain::OrvikToolMain;
    std::vector<int> choices;
    std::vector<wxMenu*> shown;

protected:
    int ChooseFromMenu(wxMenu* menu, wxWindow*) override
    {
        shown.push_back(menu);
        if (choices.empty())
            return wxID_NONE;
        const int id = choices.front();
        choices.erase(choices.begin());
        return id;
    }
};

class ToolMainTest : public tooltest::ToolTest {
protected:
    void TearDown() override
    {
        if (host)
            host->Destroy();
        uitest::Pump(10);
        ToolTest::TearDown();
    }
    ScriptedToolMain* Make(const ToolMainConfig& config)
    {
        host = new tooltest::HostFrame;
        auto* strip = new ScriptedToolMain(host, config);
        host->SetClientSize(900, 42);  // the strip fills the frame
        host->Show();
        uitest::Pump(20);
        return strip;
    }
    static bool Checked(wxMenu* menu, int id)
    {
        wxMenuItem* item = menu->FindItem(id);
        return item && item->IsChecked();
    }
    tooltest::HostFrame* host = nullptr;
};

TEST_F(ToolMainTest, CatalogueChoiceReachesSettingsLabelsAndCheckMarks)
{
    auto* strip = Make({64, true, false, false, 1});
    strip->SetHolderKind(2);
    EXPECT_EQ(strip->GetHolderLabel(), "120 Positive - 6 x 4.5");  // FilmIndex starts at 1

    strip->choices = {1048};  // Negative > Fuji > fourth film
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_FilmType));
    EXPECT_EQ(g_nFilmType, 1);
    EXPECT_EQ(g_nBrandType, 2);
    EXPECT_EQ(g_nFilmTermType, 3);
    EXPECT_EQ(strip->GetFilmLabel(), "Fuji 800");
    EXPECT_EQ(IPAnalysis().m_strChosenFilm, "Fuji 800");
    EXPECT_EQ(strip->GetHolderLabel(), "120 Negative - 6 x 4.5");

    strip->choices = {1074};  // 120 film size > "6 x 7"
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_FilmTypeArrow));
    EXPECT_EQ(g_nFilmIndex, 5);
    EXPECT_EQ(g_nFilmType, 1);
    EXPECT_EQ(strip->GetHolderLabel(), "120 Negative - 6 x 7");

    // Both pop-ups were the 120 menu, and the next one carries exactly the matching check marks.
    ASSERT_EQ(strip->shown.size(), 2u);
    wxMenu* menu = strip->PrepareFilmTypeMenu();
    EXPECT_EQ(strip->shown[0], menu);
    EXPECT_TRUE(Checked(menu, 1048));
    EXPECT_TRUE(Checked(menu, 1074));
    EXPECT_FALSE(Checked(menu, 1040));
    EXPECT_FALSE(Checked(menu, 1070));
    EXPECT_TRUE(host->commands.empty());  // film choices start no command

    // A plain holder pops up the tree without the sizes.
    strip->SetHolderKind(0);
    EXPECT_EQ(strip->GetHolderLabel(), " Negative");
    wxMenu* plain = strip->PrepareFilmTypeMenu();
    EXPECT_NE(plain, menu);
    EXPECT_EQ(plain->FindItem(1074), nullptr);
    EXPECT_TRUE(Checked(plain, 1048));
    EXPECT_TRUE(uitest::Screenshot(strip, "screenshot_tool_main_64.png"));
}

TEST_F(ToolMainTest, FormatMenuOfOtherModels)
{
    auto* strip = Make({60, true, false, false, 1});
    strip->SetHolderKind(3);
    strip->choices = {1016};  // Negative, "6 x 4.5 x 2"
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_FilmType));
    EXPECT_EQ(g_nFilmType, 1);
    EXPECT_EQ(g_nFilmIndex, 2);
    EXPECT_EQ(strip->GetHolderLabel(), "120 Film-6 x 4.5 x 2");
    EXPECT_EQ(strip->GetFilmLabel(), "");
    wxMenu* formats = strip->PrepareFilmTypeMenu();
    EXPECT_TRUE(Checked(formats, 1016));
    EXPECT_FALSE(Checked(formats, 1006));

    strip->SetHolderKind(1);
    EXPECT_EQ(strip->GetHolderLabel(), "");
    wxMenu* plain = strip->PrepareFilmTypeMenu();
    EXPECT_EQ(plain->GetMenuItemCount(), 1u);
    EXPECT_NE(plain->FindItem(1001), nullptr);
    EXPECT_FALSE(Checked(plain, 1001));  // the film type is negative
}

TEST_F(ToolMainTest, ButtonsAndMenusSendTheMainWindowCommands)
{
    auto* strip = Make({77, true, false, true, 1});
    const struct {
        int button;
        int choice;  // for arrows
        int command, value;
    } cases[] = {
        {ID_TM_Prescan, 0, ID_Cmd_PrescanCurrentFrame, 0},
        {ID_TM_Scan, 0, ID_Cmd_ScanCurrentFrame, 0},
        {ID_TM_Preference, 0, ID_Cmd_Preference, 0},
        {ID_TM_Sharing, 0, ID_Cmd_Preference, 0},
        {ID_TM_CloudStorage, 0, ID_Cmd_Preference, 0},
        {ID_TM_PrescanArrow, 1105, ID_Cmd_Prescan1_80, 0},
        {ID_TM_PrescanArrow, 1107, ID_Cmd_PrescanCustom, 0},
        {ID_TM_ScanArrow, 1203, ID_Cmd_MultiScanToFile, 0},
        {ID_TM_ImageAdjustArrow, 1502, ID_Cmd_CurveAndLevels, 0},
    };
    strip->EnableImageAdjust(true);
    for (const auto& c : cases) {
        host->commands.clear();
        host->values.clear();
        if (c.choice)
            strip->choices = {c.choice};
        ASSERT_TRUE(uitest::ClickButton(strip, c.button)) << c.button;
        EXPECT_EQ(host->commands, std::vector<int>{c.command}) << c.button << " " << c.choice;
    }

    // The speed-mode form of the scan menu: ranges carry their frame count, "Scan ...." is the
    // multi-scan.
    g_nScanMode = 0;
    EXPECT_EQ(strip->RebuildScanMenu(), nullptr);  // no "all" entry without byte 16
    EXPECT_EQ(strip->GetScanMenu()->FindItem(1206)->GetItemLabel(), "Scan 1 - 50");
    host->commands.clear();
    host->values.clear();
    for (int choice : {1206, 1208, 1209}) {
        strip->choices = {choice};
        ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_ScanArrow));
    }
    EXPECT_EQ(host->commands, (std::vector<int>{1206, 1208, ID_Cmd_MultiScanToFile}));
    EXPECT_EQ(host->values[0], 50);
    EXPECT_EQ(host->values[1], 100);

    // A dismissed menu sends nothing.
    host->commands.clear();
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_PrescanArrow));
    EXPECT_TRUE(host->commands.empty());
}

// Set current position and go to open the film index and film move dialogs.
TEST_F(ToolMainTest, PositionButtonsOpenTheFilmDialogs)
{
    auto* strip = Make({77, true, false, false, 1});
    std::vector<std::string> seen;
    // Ends the modal dialog once its loop runs, noting which one it was.
    auto endModalDialog = [&] {
        host->CallAfter([&seen] {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* dialog = dynamic_cast<wxDialog*>(w);
                if (dialog && dialog->IsModal()) {
                    if (dynamic_cast<OrvikDialogFilmIndex*>(dialog))
                        seen.push_back("index");
                    if (dynamic_cast<OrvikDialogFilmMove*>(dialog))
                        seen.push_back("move");
                    dialog->EndModal(5101);
                }
            }
        });
    };
    endModalDialog();
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_SetCurrentPosition));
    endModalDialog();
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_GoTo));
    EXPECT_EQ(seen, (std::vector<std::string>{"index", "move"}));
    EXPECT_TRUE(host->commands.empty());
}

// A click that arrives while a command is still running (the command pumps events) is dropped,
// and the strip takes clicks again once the command has returned.
TEST_F(ToolMainTest, SecondClickDuringACommandIsDropped)
{
    auto* strip = Make({77, true, false, false, 1});
    host->onCommand = [&](int id) {
        if (id == ID_Cmd_PrescanCurrentFrame && host->Count(id) == 1)
            uitest::ClickButton(strip, ID_TM_Scan);
    };
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_Prescan));
    EXPECT_EQ(host->commands, std::vector<int>{ID_Cmd_PrescanCurrentFrame});
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_Scan));
    EXPECT_EQ(host->commands, (std::vector<int>{ID_Cmd_PrescanCurrentFrame, ID_Cmd_ScanCurrentFrame}));
}

TEST_F(ToolMainTest, NoFramePositionMeansNoArrowsNavigationOrMenus)
{
    auto* strip = Make({77, false, false, false, 1});
    for (int id : {ID_TM_PrescanArrow, ID_TM_ScanArrow, ID_TM_Backward, ID_TM_Forward, ID_TM_ReloadMagazine,
                   ID_TM_SetCurrentPosition, ID_TM_GoTo, ID_TM_EjectLeft, ID_TM_EjectRight, ID_TM_AutoCalibrate,
                   ID_TM_Sharing})
        EXPECT_EQ(strip->FindWindow(id), nullptr) << id;
    EXPECT_EQ(strip->GetPrescanMenu(), nullptr);
    EXPECT_EQ(strip->GetScanMenu(), nullptr);
    for (int id : {ID_TM_FilmType, ID_TM_Prescan, ID_TM_Scan, ID_TM_ImageAdjust, ID_TM_Preference})
        EXPECT_NE(strip->FindWindow(id), nullptr) << id;
    EXPECT_TRUE(uitest::Screenshot(strip, "screenshot_tool_main_plain.png"));
}

TEST_F(ToolMainTest, ImageAdjustmentFollowsTheFrameListAndReloadEmptiesIt)
{
    auto* strip = Make({77, true, false, false, 1});
    auto* panel = new OrvikDialogThumbnailPanel(host);
    // As the main window links them: the panel reaches the strip, the strip's reload the panel.
    WindowLinks().enableImageAdjustTools = [strip](bool on) { strip->EnableImageAdjust(on); };
    WindowLinks().clearThumbnails = [panel] {
        panel->ClearFrames();
        return true;
    };
    EXPECT_FALSE(strip->FindWindow(ID_TM_ImageAdjust)->IsEnabled());
    EXPECT_FALSE(strip->FindWindow(ID_TM_ImageAdjustArrow)->IsEnabled());
    WriteBasePicture(40, 30, 1);
    panel->AddFrame(0, 40, 30, 8);
    EXPECT_TRUE(strip->FindWindow(ID_TM_ImageAdjust)->IsEnabled());
    EXPECT_TRUE(strip->FindWindow(ID_TM_ImageAdjustArrow)->IsEnabled());
    EXPECT_TRUE(host->GetMenuBar()->IsEnabled(1501));
    panel->ClearFrames();
    EXPECT_FALSE(strip->FindWindow(ID_TM_ImageAdjust)->IsEnabled());
    EXPECT_FALSE(host->GetMenuBar()->IsEnabled(1502));

    // Reload magazine empties the frame list through the panel and asks for a redraw.
    panel->AddFrame(0, 40, 30, 8);
    panel->AddFrame(1, 40, 30, 8);
    host->commands.clear();
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_ReloadMagazine));
    EXPECT_TRUE(g_lstFrames.empty());
    EXPECT_EQ(g_nCurrentFrame, -1);
    EXPECT_EQ(panel->GetTotalField()->GetValue(), "0");
    EXPECT_FALSE(strip->FindWindow(ID_TM_ImageAdjust)->IsEnabled());
    EXPECT_EQ(host->Count(ID_Req_ViewRefresh), 1);
    ClearWindowLinks();
    panel->Destroy();
}

// The main window's timer hands the holder state to the strip.
TEST_F(ToolMainTest, NavigationFollowsHolderKindAndState)
{
    const int nav[] = {ID_TM_EjectLeft, ID_TM_Backward, ID_TM_Forward, ID_TM_EjectRight, ID_TM_GoTo};
    auto* strip = Make({64, true, true, false, 1});
    auto enabled = [&](int id) { return strip->FindWindow(id)->IsEnabled(); };
    auto entry = [&](wxMenu* m, int id) { return m->FindItem(id)->IsEnabled(); };

    const struct {
        bool inserted;
        int kind;
        bool nav, scan, all;
    } cases[] = {
        {true, 0, false, true, false},  // ejecting holder of kind 0: film controls off
        {true, 1, true, true, true},    // "all" entries only for holder kind 1
        {true, 2, true, true, false},
        {false, 1, false, false, true},
    };
    for (const auto& c : cases) {
        strip->UpdateHolderState(c.inserted, c.kind);
        for (int id : nav)
            EXPECT_EQ(enabled(id), c.nav) << id << " kind " << c.kind;
        EXPECT_EQ(enabled(ID_TM_Prescan), c.scan);
        EXPECT_EQ(enabled(ID_TM_ScanArrow), c.scan);
        EXPECT_TRUE(enabled(ID_TM_AutoCalibrate));
        EXPECT_EQ(entry(strip->GetPrescanMenu(), ID_Cmd_PrescanAll), c.all) << "kind " << c.kind;
        EXPECT_EQ(entry(strip->GetScanMenu(), ID_Cmd_ScanAll), c.all) << "kind " << c.kind;
        EXPECT_EQ(strip->GetHolderKind(), c.kind);
    }
    // The rebuilt scan menu hands out its "all" entry (the main window keeps it).
    wxMenuItem* all = strip->RebuildScanMenu();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetId(), ID_Cmd_ScanAll);
    EXPECT_EQ(strip->GetScanMenu()->FindItem(ID_Cmd_ScanAll), all);
    EXPECT_TRUE(uitest::Screenshot(strip, "screenshot_tool_main_eject.png"));
}

// Model 81's fast mode locks the prescan and go-to controls; the holder updates of the device watch
// (every main window tick) leave them locked until the speed mode is on again.
TEST_F(ToolMainTest, Model81FastModeLockSurvivesHolderUpdates)
{
    auto* strip = Make({81, true, true, false, 0});
    const auto enabled = [&](int id) {
        wxWindow* w = strip->FindWindow(id);
        EXPECT_NE(w, nullptr) << id;
        return w && w->IsEnabled();
    };
    g_nSpeedMode = 0;
    strip->EnableSpeedModeControls(false);
    for (int tick = 0; tick < 2; ++tick)
        strip->UpdateHolderState(true, 1);
    EXPECT_FALSE(enabled(ID_TM_Prescan));
    EXPECT_FALSE(enabled(ID_TM_GoTo));
    EXPECT_TRUE(enabled(ID_TM_Scan));  // the holder state still rules the others
    g_nSpeedMode = 1;
    strip->EnableSpeedModeControls(true);
    strip->UpdateHolderState(true, 1);
    EXPECT_TRUE(enabled(ID_TM_Prescan));
    EXPECT_TRUE(enabled(ID_TM_GoTo));
    g_nSpeedMode = 0;
}

TEST_F(ToolMainTest, FilmStripNavigationFollowsTheHolderState)
{
    auto* strip = Make({77, true, false, false, 1});
    for (bool inserted : {false, true}) {
        strip->UpdateHolderState(inserted, 0);
        for (int id : {ID_TM_Backward, ID_TM_Forward, ID_TM_ReloadMagazine, ID_TM_SetCurrentPosition, ID_TM_GoTo})
            EXPECT_EQ(strip->FindWindow(id)->IsEnabled(), inserted) << id;
    }
    strip->EnableSpeedModeControls(false);
    EXPECT_FALSE(strip->FindWindow(ID_TM_Prescan)->IsEnabled());
    EXPECT_FALSE(strip->FindWindow(ID_TM_GoTo)->IsEnabled());
    EXPECT_TRUE(strip->FindWindow(ID_TM_Backward)->IsEnabled());
}

}  // namespace
