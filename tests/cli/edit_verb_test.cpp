// quorin-cli op edit, run as a separate program: each kind gives what the edit's own file operation
// gives in this process, and bad command lines are refused with a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/globals.h"
#include "image/edits.h"
#include "test_util.h"
#include "tests/cli/cli_test_util.h"

namespace {

using clitest::Noise;

// Each case edits files in this process as well as through the CLI, and sets g_strWorkDir.
// TearDown resets program state so nothing carries over to later cases.
class EditVerbTest : public ::testing::Test {
protected:
    void TearDown() override { ResetProgramState(); }
    qtest::RunResult Run(std::vector<std::string> args)
    {
        // Prepends the program name and "op edit" so cases list only their options.
        args.insert(args.begin(), {"quorin-cli", "op", "edit"});
        return qtest::RunProgram(args);
    }
    qtest::TempDir dir;
};

TEST_F(EditVerbTest, EachKindMatchesTheEditsFileOperation)
{
    // A small picture with an odd width keeps each run quick while still covering every pixel
    // path.
    constexpr int W = 11, H = 6;
    const struct {
        std::vector<std::string> args;
        // make builds the matching edit object in this process, so its file operation can serve as
        // the reference for the CLI's output.
        std::function<std::unique_ptr<OrvikImageModify>()> make;
    } cases[] = {
        {{"--kind", "brightness", "--amount", "40"}, [] {
             auto e = std::make_unique<OrvikImageModify_Brightness>(40);
             // The reference builds its map from the amount before use; the CLI result is compared
             // against that state.
             e->SetMapFromAmount();
             return std::unique_ptr<OrvikImageModify>(std::move(e));
         }},
        {{"--kind", "contrast", "--amount", "-30"}, [] {
             auto e = std::make_unique<OrvikImageModify_Contrast>(-30);
             e->SetMapFromAmount();
             return std::unique_ptr<OrvikImageModify>(std::move(e));
         }},
        {{"--kind", "cyan-red", "--amount", "25"}, [] { return std::make_unique<OrvikImageModify_CyanRed>(25); }},
        {{"--kind", "yellow-blue", "--amount", "-60"}, [] { return std::make_unique<OrvikImageModify_YellowBlue>(-60); }},
        {{"--kind", "more-red", "--steps", "2", "--tone", "1"}, [] { return std::make_unique<OrvikImageModify_MoreRed>(2); }},
        {{"--kind", "more-darker", "--steps", "4", "--tone", "0"}, [] {
             auto e = std::make_unique<OrvikImageModify_MoreDarker>(4);
             // --tone 0 is mirrored by setting m_nToneRange on the reference.
             e->m_nToneRange = 0;
             return std::unique_ptr<OrvikImageModify>(std::move(e));
         }},
        {{"--kind", "color", "--target", "0.2,0.5,1", "--strength", "0.3", "--tone", "2"},
         [] { return std::make_unique<OrvikImageModify_Color>(0.2f, 0.5f, 1.0f, 0.3f, 2); }},
        {{"--kind", "levels", "--all", "0,1,0,0.25,1", "--green", "0.1,0.9,0,0.5,1"}, [] {
             auto e = std::make_unique<OrvikImageModify_Histogram>();
             e->m_afInMid[0] = 0.25f;
             e->m_afOutBlack[2] = 0.1f;
             e->m_afOutWhite[2] = 0.9f;
             return std::unique_ptr<OrvikImageModify>(std::move(e));
         }},
        {{"--kind", "curve", "--all", "0,0,50,30,101,101", "--red", "0,0,101,50"}, [] {
             // The --all points go into m_aCurves[0] as the pairs (0,0), (50,30) and (101,101).
             auto e = std::make_unique<OrvikImageModify_Curve>();
             e->m_aCurves[0].AddPoint(0, 0);
             e->m_aCurves[0].AddPoint(50, 30);
             e->m_aCurves[0].AddPoint(101, 101);
             return std::unique_ptr<OrvikImageModify>(std::move(e));
         }},
        {{"--kind", "black-point", "--rgb", "40,50,60"}, [] { return std::make_unique<OrvikImageModify_BlackEyeDrop>(40, 50, 60); }},
        {{"--kind", "white-point", "--rgb", "200,210,220"}, [] { return std::make_unique<OrvikImageModify_WhiteEyeDrop>(200, 210, 220); }},
    };
    // Pointing the work folder at the temporary folder keeps the in-process edits' scratch file
    // there, where the final check looks for it.
    g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
    for (int bits : {8, 16}) {
        // Size is W × H × 3 × bytes per sample: 198 bytes at 8 bits and 396 at 16. The seed
        // differs per depth, so each depth gets its own noise.
        const std::vector<uint8_t> img = Noise(static_cast<size_t>(W) * H * 3 * (bits / 8), 40 + bits);
        for (const auto& c : cases) {
            const std::string path = dir / "cli.raw", local = dir / "local.raw";
            qtest::WriteFile(path, img);
            // Two identical copies: the CLI edits one and the in-process edit the other.
            qtest::WriteFile(local, img);
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--in", path, "--width", std::to_string(W), "--height", std::to_string(H), "--bits",
                                     std::to_string(bits)});
            const auto r = Run(args);
            ASSERT_EQ(r.exitCode, 0) << c.args[1] << ": " << r.err;
            int32_t w = W, h = H;
            auto edit = c.make();
            ASSERT_TRUE(bits == 16 ? edit->ApplyToFile16(w, h, local.c_str(), nullptr)
                                   : edit->ApplyToFile8(w, h, local.c_str(), nullptr));
            const std::vector<uint8_t> out = qtest::ReadBytes(path);
            EXPECT_EQ(out, qtest::ReadBytes(local)) << c.args[1] << " at " << bits;
            EXPECT_NE(out, img) << c.args[1] << " at " << bits << ": the fixture must change";
        }
    }
    // No in-process edit may leave its scratch temp.raw in the work folder.
    EXPECT_FALSE(qtest::FileExists(dir / "temp.raw"));
}

