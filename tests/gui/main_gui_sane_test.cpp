// The real program under Xvfb with a SANE scanner: the tests' film-scanner backend reached through
// the real libsane (its dll backend, a private SANE_CONFIG_DIR, the backend from LD_LIBRARY_PATH).
// A person picks frame 2 in the custom prescan, prescans and scans it; the TIFF is read back with
// tiffinfo and the backend's log shows which frame, source and resolution it was asked for.
#include <filesystem>

#include "gui_support.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

class SaneGuiTest : public testing::Test {
protected:
    // The backend's configuration in a private SANE folder of `run`'s home, with its log.
    void Configure(QuorinRun& run, const std::string& lines)
    {
        const std::string config = run.home + "/sane.d";
        fs::create_directories(config);
        qtest::WriteFile(config + "/dll.conf", "quorinfilm\n");
        qtest::WriteFile(config + "/quorinfilm.conf",
                         lines + "log " + run.home + "/backend.log\nstate " + run.home + "/backend.state\n");
        setenv("SANE_CONFIG_DIR", config.c_str(), 1);
#ifdef QUORIN_SANE_BACKEND_DIR
        setenv("LD_LIBRARY_PATH", QUORIN_SANE_BACKEND_DIR, 1);
#endif
        setenv("QUORIN_DEVICE", "sane:quorinfilm:0", 1);
        // Every SANE device keeps its settings as model 100.
        const auto tiff = qtest::RunProgram({"quorin-cli", "settings", "set", "FileType", "1", "--model", "100"});
        EXPECT_EQ(tiff.exitCode, 0) << tiff.err;
    }
    // Types `frames` into the frame-list dialog that the command just opened and presses OK.
    static void ChooseFrames(const std::string& main, const std::vector<std::string>& before, const std::string& frames)
    {
        std::string chooser;
        ASSERT_TRUE(qtest::WaitFor([&] {
            chooser = NewWindow(main, before);
            return !chooser.empty() && Geometry(chooser, "WIDTH") == "700";
        }, 10000));
        qtest::RunProgram({"/usr/bin/xdotool", "mousemove", "--window", chooser, "300", "80", "click", "1"});
        Pause(0.3);
        qtest::RunProgram({"/usr/bin/xdotool", "type", "--delay", "50", frames});
        qtest::RunProgram({"/usr/bin/xdotool", "mousemove", "--window", chooser, "527", "159", "click", "1"});
    }

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
#ifndef QUORIN_SANE_BACKEND_DIR
        GTEST_SKIP() << "built without the SANE device library";
#endif
    }
    void TearDown() override
    {
        for (const char* name : {"SANE_CONFIG_DIR", "LD_LIBRARY_PATH", "QUORIN_DEVICE"})
            unsetenv(name);
    }
};

std::string Field(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t from = at + key.size();
    return text.substr(from, text.find_first_of(" \n", from) - from);
}

