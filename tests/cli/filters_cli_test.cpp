/*
 * Runs the quorin-cli op filter verbs as a separate program on raw files in a temporary folder and
 * checks their exit codes, their standard output and the size or bytes of what they write. Raw
 * builds a single-image command line around a verb, always reading in.raw and writing out.raw, so
 * each case overwrites the output of the one before. The infrared test builds its command lines
 * from a dusty RGB scan and its infrared channel made by the dust fixtures. Usage errors end with
 * exit code 2, and failures while reading or processing end with 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {
// Builds w*h pixels of 8-bit RGB, three bytes each, in a fixed pattern, so every run gets the same
// input; for example, byte 4 is (4*37 + 1*11) % 251 = 159.
std::vector<uint8_t> Gradient(int w, int h)
{
    std::vector<uint8_t> b(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>((i * 37 + (i / 3) % 7 * 11) % 251);
    return b;
}

// The verb and its options go between "op" and the raw-file options; the 8-bit geometry given here
// must match the size of in.raw.
std::vector<std::string> Raw(const qtest::TempDir& dir, std::vector<std::string> verb, int w, int h)
{
    std::vector<std::string> args = {"quorin-cli", "op"};
    args.insert(args.end(), verb.begin(), verb.end());
    const std::vector<std::string> raw = {"--in", dir / "in.raw", "--out", dir / "out.raw", "--width",
                                          std::to_string(w), "--height", std::to_string(h), "--bits", "8"};
    args.insert(args.end(), raw.begin(), raw.end());
    return args;
}
}  // namespace

TEST(CliFilters, EachVerbWritesItsOutput)
{
    qtest::TempDir dir;
    const int w = 24, h = 64;
    const auto in = Gradient(w, h);
    qtest::WriteFile(dir / "in.raw", in);
    const struct {
        std::vector<std::string> verb;
        size_t bytes;
        std::string out;
    } cases[] = {
        {{"nr", "--intensity", "250"}, in.size(), ""},
        {{"median"}, in.size(), ""},
        {{"unsharp", "--dpi", "4000"}, in.size(), ""},
        {{"resize", "--sx", "0.5", "--sy", "1.5"}, size_t(12) * 96 * 3, "12x96\n"},
    };
    for (const auto& c : cases) {
        const auto r = qtest::RunProgram(Raw(dir, c.verb, w, h));
        EXPECT_EQ(r.exitCode, 0) << c.verb[0] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.verb[0];
        EXPECT_EQ(qtest::ReadBytes(dir / "out.raw").size(), c.bytes) << c.verb[0];
    }
    // Below 3500 dpi the sharpening copies the image.
    ASSERT_EQ(qtest::RunProgram(Raw(dir, {"unsharp", "--dpi", "3499"}, w, h)).exitCode, 0);
    // Byte for byte equal to the input, not just the same length.
    EXPECT_EQ(qtest::ReadBytes(dir / "out.raw"), in);
}

TEST(CliFilters, BadCommandLinesGiveOneLineErrors)
{
    qtest::TempDir dir;
    qtest::WriteFile(dir / "in.raw", Gradient(8, 8));
    const struct {
        std::vector<std::string> verb;
        int code;
        std::string message;
    } cases[] = {
        {{"resize", "--sx", "0", "--sy", "1"}, 2, "--sx: not a positive number"},
        {{"resize", "--sx", "0.01", "--sy", "1"}, 2, "gives no pixels"},
        {{"resize", "--sx", "1", "--sy", "1", "--channels", "2"}, 2, "--channels must be 1 or 3"},
        {{"unsharp"}, 2, "missing option --dpi"},
        {{"nr", "--intensity", "x"}, 2, "not a whole number"},
        {{"median", "--sx", "1"}, 2, "unknown option --sx"},
    };
    for (const auto& c : cases) {
        const auto r = qtest::RunProgram(Raw(dir, c.verb, 8, 8));
        EXPECT_EQ(r.exitCode, c.code) << c.verb[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    auto args = Raw(dir, {"median"}, 8, 8);
    // Index 4 is the value after --in, so only the input path changes and the error comes from
    // reading, not from the command line.
    args[4] = dir / "missing.raw";
    const auto r = qtest::RunProgram(args);
    EXPECT_EQ(r.exitCode, 1);
    // The whole standard error is a single line with no detail about the missing file.
    EXPECT_EQ(r.err, "quorin-cli: median filter failed\n");
}

#include "tests/imageproc/dust_fixtures.h"

TEST(CliFilters, InfraredCropAndDustRemoval)
{
    qtest::TempDir dir;
    const dtest::Scan s = dtest::MakeScan(200, 150, 16, 3, 25);
    ftest::Save(dir / "rgb.raw", s.dusty);
    ftest::Save(dir / "ir.raw", s.ir);
    const std::vector<std::string> raw = {"--in", dir / "rgb.raw", "--ir", dir / "ir.raw", "--width", "200",
                                          "--height", "150", "--bits", "16"};
    auto args = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        head.insert(head.end(), raw.begin(), raw.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // ircrop needs the infrared file as well; its first output line is the crop rectangle it found
    // for the 200x150 scan.
    auto r = qtest::RunProgram(args({"quorin-cli", "op", "ircrop"}, {"--dpi", "3600", "--film-class", "1"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "9,8,190,141");
    EXPECT_NE(r.out.find("dye-opaque 0, margin 2"), std::string::npos) << r.out;

    const std::string prefix = dir / "c00_";
    r = qtest::RunProgram(args({"quorin-cli", "op", "isdr"}, {"--out", dir / "out.raw", "--dpi", "3600", "--film-class",
                                                              "4", "--dump-prefix", prefix}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 8), "bands 1\n");
    const ftest::Image out = ftest::Load(dir / "out.raw", 200, 150, 16, 3);
    // Removal must cut the dust error against the clean scan to less than a tenth of the error of
    // the untouched dusty scan.
    EXPECT_LT(dtest::DustError(s, out), dtest::DustError(s, s.dusty) / 10);
    // With --dump-prefix the verb writes intermediate images whose names begin with that prefix.
    EXPECT_TRUE(qtest::FileExists(prefix + "ISDR_00.raw"));

    const struct {
        std::vector<std::string> extra;
        std::string message;
    } bad[] = {
        {{"--out", dir / "o.raw", "--dpi", "0", "--film-class", "1"}, "--dpi must be between 1 and 100000"},
        {{"--out", dir / "o.raw", "--dpi", "600", "--film-class", "3"}, "--film-class must be 1, 2 or 4"},
        {{"--out", dir / "o.raw", "--dpi", "600", "--rect", "5,5,4,9"}, "--rect: right and bottom"},
    };
    for (const auto& b : bad) {
        r = qtest::RunProgram(args({"quorin-cli", "op", "isdr"}, b.extra));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
    // 100 bytes are far fewer than the 200x150 16-bit image needs, so the command fails rather
    // than reading past the end.
    qtest::WriteFile(dir / "ir.raw", std::string(100, '\0'));
    r = qtest::RunProgram(args({"quorin-cli", "op", "isdr"}, {"--out", dir / "o.raw", "--dpi", "600"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("shorter than the image"), std::string::npos) << r.err;
}
