// The real program under Xvfb: its window, the single-instance rule and the host-mode files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/startup.h"
#include "app/work_lock.h"
#include "gui_support.h"
#include "test_util.h"

namespace {
// Names of the top-level windows on the display, as xwininfo prints them.
std::string WindowTree() { return qtest::RunProgram({"/usr/bin/xwininfo", "-root", "-tree"}).out; }
bool QuorinWindowShown() { return WindowTree().find("\"Quorin\"") != std::string::npos; }

class AppTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        home = qtest::FreshHome();
        work = home + "/.local/share/Quorin";
        // A scanner whose title is the plain program name (model 77 adds "-EEPROM 27").
        qtest::WriteFile(home + "/sim.ini", "instant = 1\nmodel = 64\nstate_file = " + home + "/sim_state.ini\n");
        setenv("QUORIN_SIM_CONFIG", (home + "/sim.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("QUORIN_SIM_CONFIG"); }
    guitest::DisplayHold hold;
    std::string home, work;
};

// Marks the working folder as this version's and stores a language, so no chooser appears.
void SeedLanguage(const std::string& home)
{
    qtest::WriteFile(home + "/.local/share/Quorin_INFO", std::string{char(10075 & 0xff), char(10075 >> 8)});
    const qtest::RunResult r = qtest::RunProgram({"quorin-cli", "settings", "set", "Lang", "English", "--global"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(AppTest, OneInstanceWithWindowAndHostModeHandshake)
{
    SeedLanguage(home);
    qtest::BackgroundProgram first({"quorin", "host-request"}, home);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(qtest::WaitFor(QuorinWindowShown, 30000)) << qtest::ReadFile(home + "/stderr.txt");
    EXPECT_TRUE(qtest::FileExists(home + "/.local/share/Quorin_INFO"));

    // A second plain start ends before showing anything.
    qtest::BackgroundProgram second({"quorin"});
    EXPECT_GE(second.Wait(20000), 0);
    EXPECT_FALSE(qtest::FileExists(work + "/image_ok.tmp"));

    // A second host-mode start ends too, but tells its host it is done.
    qtest::BackgroundProgram secondHost({"quorin", "other-host"});
    EXPECT_GE(secondHost.Wait(20000), 0);
    EXPECT_TRUE(qtest::FileExists(work + "/image_ok.tmp"));
    std::filesystem::remove(work + "/image_ok.tmp");

    // The window holds the working folder: a command that would drive the scanner is refused.
    const qtest::RunResult job = qtest::RunProgram({"quorin-cli", "device", "status"});
    EXPECT_EQ(job.exitCode, 1);
    EXPECT_NE(job.err.find("is in use by another Quorin program"), std::string::npos) << job.err;

    // The host asks the first instance to end: it tells that the import failed (the host gave up
    // waiting for a result), and leaves image_ok.tmp on its way out.
    std::string main;
    ASSERT_TRUE(qtest::WaitFor([&] {
        for (const auto& id : guitest::Windows("^Quorin$"))
            if (guitest::Geometry(id, "WIDTH") == "800")
                main = id;
        return !main.empty();
    }, 20000));
    guitest::Pause(1.5);  // the first tick shows the floating windows
    const auto before = guitest::OtherWindows(main);
    qtest::WriteFile(work + "/image_exit.tmp", "");
    std::string box;
    ASSERT_TRUE(qtest::WaitFor([&] { return !(box = guitest::NewWindow(main, before)).empty(); }, 20000));
    guitest::Screenshot("screenshot_gui_host_exit.png");
    guitest::Keys(box, {"Return"});
    EXPECT_EQ(first.Wait(20000), 0);
    EXPECT_TRUE(qtest::FileExists(work + "/image_ok.tmp"));
    EXPECT_FALSE(QuorinWindowShown());
}

}  // namespace

// While a command-line job holds the working folder (here this test holds its lock), the window
// program does not start on it: it ends at once without a window, says why on standard error, and in
// host mode still tells its host with image_ok.tmp.
TEST_F(AppTest, TheWindowDoesNotStartOnAFolderAJobHolds)
{
    SeedLanguage(home);
    PrepareFolders();
    std::string busy;
    auto held = TakeJobLock(busy);
    ASSERT_TRUE(held) << busy;
    qtest::BackgroundProgram window({"quorin", "host-request"}, home);
    ASSERT_TRUE(window.started());
    EXPECT_GE(window.Wait(20000), 0);
    EXPECT_FALSE(QuorinWindowShown());
    EXPECT_TRUE(qtest::FileExists(work + "/image_ok.tmp"));
    EXPECT_NE(qtest::ReadFile(home + "/stderr.txt").find("is in use by another Quorin program"), std::string::npos);
}
