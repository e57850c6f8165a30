// The real program under Xvfb: its window, the single-instance rule and the host-mode files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
    }
    std::string home, work;
};

TEST_F(AppTest, OneInstanceWithWindowAndHostModeHandshake)
{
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

    // The host asks the first instance to end; it leaves image_ok.tmp on its way out.
    qtest::WriteFile(work + "/image_exit.tmp", "");
    EXPECT_EQ(first.Wait(20000), 0);
    EXPECT_TRUE(qtest::FileExists(work + "/image_ok.tmp"));
    EXPECT_FALSE(QuorinWindowShown());
}
}  // namespace
