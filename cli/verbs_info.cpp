// quorin-cli version
#include <cstdio>

#include "app/globals.h"
#include "app/version.h"
#include "cli/cli.h"
#include "update/update.h"

namespace {
const bool registered = [] {
    RegisterCliVerb("version", [](const CliArgs& a) {
        CliCheckOptions(a, {});
        // Version and build, as the program folder's VERSION file and the package name it.
        std::printf("Quorin %s\n", kProgramVersionFull);
        return 0;
    });
    return true;
}();
}  // namespace
