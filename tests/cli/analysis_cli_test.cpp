// quorin-cli analysis verbs: JSON results on stdout, tables saved, the shipped film terms applied,
// and clear errors for bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {
// 200 x 150 8-bit picture: a warm textured frame at (30, 20)-(169, 129) on a dark border.
std::string WritePicture(const qtest::TempDir& dir)
{
    // Pixels are interleaved R, G, B bytes, row by row: 200 × 150 × 3 = 90000 bytes. The frame is
    // inclusive of columns 30 to 169 and rows 20 to 129; the border is 5 in every channel.
    std::vector<uint8_t> px;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            if (x >= 30 && x < 170 && y >= 20 && y < 130) {
                // v runs from 60 to 179. Red is v × 1.1, capped at 255, and blue is v × 0.85. At
                // (30, 20): v = 60 + (210 + 260) % 120 = 170, so the pixel is 187, 170, 144.
                const int v = 60 + (x * 7 + y * 13) % 120;
                px.push_back(static_cast<uint8_t>(std::min(255, v * 11 / 10)));
                px.push_back(static_cast<uint8_t>(v));
                px.push_back(static_cast<uint8_t>(v * 85 / 100));
            } else {
                px.insert(px.end(), {5, 5, 5});
            }
        }
    const std::string path = dir / "pre.raw";
    qtest::WriteFile(path, px);
    return path;
}

std::vector<std::string> Raw(const std::string& verb, const std::string& in, std::vector<std::string> more)
{
    // Builds the argv for quorin-cli op <verb> on this 200 × 150 8-bit picture. Extra options go
    // after the fixed ones.
    std::vector<std::string> v = {"quorin-cli", "op", verb, "--in", in, "--width", "200", "--height", "150", "--bits", "8"};
    v.insert(v.end(), more.begin(), more.end());
    return v;
}
}  // namespace

