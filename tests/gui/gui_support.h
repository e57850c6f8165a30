// Support for the tests that run the real `quorin` under Xvfb: the simulated scanner's INI and
// control files in a fresh home, the program's windows found and driven with xdotool (keys reach
// the window that has the input focus; no window manager is needed), and screenshots of the whole
// display into the working folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace guitest {

// The TIFF files the program wrote into `folder` (none when it does not exist yet).
inline std::vector<std::filesystem::path> TifsIn(const std::string& folder)
{
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".tif")
            out.push_back(e.path());
    return out;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        if (nl > start)
            out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Ids of the visible windows whose title matches the regular expression `name`, oldest first.
inline std::vector<std::string> Windows(const std::string& name)
{
    return Lines(qtest::RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", name}).out);
}

inline std::string Geometry(const std::string& id, const char* field)
{
    const std::string geo = qtest::RunProgram({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}).out;
    const std::string key = std::string(field) + "=";
    const size_t at = geo.find(key);
    return at == std::string::npos ? "" : geo.substr(at + key.size(), geo.find('\n', at) - at - key.size());
}

// Visible windows other than `except` that a person would see as a window (message boxes with the
// default caption have no title, so they are found by size: not the root, not the 1 x 1 helpers,
// not the inner window of `except` that has its size).
inline std::vector<std::string> OtherWindows(const std::string& except)
{
    std::vector<std::string> out;
    const std::string size = Geometry(except, "WIDTH") + "x" + Geometry(except, "HEIGHT");
    for (const auto& id : Lines(qtest::RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", ""}).out)) {
        const std::string w = Geometry(id, "WIDTH");
        if (id != except && !w.empty() && w != "1" && w != "1280" && w + "x" + Geometry(id, "HEIGHT") != size)
            out.push_back(id);
    }
    return out;
}

// A visible window that was not among `before` (OtherWindows taken earlier), or "".
inline std::string NewWindow(const std::string& except, const std::vector<std::string>& before)
{
    for (const auto& id : OtherWindows(except)) {
        bool seen = false;
        for (const auto& b : before)
            seen = seen || b == id;
        if (!seen)
            return id;
    }
    return std::string();
}

// Waits until no window is shown beyond `before` (a dialog has closed).
inline bool WaitNoNewWindow(const std::string& except, const std::vector<std::string>& before, int timeoutMs)
{
    return qtest::WaitFor([&] { return NewWindow(except, before).empty(); }, timeoutMs);
}

// Lets the program under test run for `seconds` (its windows draw, its timers tick).
inline void Pause(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Gives `id` the input focus and types `keys` (xdotool key names), one after another.
inline void Keys(const std::string& id, const std::vector<std::string>& keys)
{
    qtest::RunProgram({"/usr/bin/xdotool", "windowfocus", "--sync", id});
    for (const std::string& k : keys) {
        qtest::RunProgram({"/usr/bin/xdotool", "key", "--clearmodifiers", k});
        Pause(0.15);
    }
}

// Menu paths from the menu bar, for Keys (F10 opens the first menu, "Scan").
inline const std::vector<std::string> kMenuPrescanCurrentFrame{"F10", "Down", "Right", "Return"};
inline const std::vector<std::string> kMenuScanCurrentFrame{"F10", "Down", "Down", "Right", "Return"};
inline const std::vector<std::string> kMenuExit{"F10", "Up", "Return"};

// The whole display as a PNG in the working folder.
inline void Screenshot(const std::string& name)
{
    qtest::RunProgram({"/usr/bin/import", "-window", "root", name});
}

// Keeps one client connected to the display while it lives. Xvfb resets itself whenever its last
// client goes, and a program that connects during that reset cannot open the display; with this
// connection held the server never runs empty between the programs a test starts.
class DisplayHold {
public:
    DisplayHold()
    {
        if (!std::getenv("DISPLAY"))
            return;
        qtest::WaitFor([&] {
            m_client = std::make_unique<qtest::BackgroundProgram>(
                std::vector<std::string>{"/usr/bin/xdotool", "sleep", "100000"});
            // A client that could not connect ends at once; one that did sleeps on.
            return m_client->Wait(300) == -1;
        }, 10000);
    }

private:
    std::unique_ptr<qtest::BackgroundProgram> m_client;
};

// A fresh home with the simulated scanner configured by `simLines` (instant unless said otherwise)
// and a control file for faults; `language` stores the language so no chooser appears.
class QuorinRun {
public:
    QuorinRun(const std::string& simLines, bool language)
    {
        home = qtest::FreshHome();
        work = home + "/.local/share/Quorin";
        control = home + "/sim_control.ini";
        qtest::WriteFile(control, "");
        const std::string ini = home + "/sim.ini";
        qtest::WriteFile(ini, "scene = landscape\nscene_size = 256\ndust = 0\nstate_file = " + home +
                                  "/sim_state.ini\ncontrol = " + control + "\n" + simLines);
        setenv("QUORIN_SIM_CONFIG", ini.c_str(), 1);
        if (language) {
            qtest::WriteFile(home + "/.local/share/Quorin_INFO", std::string{char(10075 & 0xff), char(10075 >> 8)});
            qtest::RunProgram({"quorin-cli", "settings", "set", "Lang", "English", "--global"});
        }
    }
    ~QuorinRun() { unsetenv("QUORIN_SIM_CONFIG"); }

    void Start(const std::vector<std::string>& args = {})
    {
        std::vector<std::string> argv{"quorin"};
        argv.insert(argv.end(), args.begin(), args.end());
        program = std::make_unique<qtest::BackgroundProgram>(argv, home);
    }

    // The main window (titled `title`) once it is shown and the first tick has passed.
    std::string WaitForMain(const std::string& title = "^Quorin$", int timeoutMs = 30000)
    {
        std::string id;
        qtest::WaitFor([&] {
            const auto ids = Windows(title);
            for (const auto& w : ids)
                if (Geometry(w, "WIDTH") == "800" || Geometry(w, "WIDTH") == "640")
                    id = w;
            return !id.empty();
        }, timeoutMs);
        Pause(1.5);  // the first timer tick
        return id;
    }

    void Control(const std::string& text) { qtest::WriteFile(control, text); }
    std::string Stderr() const { return qtest::ReadFile(home + "/stderr.txt"); }

    DisplayHold hold;
    std::string home, work, control;
    std::unique_ptr<qtest::BackgroundProgram> program;
};

}  // namespace guitest
