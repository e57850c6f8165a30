// quorin-cli prescan and scan: their command lines are checked before any scanner is opened; --set
// may be given again and again, every other option once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

TEST(JobVerbOptions, BadCommandLinesAreRefusedBeforeTheScanner)
{
    // Each case is refused with exit code 2 and its own message before a scanner could be opened,
    // so every check that follows depends only on how the command line is read.
    qtest::FreshHome();
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"prescan", "--frame", "1", "--frame", "2"}, "option --frame given more than once"},
        {{"prescan", "--set", "A=1", "--quiet", "--quiet"}, "option --quiet given more than once"},
        {{"prescan", "--dpi", "300"}, "unknown option --dpi"},
        {{"prescan", "--set", "A=1", "--set", "B=2", "now"}, "unexpected argument: now"},
        {{"scan", "--dpi", "300", "--dpi", "600"}, "option --dpi given more than once"},
        {{"scan", "--set", "A=1", "--set", "B=2", "--out", "a", "--out", "b"}, "option --out given more than once"},
        {{"scan", "--frame", "1"}, "unknown option --frame"},
        {{"scan", "--set", "A=1", "--set", "B=2", "now"}, "unexpected argument: now"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"quorin-cli"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const qtest::RunResult r = qtest::RunProgram(argv);
        EXPECT_EQ(r.exitCode, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
