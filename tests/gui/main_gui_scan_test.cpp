// A prescan and a scan of the current frame in the real program, started from the menu bar: the
// preview appears and the scan leaves a TIFF in the output folder that holds the slide's picture
// without its mount.
#include <filesystem>

#include "gui_support.h"
#include "tests/pipeline/output_test_util.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

bool HaveXdgOpen()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start && fs::exists(fs::path(dirs.substr(start, end - start)) / "xdg-open"))
            return true;
        start = end + 1;
    }
    return false;
}

// The progress dialogs close by themselves; the box stays until OK: a new window still there
// two seconds later.
std::string StayingWindow(const std::string& main, const std::vector<std::string>& before)
{
    const std::string id = NewWindow(main, before);
    if (id.empty())
        return id;
    Pause(2.0);
    return NewWindow(main, before) == id ? id : std::string();
}

TEST(MainGuiScanTest, PrescanAndScanOfTheCurrentFrameWriteATiff)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    QuorinRun run("instant = 1\nmodel = 64\nholder = slide\n", true);
    const std::string pictures = run.home + "/Pictures";
    fs::create_directories(pictures);
    const qtest::RunResult tiff = qtest::RunProgram({"quorin-cli", "settings", "set", "FileType", "1", "--model", "64"});
    ASSERT_EQ(tiff.exitCode, 0) << tiff.err;
    run.Start();
    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();

    const auto before = OtherWindows(main);  // the floating windows
    Keys(main, kMenuPrescanCurrentFrame);
    // The prescan leaves its report; the dialog closes by itself.
    ASSERT_TRUE(qtest::WaitFor([&] { return qtest::FileExists(run.work + "/preview_info.txt"); }, 30000));
    EXPECT_TRUE(WaitNoNewWindow(main, before, 20000));
    Pause(0.5);
    Screenshot("screenshot_gui_prescan.png");

    Keys(main, kMenuScanCurrentFrame);
    ASSERT_TRUE(qtest::WaitFor([&] { return !TifsIn(pictures).empty(); }, 60000)) << run.Stderr();
    // The scan opens the output folder with xdg-open; where there is none, a box says where the files
    // went instead, and OK closes it.
    if (!HaveXdgOpen()) {
        std::string box;
        ASSERT_TRUE(qtest::WaitFor([&] { return !(box = StayingWindow(main, before)).empty(); }, 30000));
        Screenshot("screenshot_gui_scan_folder_box.png");
        Keys(box, {"Return"});
    }
    EXPECT_TRUE(WaitNoNewWindow(main, before, 20000));
    Screenshot("screenshot_gui_scan.png");
    const auto tifs = TifsIn(pictures);
    ASSERT_FALSE(tifs.empty());
    EXPECT_GT(fs::file_size(tifs[0]), 1000u);
    // With the default settings no edge of the picture is the near-black mount around the window.
    const otest::TiffInfo tif = otest::ReadTiff(tifs[0].string());
    const std::vector<double> edges = otest::EdgeMeans(tif);
    EXPECT_EQ(edges.size(), 4u);
    for (double edge : edges)
        EXPECT_GT(edge, 40.0) << tifs[0];

    Keys(main, kMenuExit);
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
}

}  // namespace
}  // namespace guitest
