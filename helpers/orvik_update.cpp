// OrvikUpdate: installs a downloaded software package after Quorin has ended. Started by Quorin at
// close from a copy in the working folder, with the working folder as its current folder:
//   OrvikUpdate --wait-pid PID --program-dir DIR --key PUBLIC_KEY [--package sw.tar.gz] [--wait-seconds N]
// It waits for PID to end, checks the package's signature again (package + ".sig"), unpacks it
// beside the program folder and swaps it in. Any failure leaves the old program as it was. Lines
// go to "OrvikUpdate.log" beside the package. Exit code 0 when the new program is in place.
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "helpers/program_swap.h"
#include "update/update_signature.h"

namespace fs = std::filesystem;

namespace {

fs::path g_logFile = "OrvikUpdate.log";

void Log(const std::string& text)
{
    std::ofstream out(g_logFile, std::ios::app);
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    out << stamp << " " << text << "\n";
    std::fprintf(stderr, "OrvikUpdate: %s\n", text.c_str());
}

// A process that is gone, or a zombie nobody has collected, has ended.
bool ProcessRunning(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return false;
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace

int main(int argc, char** argv)
{
    // A file size limit makes writes fail with EFBIG, reported like a full disk, instead of killing
    // the process half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    long pid = 0;
    long waitSeconds = 600;
    std::string programDir, key, package = "sw.tar.gz";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--wait-pid")
            pid = std::strtol(value.c_str(), nullptr, 10);
        else if (opt == "--program-dir")
            programDir = value;
        else if (opt == "--key")
            key = value;
        else if (opt == "--package")
            package = value;
        else if (opt == "--wait-seconds")
            waitSeconds = std::strtol(value.c_str(), nullptr, 10);
        else {
            Log("unknown option " + opt);
            return 2;
        }
    }
    if (argc % 2 == 0 || programDir.empty() || key.empty()) {
        std::fprintf(stderr, "usage: OrvikUpdate --wait-pid PID --program-dir DIR --key PUBLIC_KEY [--package FILE]\n");
        return 2;
    }
    std::error_code ec;
    g_logFile = fs::absolute(package, ec).parent_path() / "OrvikUpdate.log";
    if (pid > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        while (ProcessRunning(pid)) {
            if (std::chrono::steady_clock::now() > until) {
                Log("Quorin did not end; nothing installed");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    std::string error;
    // The package may have changed on disk since Quorin checked it.
    if (!VerifyFileSignature(package, package + ".sig", key, error)) {
        Log("package refused: " + error);
        return 1;
    }
    if (!ReplaceProgramFolder(package, programDir, error)) {
        Log("update failed, the installed program is unchanged: " + error);
        return 1;
    }
    fs::remove(package, ec);
    fs::remove(package + ".sig", ec);
    Log("installed into " + programDir);
    return 0;
}