TEST_F(EditVerbTest, BadCommandLinesAreRefused)
{
    const std::string path = dir / "a.raw";
    qtest::WriteFile(path, Noise(4 * 4 * 3, 3));
    const std::vector<std::string> raw = {"--in", path, "--width", "4", "--height", "4", "--bits", "8"};
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"--kind", "sepia"}, 2, "unknown edit kind: sepia"},
        {{"--kind", "levels", "--amount", "3"}, 2, "--amount does not apply to --kind levels"},
        {{"--kind", "brightness"}, 2, "missing option --amount"},
        {{"--kind", "levels", "--red", "0,1,0"}, 2, "expected five fractions"},
        {{"--kind", "levels", "--red", "0,1,0,0.5,2"}, 2, "between 0 and 1"},
        {{"--kind", "curve", "--all", "0,0,50"}, 2, "at least two X,Y points"},
        {{"--kind", "black-point", "--rgb", "1,2,300"}, 2, "between 0 and 255"},
        {{"--kind", "color", "--target", "1,0,x", "--strength", "0.2"}, 2, "not a number: x"},
        {{"--kind", "more-red", "--steps", "2", "--steps", "3"}, 2, "given more than once"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), raw.begin(), raw.end());
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, c.code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // None of the refused command lines may have touched the input file.
    EXPECT_EQ(qtest::ReadBytes(path), Noise(4 * 4 * 3, 3));

    // A missing input file fails at run time (code 1), not as a command-line error.
    auto r = Run({"--kind", "cyan-red", "--amount", "5", "--in", dir / "absent.raw", "--width", "4", "--height", "4"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
    // 12 bits is not an accepted depth, so it is a command-line error.
    r = Run({"--kind", "cyan-red", "--amount", "5", "--in", path, "--width", "4", "--height", "4", "--bits", "12"});
    EXPECT_EQ(r.exitCode, 2);
    // temp.raw cannot be created in a missing work folder: an error, the file unchanged.
    r = Run({"--kind", "black-point", "--rgb", "90,90,90", "--in", path, "--width", "4", "--height", "4", "--bits", "8",
             "--work", dir / "missing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("OrvikImageModify_BlackEyeDrop could not change"), std::string::npos) << r.err;
    EXPECT_EQ(qtest::ReadBytes(path), Noise(4 * 4 * 3, 3));
}

// Every rewrite of a file in place goes through a file beside it and a rename: under a file size
// limit below the file's size (a full disk) the command fails and the input stays whole, never cut
// at the limit.
TEST_F(EditVerbTest, InPlaceRewritesUnderAFileSizeLimitLeaveTheInputWhole)
{
    // The input is 64 × 64 × 3 × 2 = 24576 bytes, well above the 10000-byte limit prlimit sets
    // below.
    constexpr int W = 64, H = 64;
    const std::string path = dir / "a.raw";
    const std::vector<uint8_t> original = Noise(W * H * 3 * 2, 9);
    const std::vector<std::string> raw = {"--in", path, "--width", std::to_string(W), "--height", std::to_string(H)};
    const std::vector<std::vector<std::string>> commands = {
        {"op", "edit", "--kind", "brightness", "--amount", "40"},
        {"op", "edit", "--kind", "levels", "--all", "0,1,0,0.25,1"},
        {"op", "edit", "--kind", "black-point", "--rgb", "90,90,90"},
        {"op", "invert", "--out", path},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c[1] + " " + (c.size() > 3 ? c[3] : std::string()));
        qtest::WriteFile(path, original);
        // prlimit runs quorin-cli with a file size cap, so any write that grows a file past 10000
        // bytes fails.
        std::vector<std::string> argv = {"/usr/bin/prlimit", "--fsize=10000",
                                         std::string(QUORIN_TEST_BIN_DIR) + "/quorin-cli"};
        argv.insert(argv.end(), c.begin(), c.end());
        argv.insert(argv.end(), raw.begin(), raw.end());
        const auto r = qtest::RunProgram(argv);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(qtest::ReadBytes(path), original);
        // Only the input and Debug.log may remain, which shows no side file was left behind after
        // the failure.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_TRUE(e.path().filename() == "a.raw" || e.path().filename() == "Debug.log") << e.path();
    }
}

}  // namespace
