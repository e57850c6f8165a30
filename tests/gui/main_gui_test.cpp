// The real program under Xvfb against the simulated scanner, driven from the keyboard as a person
// would: the first start, the menus, a prescan and a scan to a TIFF, a holder taken out and put
// back, a scanner that goes away, and a close that keeps the settings. Each test leaves a
// screenshot of the display in the working folder.
#include "gui_support.h"

namespace guitest {
namespace {

class MainGuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
};


TEST_F(MainGuiTest, FirstStartChoosesTheLanguageWaitsForTheScannerAndKeepsTheSettings)
{
    // The scanner takes two seconds to get ready, so the start-up wait shows.
    QuorinRun run("model = 64\nholder = strip\nready_ms = 2000\nline_us = 0\nmove_ms = 0\ncalibration_ms = 0\n", false);
    run.Start();
    std::string chooser;
    ASSERT_TRUE(qtest::WaitFor([&] {
        const auto ids = Windows("^Quorin$");
        if (ids.size() != 1 || Geometry(ids[0], "WIDTH") != "300")
            return false;
        chooser = ids[0];
        return true;
    }, 30000)) << run.Stderr();
    Screenshot("screenshot_gui_language.png");
    qtest::RunProgram({"/usr/bin/xdotool", "mousemove", "--window", chooser, "140", "55", "click", "1"});

    // The start-up wait (400 x 100) while the scanner gets ready.
    std::string wait;
    EXPECT_TRUE(qtest::WaitFor([&] {
        for (const auto& id : Windows("^Quorin$"))
            if (Geometry(id, "WIDTH") == "400")
                wait = id;
        return !wait.empty();
    }, 10000));
    Screenshot("screenshot_gui_startup_wait.png");

    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();
    // The first start tells once that Quorin looks for updates and where that is turned off.
    std::string notice;
    EXPECT_TRUE(qtest::WaitFor([&] {
        for (const auto& id : Windows("^Quorin$"))
            if (id != main && Geometry(id, "WIDTH") != "400")
                notice = id;
        return !notice.empty();
    }, 10000));
    Screenshot("screenshot_gui_update_notice.png");
    if (!notice.empty()) {
        Keys(notice, {"Return"});
        EXPECT_TRUE(qtest::WaitFor([&] {
            const auto ids = Windows("^Quorin$");
            return std::find(ids.begin(), ids.end(), notice) == ids.end();
        }, 10000));
    }
    // The model's menus: the prescan submenu of a film-strip scanner lists the ranges.
    Keys(main, {"F10", "Down", "Right"});
    Screenshot("screenshot_gui_menus.png");
    Keys(main, {"Escape", "Escape", "Escape"});

    Keys(main, kMenuExit);
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
    const qtest::RunResult lang = qtest::RunProgram({"quorin-cli", "settings", "get", "Lang", "--global"});
    EXPECT_EQ(lang.out, "English\n");
    EXPECT_TRUE(qtest::FileExists(run.work + "/setup_1.00_64.xml"));
}

TEST_F(MainGuiTest, HolderRemovedAndInsertedKeepsTheWindowWorking)
{
    QuorinRun run("instant = 1\nmodel = 64\nholder = strip\n", true);
    run.Start();
    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();

    run.Control("holder = removed\n");
    Pause(2);
    // The prescan submenu is disabled now: Right moves on to the next menu instead of opening it.
    Keys(main, {"F10", "Down", "Right"});
    Screenshot("screenshot_gui_holder_removed.png");
    Keys(main, {"Escape", "Escape"});

    // Putting the holder back reports the device's multi-scan event: the frame chooser opens.
    const auto before = OtherWindows(main);
    run.Control("holder = inserted\n");
    std::string chooser;
    ASSERT_TRUE(qtest::WaitFor([&] { return !(chooser = NewWindow(main, before)).empty(); }, 10000));
    Screenshot("screenshot_gui_holder_inserted.png");
    Keys(chooser, {"Escape"});
    Pause(0.5);
    EXPECT_EQ(run.program->Wait(0), -1);  // still running

    Keys(main, kMenuExit);
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
    EXPECT_TRUE(qtest::FileExists(run.work + "/setup_1.00_64.xml"));
}

TEST_F(MainGuiTest, ScannerLostShowsTheErrorAndClosesInOrder)
{
    QuorinRun run("instant = 1\nmodel = 64\n", true);
    run.Start();
    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();

    const auto before = OtherWindows(main);  // the floating windows
    run.Control("status_error = 0x90005\n");
    // The error box.
    std::string box;
    ASSERT_TRUE(qtest::WaitFor([&] { return !(box = NewWindow(main, before)).empty(); }, 10000));
    Screenshot("screenshot_gui_device_lost.png");
    Keys(box, {"Return"});
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
    // Nothing was saved for a scanner that was gone.
    EXPECT_FALSE(qtest::FileExists(run.work + "/setup_1.00_64.xml"));
}

}  // namespace
}  // namespace guitest
