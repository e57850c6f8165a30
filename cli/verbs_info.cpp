// quorin-cli version
#include <cstdio>

#include "app/globals.h"
#include "cli/cli.h"

namespace {
const bool registered = [] {
    RegisterCliVerb("version", [](const CliArgs&) {
        std::printf("Quorin %.2f\n", g_fProgramVersion);
        return 0;
    });
    return true;
}();
}  // namespace