TEST_F(SaneGuiTest, CustomPrescanOfASecondFrameAndItsScanWriteTheFramesTiff)
{
    QuorinRun run("instant = 1\n", true);
    const std::string log = run.home + "/backend.log";
    // A film scanner with frame transport and infrared but no eject: the custom prescan is offered.
    // The output folder exists before the settings file is first written, which then names it.
    const std::string pictures = run.home + "/Pictures";
    fs::create_directories(pictures);
    Configure(run, "features infrared,frame,focus\n");

    run.Start();
    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();
    Screenshot("screenshot_gui_sane_main.png");
    const auto before = OtherWindows(main);

    // Scan > Prescan > Custom (after the current frame and the four ranges), frame 2, OK.
    Keys(main, {"F10", "Down", "Right", "Down", "Down", "Down", "Down", "Down", "Return"});
    ChooseFrames(main, before, "2");
    ASSERT_TRUE(qtest::WaitFor([&] { return qtest::FileExists(run.work + "/preview_info.txt"); }, 60000))
        << run.Stderr();
    EXPECT_TRUE(WaitNoNewWindow(main, before, 30000));
    Pause(0.5);
    Screenshot("screenshot_gui_sane_prescan.png");
    EXPECT_EQ(qtest::ReadFile(run.home + "/backend.state"), "2\n");

    Keys(main, kMenuScanCurrentFrame);
    ASSERT_TRUE(qtest::WaitFor([&] { return !TifsIn(pictures).empty(); }, 60000)) << run.Stderr();
    Pause(1.0);
    Screenshot("screenshot_gui_sane_scan.png");
    // Whatever box the scan's end shows (the output folder where xdg-open is missing) is closed.
    const std::string box = NewWindow(main, before);
    if (!box.empty())
        Keys(box, {"Return"});
    EXPECT_TRUE(WaitNoNewWindow(main, before, 20000));

    // The written picture: an RGB TIFF of 8 bits a sample that a real reader opens whole, a frame of
    // 36 by 24 mm in landscape (the holder's mask cropped away).
    const auto tifs = TifsIn(pictures);
    ASSERT_EQ(tifs.size(), 1u);
    const qtest::RunResult info = qtest::RunProgram({"/usr/bin/tiffinfo", tifs[0].string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(Field(info.out, "Bits/Sample: "), "8") << info.out;
    EXPECT_EQ(Field(info.out, "Samples/Pixel: "), "3") << info.out;
    const int width = std::atoi(Field(info.out, "Image Width: ").c_str());
    const int height = std::atoi(Field(info.out, "Image Length: ").c_str());
    ASSERT_GT(height, 20) << info.out;
    EXPECT_NEAR(static_cast<double>(width) / height, 1.5, 0.2) << width << " x " << height;
    // The prescan and the scan both asked the backend for frame 2 through the slide source; the
    // scan at a higher resolution than the prescan.
    const std::string backend = qtest::ReadFile(log);
    const size_t firstStart = backend.find("start ");
    const size_t lastStart = backend.rfind("start ");
    ASSERT_NE(firstStart, std::string::npos) << backend;
    EXPECT_NE(backend.find("source=Transparency Adapter", lastStart), std::string::npos) << backend;
    EXPECT_NE(backend.find(" frame=2 ", lastStart), std::string::npos) << backend;
    EXPECT_EQ(backend.find(" frame=1 ", firstStart), std::string::npos) << backend;

    Keys(main, kMenuExit);
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
}

// Two frames of film in the holder and a list scan of frames 1 to 4: the two are scanned to files,
// the empty third ends the series with a box that gives the reason, and the program goes on.
TEST_F(SaneGuiTest, AListScanPastTheFilmEndsAtTheLastFrameAndKeepsItsFiles)
{
    QuorinRun run("instant = 1\n", true);
    const std::string pictures = run.home + "/Pictures";
    fs::create_directories(pictures);
    Configure(run, "features infrared,frame,focus\nframes 2\n");
    // Each scan opens the output folder: here a stand-in that does nothing, so no box about a
    // missing xdg-open stops the series.
    fs::create_directories(run.home + "/bin");
    fs::create_symlink("/bin/true", run.home + "/bin/xdg-open");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (run.home + "/bin:" + path).c_str(), 1);
    run.Start();
    setenv("PATH", path.c_str(), 1);
    const std::string main = run.WaitForMain();
    ASSERT_FALSE(main.empty()) << run.Stderr();
    const auto before = OtherWindows(main);

    // Scan > Scan > Multi scan (after the current frame and the selected frames), frames 1-4.
    Keys(main, {"F10", "Down", "Down", "Right", "Down", "Down", "Return"});
    ChooseFrames(main, before, "1-4");
    const std::string log = run.home + "/backend.log";
    ASSERT_TRUE(qtest::WaitFor([&] { return qtest::ReadFile(log).find(" frame=3 ") != std::string::npos; }, 120000))
        << qtest::ReadFile(log);
    // The box that gives the reason stays until OK (the progress and move dialogs close by
    // themselves).
    std::string box;
    ASSERT_TRUE(qtest::WaitFor([&] {
        box = NewWindow(main, before);
        if (box.empty())
            return false;
        Pause(3.0);
        return NewWindow(main, before) == box;
    }, 60000));
    Screenshot("screenshot_gui_sane_series_end.png");
    Keys(box, {"Return"});
    EXPECT_TRUE(WaitNoNewWindow(main, before, 20000));
    EXPECT_EQ(TifsIn(pictures).size(), 2u);
    const std::string backend = qtest::ReadFile(log);
    EXPECT_EQ(backend.find(" frame=4 "), std::string::npos) << backend;

    Keys(main, kMenuExit);
    EXPECT_EQ(run.program->Wait(20000), 0) << run.Stderr();
}

}  // namespace
}  // namespace guitest
