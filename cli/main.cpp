// quorin-cli: Quorin's work without windows, for scripts, tests and benchmarks.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunCli(args);
}
