// The preview in the real program, used with the mouse and keyboard as a person would: a crop
// dragged (also out past the picture) and deleted, zoom from the menu, the ruler unit button, the
// space key (not when typed into a text box), a window made smaller than its minimum; and a
// scanner that goes away while a prescan runs.
#include "gui_support.h"

namespace guitest {
namespace {

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

void Mouse(const std::string& window, const std::vector<std::string>& steps)
{
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    qtest::RunProgram({"/usr/bin/xdotool", "windowfocus", "--sync", window});
    qtest::RunProgram(argv);
    Pause(0.3);
}

// A drag with the left button from (x0, y0) to (x1, y1), in coordinates of `window`.
void Drag(const std::string& window, int x0, int y0, int x1, int y1)
{
    const auto s = [](int v) { return std::to_string(v); };
    Mouse(window, {"mousemove", "--window", window, s(x0), s(y0), "mousedown", "1"});
    Mouse(window, {"mousemove", "--window", window, s((x0 + x1) / 2), s((y0 + y1) / 2)});
    Mouse(window, {"mousemove", "--window", window, s(x1), s(y1), "mouseup", "1"});
}

// The menu bar's height: the frame's client area starts below it (the frame has no border of its
// own under Xvfb without a window manager).
constexpr int kMenuBar = 27;

TEST(MainGuiViewTest, CropZoomUnitsAndTheMinimumSizeOnAPreview)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    QuorinRun run("instant = 1\nmodel = 64\nholder = slide\n", true);
    run.Start();
    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();
    const auto before = OtherWindows(main);

    Keys(main, kMenuPrescanCurrentFrame);
    ASSERT_TRUE(qtest::WaitFor([&] { return qtest::FileExists(run.work + "/preview_info.txt"); }, 30000));
    ASSERT_TRUE(WaitNoNewWindow(main, before, 20000));
    Pause(0.5);

    // The viewer's top-left corner in the frame; the preview starts there at zoom 1.
    const int vx = 57, vy = 67 + kMenuBar;
    // A crop grabbed inside and moved: it reaches the image model.
    Drag(main, vx + 100, vy + 80, vx + 130, vy + 95);
    const std::string log = run.work + "/Debug.log";
    EXPECT_TRUE(qtest::WaitFor([&] { return Count(qtest::ReadFile(log), "After Crop") >= 1; }, 5000));
    Screenshot("screenshot_gui_crop_moved.png");
    // Dragged far out past the picture's bottom-right corner: kept inside, nothing breaks.
    Drag(main, vx + 130, vy + 95, vx + 700, vy + 440);
    EXPECT_TRUE(qtest::WaitFor([&] { return Count(qtest::ReadFile(log), "After Crop") >= 2; }, 5000));
    Screenshot("screenshot_gui_crop_outside.png");
    // Delete removes the selected crop (the moved one was added beside the prescan's own).
    Mouse(main, {"mousemove", "--window", main, std::to_string(vx + 5), std::to_string(vy + 5)});
    Keys(main, {"Delete"});
    Screenshot("screenshot_gui_crop_deleted.png");
    EXPECT_EQ(run.program->Wait(0), -1);  // still running (what Delete removes: viewer tests)

    // Zoom in from the Preview menu, then the unit button (left of the top ruler) twice: inches.
    Keys(main, {"F10", "Right", "Down", "Return"});
    Mouse(main, {"mousemove", "--window", main, "44", std::to_string(42 + kMenuBar + 12), "click", "1"});
    Mouse(main, {"click", "1"});
    Screenshot("screenshot_gui_zoom_units.png");
    EXPECT_EQ(run.program->Wait(0), -1);

    // A space typed into a text box starts no scan: the status strip's selection field of the
    // main window, and the custom resolution box of the floating frame-settings window.
    std::string settings;
    for (const auto& id : before)
        if (std::atoi(Geometry(id, "X").c_str()) >= 780)
            settings = id;
    ASSERT_FALSE(settings.empty());
    const struct {
        std::string window, x, y;
    } boxes[] = {{main, "740", std::to_string(552 + kMenuBar + 10)}, {settings, "172", "80"}};
    for (const auto& box : boxes) {
        Mouse(box.window, {"mousemove", "--window", box.window, box.x, box.y, "click", "1"});
        Keys(box.window, {"space"});
        Pause(1.5);
        EXPECT_TRUE(NewWindow(main, before).empty()) << box.x << " " << box.y;
        Screenshot("screenshot_gui_space_in_text_box.png");
        Keys(box.window, {"BackSpace"});
    }
    // In the main window (focus on the preview, outside the crops) the first press starts the
    // space-key scan: the frames are asked for.
    Mouse(main, {"mousemove", "--window", main, std::to_string(vx + 5), std::to_string(vy + 5), "click", "1"});
    Keys(main, {"space"});
    std::string chooser;
    EXPECT_TRUE(qtest::WaitFor([&] { return !(chooser = NewWindow(main, before)).empty(); }, 5000));
    Screenshot("screenshot_gui_space_key_scan.png");
    if (!chooser.empty())
        Keys(chooser, {"Escape"});
    EXPECT_TRUE(WaitNoNewWindow(main, before, 5000));

    // Made smaller than 640 x 480, the window snaps back.
    qtest::RunProgram({"/usr/bin/xdotool", "windowsize", "--sync", main, "600", "400"});
    EXPECT_TRUE(qtest::WaitFor([&] { return Geometry(main, "WIDTH") == "640" && Geometry(main, "HEIGHT") == "480"; },
                               5000))
        << Geometry(main, "WIDTH") << " x " << Geometry(main, "HEIGHT");
    Screenshot("screenshot_gui_minimum_size.png");

    EXPECT_EQ(run.program->Wait(0), -1);  // still running
    Keys(main, kMenuExit);
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
}

TEST(MainGuiViewTest, ScannerLostDuringAPrescanEndsInOrder)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    // Slow lines, so the prescan is still running when the scanner goes.
    QuorinRun run("model = 64\nholder = slide\nready_ms = 0\nline_us = 8000\nmove_ms = 0\ncalibration_ms = 0\n", true);
    run.Start();
    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();
    const auto before = OtherWindows(main);

    Keys(main, kMenuPrescanCurrentFrame);
    std::string progress;
    ASSERT_TRUE(qtest::WaitFor([&] { return !(progress = NewWindow(main, before)).empty(); }, 10000));
    // A second command asked for while the prescan runs finds the main window closed to input.
    Keys(main, kMenuPrescanCurrentFrame);
    auto seen = before;
    seen.push_back(progress);
    run.Control("status_error = 0x90005\nscan_error = 0x90005\nmove_error = 0x90005\n");
    Screenshot("screenshot_gui_lost_during_prescan.png");

    // Every box that follows is answered; the program ends by itself, without a crash.
    for (int i = 0; i < 10 && run.program->Wait(0) == -1; ++i) {
        std::string box;
        qtest::WaitFor([&] {
            box = NewWindow(main, seen);
            return !box.empty() || run.program->Wait(0) != -1;
        }, 15000);
        if (box.empty())
            break;
        Pause(0.5);
        Screenshot("screenshot_gui_lost_message_" + std::to_string(i + 1) + ".png");
        Keys(box, {"Return"});
    }
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
    // Nothing was saved for a scanner that was gone.
    EXPECT_FALSE(qtest::FileExists(run.work + "/setup_1.00_64.xml"));
}

}  // namespace
}  // namespace guitest
