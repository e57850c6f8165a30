// quorin-cli's help against the verbs themselves: every verb is described, every option a verb
// takes is listed and nothing else, and each way of asking prints the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_help.h"
#include "cli/cli.h"

namespace {

// Registered verbs can be two words, such as "device scan", so the verb is split on whitespace:
// "settings get" becomes {"settings", "get"}.
std::vector<std::string> Words(const std::string& verb)
{
    std::vector<std::string> out;
    std::istringstream in(verb);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

struct Captured {
    int code;
    std::string out;
    std::string err;
};

// Runs the command inside the test process. gtest's capture collects both streams, and each
// GetCaptured call ends its capture, so the next run starts clean.
Captured RunCaptured(std::vector<std::string> args)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RunCli(args);
    std::string out = testing::internal::GetCapturedStdout();
    return {code, out, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(CliHelp, EveryVerbIsDescribedAndEveryDescriptionIsAVerb)
{
    std::vector<std::string> documented = DocumentedVerbs();
    // RegisteredCliVerbs is compared as it comes, so it must already be sorted, and a verb listed
    // twice on either side fails the test.
    std::sort(documented.begin(), documented.end());
    EXPECT_EQ(RegisteredCliVerbs(), documented);
}

TEST(CliHelp, TheListedOptionsAreTheOptionsEachVerbTakes)
{
    // Every verb declares what it takes before it does anything; with reporting on, it throws the
    // set instead of running.
    CliReportKnownOptions(true);
    for (const std::string& verb : RegisteredCliVerbs()) {
        std::set<std::string> taken;
        bool declared = false;
        try {
            // Only the verb's words are given, no options, so a verb that checks its options first
            // throws before it does any work.
            RunCli(Words(verb));
        } catch (const CliKnownOptions& k) {
            taken = k.known;
            declared = true;
        }
        EXPECT_TRUE(declared) << verb << " runs without checking its options first";
        const std::vector<std::string> listed = DocumentedVerbOptions(verb);
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), taken) << verb;
        // Comparing sets would hide a documented option listed twice, so the list size is checked
        // against the set size.
        EXPECT_EQ(listed.size(), std::set<std::string>(listed.begin(), listed.end()).size()) << verb;
    }
    CliReportKnownOptions(false);
}

TEST(CliHelp, EachWayOfAskingPrintsTheVerbsOptions)
{
    for (const std::string& verb : RegisteredCliVerbs()) {
        std::vector<std::string> args = Words(verb);
        args.push_back("--help");
        const Captured asked = RunCaptured(args);
        EXPECT_EQ(asked.code, 0) << verb;
        // rfind with position 0 returning 0 means the output starts with the usage line.
        EXPECT_EQ(asked.out.rfind("usage: quorin-cli " + verb, 0), 0u) << asked.out;
        for (const std::string& option : DocumentedVerbOptions(verb))
            EXPECT_NE(asked.out.find("\n  --" + option), std::string::npos) << verb << " --" << option;

        std::vector<std::string> help = Words(verb);
        help.insert(help.begin(), "help");
        // "help <verb>" and "<verb> -h" must print exactly the same text as "<verb> --help".
        EXPECT_EQ(RunCaptured(help).out, asked.out) << verb;
        std::vector<std::string> shortForm = Words(verb);
        shortForm.push_back("-h");
        EXPECT_EQ(RunCaptured(shortForm).out, asked.out) << verb;
    }
    // --help after other options, even ones the verb would refuse, still answers with the help.
    const Captured late = RunCaptured({"scan", "--dpi", "300", "--help"});
    EXPECT_EQ(late.code, 0);
    // --frames LIST belongs to scan's option list, so this shows the scan help was printed.
    EXPECT_NE(late.out.find("--frames LIST"), std::string::npos);
}

TEST(CliHelp, OverviewGroupsAndUnknownNames)
{
    const Captured overview = RunCaptured({"--help"});
    EXPECT_EQ(overview.code, 0);
    for (const std::string& verb : RegisteredCliVerbs())
        EXPECT_NE(overview.out.find("\n  " + verb + " "), std::string::npos) << verb;
    EXPECT_EQ(RunCaptured({"help"}).out, overview.out);

    // Each case gives the arguments, the exit code, and text expected on stdout and on stderr; an
    // empty string is always found, so it sets no expectation.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {{}, 2, "", "verbs:"},
        {{"op", "--help"}, 0, "  op write-tif ", ""},
        {{"device"}, 2, "", "device needs a verb"},
        {{"help", "device"}, 0, "  device scan ", ""},
        {{"help", "no-such-verb"}, 2, "", "no such command: no-such-verb"},
        {{"no-such-verb", "--help"}, 2, "", "unknown command: no-such-verb"},
        {{"--version"}, 0, "Quorin 1.00.75\n", ""},
    };
    for (const auto& c : cases) {
        const Captured r = RunCaptured(c.args);
        // The first argument labels a failure, and the empty-argument case gets an empty label.
        EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
}
