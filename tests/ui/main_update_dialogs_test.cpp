// The two update windows the main window opens: the update offer (download buttons by what is
// newer, Hide keeps it alive but out of sight) and the firmware-update dialog refusing files that
// cannot be written to this scanner.
#include <gtest/gtest.h>
#include <wx/button.h>

#include "app/globals.h"
#include "app/startup.h"
#include "device/device_hooks.h"
#include "device/device_threads.h"
#include "device/orvik_scanner.h"
#include "settings/settings.h"
#include "test_util.h"
#include "ui/dialog_lang.h"
#include "ui/dialog_update.h"
#include "ui_support.h"

namespace {

// Searches only the window's direct children and returns the first button whose label matches
// exactly, or nullptr when none does.
wxButton* ButtonLabelled(wxWindow* window, const wxString& label)
{
    for (wxWindow* child : window->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetLabel() == label)
            return button;
    return nullptr;
}

// Each test gets a fresh home, reset settings and an instant-mode simulator of model 64 with its
// state file kept in that home; the language is set to English before the tests read any labels.
class UpdateDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        home = qtest::FreshHome();
        ResetSettings();
        const std::string ini = home + "/sim.ini";
        qtest::WriteFile(ini, "instant = 1\nmodel = 64\nstate_file = " + home + "/sim_state.ini\n");
        setenv("QUORIN_SIM_CONFIG", ini.c_str(), 1);
        PrepareFolders();
        g_strLang = "English";
        g_pLang = ChooseLanguage(nullptr);
    }
    void TearDown() override
    {
        // Only tests that call StartScanner leave a scanner in the global, so it is deleted and
        // cleared here to keep it out of the next test.
        delete g_pScanner;
        g_pScanner = nullptr;
        unsetenv("QUORIN_SIM_CONFIG");
    }
    std::string home;
};

TEST_F(UpdateDialogTest, OfferEnablesWhatIsNewerAndHideKeepsTheWindow)
{
    // Only the software side is flagged as newer, so only the software download button should be
    // enabled.
    UpdateOffer offer;
    offer.info.code = 64;
    offer.info.swVersion = 1.01f;
    offer.software = true;
    auto* window = new OrvikDialogUpdate(nullptr, offer);
    window->Show();
    uitest::Pump(30);
    const wxString download = DeviceText("Dialog_Update_DL");
    std::vector<wxButton*> downloads;
    // The buttons are collected in child order, and the assertions below take the first one as the
    // software button and the second as the firmware button.
    for (wxWindow* child : window->GetChildren())
        if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == download)
            downloads.push_back(b);
    ASSERT_EQ(downloads.size(), 2u);  // software, firmware
    EXPECT_TRUE(downloads[0]->IsEnabled());
    EXPECT_FALSE(downloads[1]->IsEnabled());
    EXPECT_TRUE(uitest::Screenshot(window, "screenshot_dialog_update.png"));
    EXPECT_EQ(window->DownloadState(), kDownloadIdle);
    EXPECT_FALSE(window->DownloadRunning());

    wxButton* hide = ButtonLabelled(window, "Hide");
    ASSERT_NE(hide, nullptr);
    uitest::ClickButton(window, hide->GetId());
    uitest::Pump(30);
    EXPECT_FALSE(window->IsShown());
    // Hide only hides the window, so the global still points at it.
    EXPECT_EQ(OrvikDialogUpdate::g_pMain, window);
    // Nothing to wait for at close time while no download runs.
    WaitForUpdateDownload(window);
    WaitForUpdateDownload(nullptr);
    // Destroy on a top-level window is deferred until the event loop runs, so the pump is needed
    // before the global can be checked as cleared.
    window->Destroy();
    uitest::Pump(10);
    EXPECT_EQ(OrvikDialogUpdate::g_pMain, nullptr);
}

TEST_F(UpdateDialogTest, FirmwareDialogRefusesAMissingFileAndAnotherModelsImage)
{
    // The scanner must be ready so that g_pScanner exists for the dialog and for the final check.
    ASSERT_EQ(StartScanner("./", 10, 10000, 50), StartupResult::Ready);
    struct Case {
        std::string file;
        std::string message;
    };
    const std::string image = home + "/other_model.bin";
    qtest::WriteFile(image, std::string(65536, '\0'));  // model byte 0: not this scanner's
    const std::vector<Case> cases = {
        {home + "/missing.bin", "Open File Error :\n"},
        {image, "Model Code Error :\n"},
    };
    for (const Case& c : cases) {
        uitest::BoxRecorder boxes;
        OrvikDialogUpdateFW dialog(nullptr, wxString::FromUTF8(c.file));
        EXPECT_EQ(uitest::ShowModalAnd(&dialog, [] {}, 10000), 5101) << c.file;
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.file;
        // rfind with a start of 0 only tests whether the box text begins with the expected
        // message.
        EXPECT_EQ(boxes.boxes[0].text.rfind(c.message, 0), 0u) << boxes.boxes[0].text;
        EXPECT_NE(boxes.boxes[0].text.find(c.file), std::string::npos);
    }
    // Neither refused file may leave the scanner marked as updating its firmware.
    EXPECT_FALSE(g_pScanner->m_bFirmwareUpdating);
}

}  // namespace
