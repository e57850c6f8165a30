// The real program under Xvfb: its window, the single-instance rule and the host-mode files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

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

// Marks the working folder as this version's and stores a language, so no chooser appears.
void SeedLanguage(const std::string& home)
{
    qtest::WriteFile(home + "/.local/share/Quorin_INFO", std::string{char(10075 & 0xff), char(10075 >> 8)});
    const qtest::RunResult r = qtest::RunProgram({"quorin-cli", "settings", "set", "Lang", "English", "--global"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Ids of the visible windows titled exactly "Quorin", newest last.
std::vector<std::string> QuorinWindows()
{
    const std::string out = qtest::RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Quorin$"}).out;
    std::vector<std::string> ids;
    size_t start = 0, nl;
    while ((nl = out.find('\n', start)) != std::string::npos) {
        if (nl > start)
            ids.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    return ids;
}

std::string WindowWidth(const std::string& id)
{
    const std::string geo = qtest::RunProgram({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}).out;
    const size_t at = geo.find("WIDTH=");
    return at == std::string::npos ? "" : geo.substr(at + 6, geo.find('\n', at) - at - 6);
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

    // The host asks the first instance to end; it leaves image_ok.tmp on its way out.
    qtest::WriteFile(work + "/image_exit.tmp", "");
    EXPECT_EQ(first.Wait(20000), 0);
    EXPECT_TRUE(qtest::FileExists(work + "/image_ok.tmp"));
    EXPECT_FALSE(QuorinWindowShown());
}

TEST_F(AppTest, FirstStartAsksForTheLanguageAndKeepsTheChoice)
{
    qtest::BackgroundProgram app({"quorin", "host-request"}, home);
    ASSERT_TRUE(app.started());
    // The chooser (a small window titled "Quorin") comes before the main window.
    std::string chooser;
    ASSERT_TRUE(qtest::WaitFor([&] {
        const auto ids = QuorinWindows();
        if (ids.size() != 1)
            return false;
        chooser = ids[0];
        return true;
    }, 30000)) << qtest::ReadFile(home + "/stderr.txt");
    EXPECT_EQ(WindowWidth(chooser), "300");
    // Click OK (the button sits at 100,40 in the chooser).
    qtest::RunProgram({"/usr/bin/xdotool", "mousemove", "--window", chooser, "140", "55", "click", "1"});
    ASSERT_TRUE(qtest::WaitFor([&] {
        const auto ids = QuorinWindows();
        return ids.size() == 1 && WindowWidth(ids[0]) == "1024";
    }, 30000));

    qtest::WriteFile(work + "/image_exit.tmp", "");
    ASSERT_EQ(app.Wait(20000), 0);
    // Without a matching system locale the chooser preselects English; the choice is kept.
    const std::string settings = qtest::ReadFile(work + "/setup_1.00.xml");
    EXPECT_NE(settings.find("Lang"), std::string::npos) << settings;
    const qtest::RunResult lang = qtest::RunProgram({"quorin-cli", "settings", "get", "Lang", "--global"});
    EXPECT_EQ(lang.out, "English\n");
}
}  // namespace
