// quorin-cli op verbs, run as a separate program.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "imageproc/raw_file.h"
#include "test_util.h"
#include "tests/cli/cli_test_util.h"

namespace {

using clitest::Noise;

// Each seed gives the same table on every run, one value per table entry, full 16-bit range.
std::vector<uint16_t> Table(unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> t(IP_TABLE_ENTRIES);
    for (auto& v : t)
        v = static_cast<uint16_t>(rng());
    return t;
}

class OpVerbsTest : public ::testing::Test {
protected:
    // Prepends the program name, so the cases list only the verb and its options.
    qtest::RunResult Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "quorin-cli");
        return qtest::RunProgram(args);
    }
    qtest::TempDir dir;
};

TEST_F(OpVerbsTest, InvertCutAndPaste)
{
    const auto img = Noise(6 * 4 * 6, 1);
    qtest::WriteFile(dir / "a.raw", img);
    // The input is 6x4 pixels of 16-bit RGB, six bytes each, 144 bytes in all; --progress makes
    // the verb report 100% on standard error.
    auto r = Run({"op", "invert", "--in", dir / "a.raw", "--out", dir / "b.raw", "--width", "6", "--height", "4",
                  "--bits", "16", "--progress"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("100%"), std::string::npos);
    const auto inv = qtest::ReadBytes(dir / "b.raw");
    ASSERT_EQ(inv.size(), img.size());
    for (size_t i = 0; i < img.size(); ++i)
        ASSERT_EQ(inv[i], static_cast<uint8_t>(~img[i]));

    r = Run({"op", "cut", "--in", dir / "a.raw", "--out", dir / "c.raw", "--width", "6", "--height", "4", "--rect",
             "1,2,2,9"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2x2\n");
    std::vector<uint8_t> expect;
    for (int y = 2; y < 4; ++y)
        expect.insert(expect.end(), img.begin() + (y * 6 + 1) * 6, img.begin() + (y * 6 + 3) * 6);
    EXPECT_EQ(qtest::ReadBytes(dir / "c.raw"), expect);

    // Pasting the cut into the inverted image restores those pixels there.
    r = Run({"op", "paste", "--in", dir / "b.raw", "--src", dir / "c.raw", "--width", "6", "--height", "4",
             "--rect", "1,2,2,3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto pasted = qtest::ReadBytes(dir / "b.raw");
    // The first byte of pixel (1,2) and the last byte of pixel (2,3) come back from the original,
    // while pixel 0 outside the rect stays inverted.
    EXPECT_EQ(pasted[(2 * 6 + 1) * 6], img[(2 * 6 + 1) * 6]);
    EXPECT_EQ(pasted[(3 * 6 + 2) * 6 + 5], img[(3 * 6 + 2) * 6 + 5]);
    EXPECT_EQ(pasted[0], inv[0]);
}

TEST_F(OpVerbsTest, ComposeThenApplyTables)
{
    // Each seed is distinct, so a mix-up of channels or of table order shows up as a mismatch.
    const auto ar = Table(1), ag = Table(2), ab = Table(3), br = Table(4), bg = Table(5), bb = Table(6);
    ASSERT_TRUE(WriteTabFile((dir / "a.tab").c_str(), ar.data(), ag.data(), ab.data()));
    ASSERT_TRUE(WriteTabFile((dir / "b.tab").c_str(), br.data(), bg.data(), bb.data()));
    auto r = Run({"op", "compose-tables", "--tab", dir / "a.tab", "--tab", dir / "b.tab", "--out", dir / "c.tab"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto img = Noise(7 * 5 * 6, 7);
    qtest::WriteFile(dir / "in.raw", img);
    r = Run({"op", "apply-tables", "--in", dir / "in.raw", "--out", dir / "out.raw", "--tab", dir / "c.tab",
             "--width", "7", "--height", "5", "--bits", "16"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto in = qtest::Unpack16(img);
    const auto out = qtest::Unpack16(qtest::ReadBytes(dir / "out.raw"));
    ASSERT_EQ(out.size(), in.size());
    const std::vector<uint16_t>* first[3] = {&ar, &ag, &ab};
    const std::vector<uint16_t>* second[3] = {&br, &bg, &bb};
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], (*second[i % 3])[(*first[i % 3])[in[i]]]) << i;
}

TEST_F(OpVerbsTest, IniForms)
{
    // The line with spaces around the equals sign is not found under the key Spaced, so that case
    // returns its default.
    qtest::WriteFile(dir / "m.ini", "[Model]\nGain=12\nGamma=2.2\nName=KV10\nSpaced = 1\n");
    const std::string ini = dir / "m.ini";
    struct Case {
        std::vector<std::string> extra;
        std::string out;
    } cases[] = {
        {{"--key", "Name"}, "KV10\n"},
        {{"--key", "Gain", "--int"}, "12\n"},
        {{"--key", "Gamma", "--float"}, "2.2\n"},
        {{"--key", "Spaced", "--default", "none"}, "none\n"},
        {{"--key", "Nope", "--int"}, "0\n"},
        {{"--key", "Nope", "--int", "--default", "5"}, "5\n"},
        {{"--key", "Nope", "--float", "--default", "0.5"}, "0.5\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"op", "ini", "--file", ini, "--section", "Model"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.extra[1];
    }
}

TEST_F(OpVerbsTest, BadInputGivesOneLineErrors)
{
    qtest::WriteFile(dir / "a.raw", Noise(4 * 4 * 6, 2));
    qtest::WriteFile(dir / "short.tab", std::vector<uint8_t>(1000, 0));
    const std::string a = dir / "a.raw", o = dir / "o.raw";
    const std::vector<std::string> geo = {"--width", "4", "--height", "4"};
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    } cases[] = {
        {{"op", "invert", "--in", dir / "none.raw", "--out", o}, 1, "none.raw"},
        {{"op", "invert", "--in", a, "--out", o, "--colour", "red"}, 2, "unknown option --colour"},
        {{"op", "invert", "--out", o}, 2, "missing option --in"},
        {{"op", "invert", "--in", a, "--out", o, "--width", "0", "--height", "4"}, 2, "--width"},
        {{"op", "invert", "--in", a, "--out", o, "--width", "200000", "--height", "200000"}, 2, "too large"},
        {{"op", "invert", "--in", a, "--out", o, "--bits", "12"}, 2, "--bits"},
        {{"op", "invert", "--in", a, "--out", o, "--width", "x4"}, 2, "--width"},
        {{"op", "cut", "--in", a, "--out", o, "--rect", "1,2,3"}, 2, "--rect"},
        {{"op", "cut", "--in", a, "--out", o, "--rect", "3,0,1,1"}, 1, "outside"},
        {{"op", "apply-tables", "--in", a, "--out", o, "--tab", dir / "short.tab"}, 1, "not a table file"},
        {{"op", "apply-tables", "--in", a, "--out", o, "--tab", dir / "none.tab"}, 1, "none.tab"},
        {{"op", "compose-tables", "--tab", dir / "short.tab", "--out", dir / "c.tab"}, 2, "two --tab"},
        {{"op", "ini", "--file", dir / "m.ini", "--section", "S", "--key", "K", "--int", "--float"}, 2, "exclude"},
        {{"op", "ini", "--file", dir / "m.ini", "--section", "S", "--key", "K", "--float", "--default", "x"}, 2, "not a number"},
        // Only regular files are read: a folder reads as nothing, /dev/zero never ends.
        {{"op", "invert", "--in", dir.path(), "--out", o}, 1, "--in: not a regular file"},
        {{"op", "apply-tables", "--in", a, "--out", o, "--tab", dir.path()}, 1, "--tab: not a regular file"},
        {{"op", "ini", "--file", "/dev/zero", "--section", "S", "--key", "K"}, 1, "--file: not a regular file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The raw geometry is added to image verbs unless the case sets its own --width, so the
        // width and size errors are not hidden by a second one.
        if (c.args[1] != "compose-tables" && c.args[1] != "ini" &&
            std::find(args.begin(), args.end(), "--width") == args.end())
            args.insert(args.end(), geo.begin(), geo.end());
        const auto r = Run(args);
        SCOPED_TRACE(c.says);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        // Every error begins with the program name and is exactly one line, its only newline at
        // the end.
        EXPECT_EQ(r.err.rfind("quorin-cli: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // None of the failing cases may leave an output table or image behind.
    EXPECT_FALSE(qtest::FileExists(o));
    EXPECT_FALSE(qtest::FileExists(dir / "c.tab"));
}

// A FIFO without a writer is refused at once instead of blocking the command; a short regular file
// is processed as the library does (the rest taken as 0) with a warning on standard error.
TEST_F(OpVerbsTest, FifosAreRefusedAndShortFilesWarned)
{
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"quorin-cli", "op", "invert", "--in", pipe, "--out", dir / "o.raw", "--width", "4",
                                   "--height", "4"},
          {"quorin-cli", "op", "ini", "--file", pipe, "--section", "S", "--key", "K"}}) {
        // Run in the background so that a command blocking on the FIFO would fail the wait instead
        // of hanging the test.
        qtest::BackgroundProgram run(args);
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.Wait(20000), 1) << args[2];
    }
    qtest::WriteFile(dir / "short.raw", Noise(10, 4));
    const auto r = Run({"op", "invert", "--in", dir / "short.raw", "--out", dir / "o.raw", "--width", "4", "--height",
                        "4", "--bits", "8"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 4x4 pixels of 8-bit RGB need 48 bytes; with 10 given, the rest is taken as 0 and the output
    // still holds 48 bytes.
    EXPECT_NE(r.err.find("warning: --in holds 10 bytes, fewer than the 48"), std::string::npos) << r.err;
    EXPECT_EQ(qtest::ReadBytes(dir / "o.raw").size(), 48u);
}

}  // namespace
