// Helpers shared by the tests: a private temporary folder per test, small file helpers, and a way to
// run the command-line tool and capture what it prints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qtest {

// A fresh folder under the test process's temporary root, removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool FileExists(const std::string& path);

// Little-endian 16-bit samples to bytes and back.
std::vector<uint8_t> Pack16(const std::vector<uint16_t>& samples);
std::vector<uint16_t> Unpack16(const std::vector<uint8_t>& bytes);

// The temporary root of this test process (HOME and the XDG folders live under it).
const std::string& TestRoot();

// Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at fresh folders under a new TempDir-like root,
// and resets the program-wide state. Returns the root.
std::string FreshHome();

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false;  // killed after the time it was given
};

// Runs a program from the build's bin folder (argv[0] is its name) with an argument vector, no shell.
// With `timeoutMs` above 0 a program still running after that long is killed (`timedOut`).
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinText = std::string(),
                     int timeoutMs = 0);

// A program started in the background (same lookup as RunProgram); output goes to files in `logDir`
// when given, else is discarded.
class BackgroundProgram {
public:
    explicit BackgroundProgram(const std::vector<std::string>& argv, const std::string& logDir = std::string());
    ~BackgroundProgram();  // kills the program if it still runs
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool started() const { return m_pid > 0; }
    // Exit code once the program ended within `timeoutMs`, or -1 while it still runs.
    int Wait(int timeoutMs);
    void Kill();

private:
    int m_pid = -1;
    int m_exit = -1;
};

// Polls `condition` every 50 ms until it holds or `timeoutMs` passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

}  // namespace qtest
