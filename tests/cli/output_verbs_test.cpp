// quorin-cli op write-tif / op write-jpg, run as a separate program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/pipeline/output_test_util.h"

namespace {

// Every call reads in.raw as a 6x4 image; more holds the bit depth and the verb's own options.
std::vector<std::string> Verb(const qtest::TempDir& dir, const std::string& verb, const std::string& out,
                              std::vector<std::string> more)
{
    std::vector<std::string> args = {"quorin-cli", "op", verb, "--in", dir / "in.raw", "--out", dir / out,
                                     "--width", "6", "--height", "4"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(CliOutput, WritesTiffAndJpegFiles)
{
    qtest::TempDir dir;
    const auto src = otest::Samples(6, 4, 16, 9u);
    // The input is written as 16-bit raw, which the 8-bit grey case below also reads.
    qtest::WriteFile(dir / "in.raw", otest::RawBytes(src, 16));

    // 16-bit through the header template (limit lowered), read back by libtiff.
    auto r = qtest::RunProgram(Verb(dir, "write-tif", "t.tif",
                                    {"--bits", "16", "--dpi", "2400", "--description", "cli test",
                                     "--template-limit", "0", "--progress"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("100%"), std::string::npos);
    // The expected size adds the 144 bytes of 6x4 16-bit RGB pixels to fixed parts before and
    // after them; --template-limit 0 sends even this small image through the header template.
    EXPECT_EQ(qtest::ReadBytes(dir / "t.tif").size(), 11370u + 6 * 4 * 6 + 46);
    const otest::TiffInfo t = otest::ReadTiff(dir / "t.tif");
    EXPECT_EQ(t.bits, 16);
    EXPECT_FLOAT_EQ(t.xres, 2400.0f);
    EXPECT_EQ(t.description, "cli test");
    // The samples read back by libtiff must equal the source, so the template path loses nothing.
    EXPECT_EQ(t.pixels, src);

    // 160: 8-bit grey TIFF.
    r = qtest::RunProgram(Verb(dir, "write-tif", "g.tif", {"--bits", "160", "--grey"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const otest::TiffInfo g = otest::ReadTiff(dir / "g.tif");
    EXPECT_EQ(g.samples, 1);
    EXPECT_EQ(g.bits, 8);
    // No --dpi was given, so the resolution read back is 300.
    EXPECT_FLOAT_EQ(g.xres, 300.0f);

    r = qtest::RunProgram(Verb(dir, "write-jpg", "j.jpg", {"--bits", "16", "--quality", "95", "--dpi", "600",
                                                           "--description", "hello"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const otest::JpegInfo j = otest::ReadJpeg(dir / "j.jpg");
    EXPECT_EQ(j.width, 6);
    EXPECT_EQ(j.xDensity, 600);
    ASSERT_EQ(j.comments.size(), 1u);
    // The expected comment is six bytes, the five letters plus a trailing zero byte.
    EXPECT_EQ(j.comments[0], std::string("hello", 6));
}

TEST(CliOutput, RefusesBadArgumentsAndReportsFailures)
{
    qtest::TempDir dir;
    // 72 bytes fit 6x4 at 8 bits but are half of what 16 bits need, which drives the two "is too
    // short" cases.
    qtest::WriteFile(dir / "in.raw", std::vector<uint8_t>(6 * 4 * 3, 1));  // 8-bit: short for 16-bit
    const struct {
        std::string verb;
        std::vector<std::string> more;
        int exitCode;
        const char* message;
    } cases[] = {
        {"write-tif", {"--bits", "12"}, 2, "--bits must be 8, 16 or 160"},
        {"write-jpg", {"--bits", "160"}, 2, "--bits must be between 8 and 16"},
        {"write-jpg", {"--bits", "8", "--quality", "0"}, 2, "--quality must be between 1 and 100"},
        {"write-tif", {"--bits", "8", "--colour", "yes"}, 2, "unknown option --colour"},
        {"write-tif", {"--bits", "16"}, 1, "is too short"},
        {"write-jpg", {"--bits", "16"}, 1, "is too short"},
    };
    for (const auto& c : cases) {
        const auto r = qtest::RunProgram(Verb(dir, c.verb, "x.out", c.more));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No case, whether refused or failed, may leave even a partial output file.
        EXPECT_FALSE(qtest::FileExists(dir / "x.out"));
    }
}

// What the common readers of colour-managed files find (Debian's exiftool, tiffinfo and ImageMagick): exiftool, tiffinfo and ImageMagick see the
// profile of each path (libtiff, the header template, JPEG) with its colour space; --no-profile
// leaves it out.
TEST(CliOutput, ReadersFindTheIccProfiles)
{
    qtest::TempDir dir;
    qtest::WriteFile(dir / "in.raw", otest::RawBytes(otest::Samples(6, 4, 16, 3u), 16));
    const struct {
        const char* verb;
        std::vector<std::string> more;
        const char* name;
        // Both values are printed one per line by -s3 in the order asked for, which is why the
        // expected text holds two lines.
        const char* exif;  // exiftool's ProfileDescription and ColorSpaceData; empty: no profile
    } cases[] = {
        {"write-tif", {"--bits", "160"}, "lib.tif", "sRGB (Quorin)\nRGB\n"},
        {"write-tif", {"--bits", "16", "--template-limit", "0"}, "tpl.tif", "sRGB (Quorin)\nRGB\n"},
        {"write-tif", {"--bits", "16", "--grey"}, "grey.tif", "Grey, sRGB tone curve (Quorin)\nGRAY\n"},
        {"write-jpg", {"--bits", "16"}, "c.jpg", "sRGB (Quorin)\nRGB\n"},
        {"write-jpg", {"--bits", "16", "--grey"}, "g.jpg", "Grey, sRGB tone curve (Quorin)\nGRAY\n"},
        {"write-tif", {"--bits", "16", "--template-limit", "0", "--no-profile"}, "none.tif", ""},
        {"write-jpg", {"--bits", "8", "--no-profile"}, "none.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        ASSERT_EQ(qtest::RunProgram(Verb(dir, c.verb, c.name, c.more)).exitCode, 0);
        const auto exif = qtest::RunProgram({"/usr/bin/exiftool", "-s3", "-ProfileDescription", "-ColorSpaceData", path});
        EXPECT_EQ(exif.out, c.exif) << exif.err;
        // ImageMagick hands the profile out as a file of its own: the bytes the file carries.
        const auto magick = qtest::RunProgram({"/usr/bin/convert", path, dir / "p.icc"});
        // Extracting the profile to a .icc file succeeds only when the file carries one, so the
        // exit code must match whether a profile is expected.
        EXPECT_EQ(magick.exitCode == 0, *c.exif != '\0') << magick.err;
        if (std::string(c.name).find(".tif") != std::string::npos) {
            const auto info = qtest::RunProgram({"/usr/bin/tiffinfo", path});
            // tiffinfo reports the profile tag exactly when one is expected; the bytes extracted
            // by convert must then equal the profile libtiff reads.
            EXPECT_EQ(info.out.find("ICC Profile: <present>") != std::string::npos, *c.exif != '\0') << info.out;
            if (*c.exif) {
                EXPECT_EQ(otest::ReadTiff(path).icc, qtest::ReadBytes(dir / "p.icc"));
            }
        } else if (*c.exif) {
            EXPECT_EQ(otest::ReadJpeg(path).icc, qtest::ReadBytes(dir / "p.icc"));
        }
        // Removed after each case so a stale p.icc from an earlier case can never match the next
        // comparison.
        std::filesystem::remove(dir / "p.icc");
    }
}

}  // namespace
