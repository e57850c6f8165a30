// quorin-cli: Quorin's work without windows, for scripts, tests and benchmarks.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    // A file size limit makes writes fail with EFBIG, reported like a full disk, instead of killing
    // the process half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunCli(args);
}