TEST(AnalysisCli, AutoCropAndExposurePrintJson)
{
    qtest::TempDir dir;
    const std::string in = WritePicture(dir);
    auto r = qtest::RunProgram(Raw("autocrop", in, {"--model", "46"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The crop is the picture itself: the dark border left out, no line of picture lost.
    EXPECT_NE(r.out.find("\"crops\":[[30,20,169,129]]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"edges\":[30,20,169,129]"), std::string::npos) << r.out;
    r = qtest::RunProgram(Raw("autoexposure", in, {"--rect", "30,20,169,129", "--exposure", "133,140,135"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"exposure\":[", 0), 0u) << r.out;
    // This verb takes no picture. The expected output shows film type 1 turning 200,250,300 into
    // high 300,375,450 (× 1.5) and low 160,200,240 (× 0.8).
    r = qtest::RunProgram({"quorin-cli", "op", "multiexposure", "--exposure", "200,250,300", "--film-type", "1"});
    EXPECT_EQ(r.out, "{\"high\":[300,375,450],\"low\":[160,200,240]}\n");

    // Infrared plane: one channel; ClearBound whitens outside the frame of a negative.
    std::vector<uint8_t> ir(200 * 150, 3);
    for (int y = 20; y < 130; ++y)
        for (int x = 30; x < 170; ++x)
            ir[y * 200 + x] = 120;
    qtest::WriteFile(dir / "ir.raw", ir);
    r = qtest::RunProgram(Raw("autocrop-ir", dir / "ir.raw", {"--model", "46"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"crops\":[[30,20,169,129]]}\n");
    r = qtest::RunProgram(Raw("clearbound", in, {"--model", "46", "--film-type", "1"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // clearbound has no --out here, so the input file itself is read back.
    const auto cleared = qtest::ReadBytes(in);
    // Pixel (5, 75) lies in the border, and its red byte is now 255.
    EXPECT_EQ(cleared[(75 * 200 + 5) * 3], 255);
    // Pixel (100, 75) is inside the frame and keeps its green: 60 + (700 + 975) % 120 = 60 + 115 =
    // 175.
    EXPECT_EQ(cleared[(75 * 200 + 100) * 3 + 1], 60 + (100 * 7 + 75 * 13) % 120);
}

TEST(AnalysisCli, BalanceSavesTablesAndFilmTermInverts)
{
    qtest::TempDir dir;
    const std::string in = WritePicture(dir);
    auto r = qtest::RunProgram(Raw("autobalance", in,
                                   {"--out", dir / "bal.raw", "--rect", "30,20,169,129", "--film-type", "1", "--save-tab", dir / "bal.tab"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"levels\":{\"red\":{\"shadow\":"), std::string::npos) << r.out;
    EXPECT_EQ(qtest::ReadBytes(dir / "bal.tab").size(), 393216u);
    // The film term is applied to the balanced output, not to the original picture.
    r = qtest::RunProgram(Raw("filmterm", dir / "bal.raw", {"--out", dir / "pos.raw", "--kind", "0", "--film-type", "1"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "{\"result\":0,\"name\":\"Generic Negative\"}\n");
    const auto pos = qtest::ReadBytes(dir / "pos.raw");
    ASSERT_EQ(pos.size(), 200u * 150 * 3);
    EXPECT_GT(pos[0], 200);  // read as a negative, the dark (dense) border prints bright
    r = qtest::RunProgram(Raw("filmterm-catalogue", dir / "bal.raw",
                              {"--out", dir / "cat.raw", "--name", "Kodak 400", "--film-type", "1", "--model", "64"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each step gets the same rectangle and model and must print a JSON object.
    for (const char* step : {"autocolor", "gammacurve", "autocontrast", "midtone"}) {
        r = qtest::RunProgram(Raw(step, in, {"--out", dir / "s.raw", "--rect", "30,20,169,129", "--model", "90"}));
        EXPECT_EQ(r.exitCode, 0) << step << r.err;
        EXPECT_EQ(r.out.front(), '{');
    }
}

TEST(AnalysisCli, CurvesLevelsAndBrightness)
{
    qtest::TempDir dir;
    const std::string in = WritePicture(dir);
    // The curve maps 0 to 255 and 255 to 0. The first byte is the border's red 5, which becomes
    // 250.
    auto r = qtest::RunProgram(Raw("curve", in, {"--out", dir / "c.raw", "--points", "0,255;255,0", "--channel", "3"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qtest::ReadBytes(dir / "c.raw")[0], 250);
    r = qtest::RunProgram({"quorin-cli", "op", "levels", "--bits", "8", "--records",
                           "0,0,128,128,255,255;0,0,128,128,255,255;0,0,128,128,255,255;0,255,128,128,255,255"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Every channel's five sample values fall from 255 to 0.
    EXPECT_EQ(r.out, "{\"red\":[255,192,128,64,0],\"green\":[255,192,128,64,0],\"blue\":[255,192,128,64,0]}\n");
    // At 100 percent the table starts 0, 1, 2, 3, so low values come out unchanged.
    r = qtest::RunProgram({"quorin-cli", "op", "brightness-table", "--percent", "100"});
    EXPECT_NE(r.out.find("[0,1,2,3,"), std::string::npos);
}

TEST(AnalysisCli, BadInputGivesClearErrors)
{
    qtest::TempDir dir;
    const std::string in = WritePicture(dir);
    // Code 2 covers command-line form errors: a short --rect, a bad --records or an unknown
    // option. Code 1 covers failures while running: missing files, no film term list, or a
    // rectangle outside the picture.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {Raw("autocrop", dir / "missing.raw", {}), 1, "AutoCrop failed"},
        {Raw("autobalance", in, {"--out", dir / "o.raw", "--rect", "1,2,3"}), 2, "--rect"},
        {Raw("filmterm", in, {"--out", dir / "o.raw", "--kind", "0", "--data", dir / "nowhere"}), 1,
         "FilmTermGamma : No any film term list!"},
        {Raw("filmterm", dir / "missing.raw", {"--out", dir / "o.raw", "--kind", "1"}), 1,
         "FilmTermGamma : Open szFilenameRGB file fail!"},
        {{"quorin-cli", "op", "levels", "--records", "1,2,3"}, 2, "--records"},
        {Raw("autocolor", in, {"--out", dir / "o.raw", "--bogus", "1"}), 2, "unknown option --bogus"},
        // A rectangle outside the 200 x 150 picture is refused as op cut refuses it.
        {Raw("autoexposure", in, {"--rect", "250,160,300,200", "--exposure", "100,100,100"}), 1,
         "--rect 250,160,300,200 is outside the 200 x 150 picture"},
        {Raw("autobalance", in, {"--out", dir / "o.raw", "--rect", "-5,0,10,10"}), 1, "is outside"},
        {Raw("midtone", in, {"--out", dir / "o.raw", "--rect", "50,40,10,10"}), 1, "is outside"},
    };
    // Each case must give the expected exit code and have its message somewhere in stderr.
    for (const auto& c : cases) {
        const auto r = qtest::RunProgram(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.message << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}
