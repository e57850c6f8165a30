// The main tool strip against the simulated scanner: the controls come from the device's function
// information, and the navigation buttons move the holder.
#include <gtest/gtest.h>

#include "tests/device/sim_fixture.h"
#include "tool_support.h"
#include "ui/thumbnail_panel.h"
#include "ui/tool_main.h"

namespace {

// Builds the main tool strip against the simulated scanner that SimTest opens, with g_pScanner
// pointing at that device while the strip is alive.
class ToolDeviceTest : public devtest::SimTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because it provides m_dir, which becomes the working folder
        // after the program state is reset.
        SimTest::SetUp();
        tooltest::ResetAll();
        g_strWorkDir = wxString::FromUTF8(m_dir.path() + "/");
        tooltest::UseLanguage("English");
        if (!uitest::HaveDisplay())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        if (!qtest::FileExists(devtest::PluginPath()))
            GTEST_SKIP() << "the simulated scanner is not built";
    }
    void TearDown() override
    {
        // Destroying a top-level frame is deferred to idle time, so events are pumped before the
        // scanner pointer is cleared and the device is closed.
        if (host)
            host->Destroy();
        uitest::Pump(10);
        g_pScanner = nullptr;
        SimTest::TearDown();
        tooltest::ResetAll();
    }
    OrvikToolMain* Make(const std::string& config)
    {
        // g_pScanner must be set before the strip is built, because the strip's config comes from
        // the opened device.
        g_pScanner = &Open(config);
        host = new tooltest::HostFrame;
        auto* strip = new OrvikToolMain(host);
        host->Show();
        uitest::Pump(20);
        return strip;
    }
    tooltest::HostFrame* host = nullptr;
};

TEST_F(ToolDeviceTest, FilmStripButtonsMoveTheHolderAndReloadEmptiesTheFrames)
{
    // With "frames=3" the device has a frame index but no eject, so the strip shows reload and no
    // eject buttons.
    OrvikToolMain* strip = Make("frames=3");
    OrvikScanner& s = *g_pScanner;
    EXPECT_TRUE(strip->GetConfig().frameIndex);
    EXPECT_FALSE(strip->GetConfig().eject);
    EXPECT_EQ(strip->FindWindow(ID_TM_EjectLeft), nullptr);
    ASSERT_NE(strip->FindWindow(ID_TM_ReloadMagazine), nullptr);

    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_Forward));
    // The holder position is polled until it matches instead of being read right after the click;
    // the sequence is 0 to 1 to 2 and back to 1.
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 1; }));
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_Forward));
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 2; }));
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_Backward));
    ASSERT_TRUE(WaitFor([&] { return s.m_nFilmIndex == 1; }));

    // Frames made from the device's prescan size; reload resets the holder and empties them.
    auto* panel = new OrvikDialogThumbnailPanel(host);
    panel->AddFrame(0);
    panel->AddFrame(1);
    ASSERT_EQ(g_lstFrames.size(), 2u);
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_ReloadMagazine));
    // Reload moves the holder from 1 back to 0 and drops both frames added above.
    EXPECT_EQ(s.m_nFilmIndex, 0);
    EXPECT_TRUE(g_lstFrames.empty());
    EXPECT_TRUE(LogHas("Reset-ok"));
}

TEST_F(ToolDeviceTest, EjectingHolderHasEjectButtons)
{
    // With "model=81" the holder ejects, so the eject buttons replace reload and
    // set-current-position.
    OrvikToolMain* strip = Make("model=81");
    EXPECT_TRUE(strip->GetConfig().eject);
    EXPECT_EQ(strip->FindWindow(ID_TM_ReloadMagazine), nullptr);
    EXPECT_EQ(strip->FindWindow(ID_TM_SetCurrentPosition), nullptr);
    ASSERT_NE(strip->FindWindow(ID_TM_EjectRight), nullptr);
    ASSERT_TRUE(uitest::ClickButton(strip, ID_TM_EjectLeft));
    EXPECT_TRUE(LogHas("FilmEjectLeft-ok"));
}

}  // namespace
