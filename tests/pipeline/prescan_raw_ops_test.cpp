// Raw file turns (every turn, sample layout and size strategy), the open-failure messages, and
// model 88's resampling of a prescan pair.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "device/orvik_scanner.h"
#include "pipeline/job_monitor.h"
#include "pipeline/raw_ops.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

class RecordingMonitor : public OrvikJobMonitor {
public:
    // Each prompt's text and caption are stored, and OK is always returned, so failures can be
    // checked without a dialog.
    Answer AskUser(const wxString& text, const wxString& caption, Buttons) override
    {
        texts.push_back(text.ToStdString());
        captions.push_back(caption.ToStdString());
        return AnswerOk;
    }
    std::vector<std::string> texts, captions;
};

// Pixels as vectors of samples, row-major.
using Image = std::vector<std::vector<uint16_t>>;

Image SeededImage(int w, int h, int channels, int bits, unsigned seed)
{
    std::mt19937 rng(seed);
    Image img(static_cast<size_t>(w) * h, std::vector<uint16_t>(channels));
    for (auto& px : img)
        for (auto& v : px)
            v = static_cast<uint16_t>(rng() % (bits == 16 ? 65536u : 256u));
    return img;
}

std::vector<uint8_t> Bytes(const Image& img, int bits)
{
    std::vector<uint8_t> out;
    for (const auto& px : img)
        for (uint16_t v : px) {
            // 16-bit samples are written low byte first, then high byte.
            out.push_back(static_cast<uint8_t>(v & 0xff));
            if (bits == 16)
                out.push_back(static_cast<uint8_t>(v >> 8));
        }
    return out;
}

// The turned image, built by hand from where each output pixel must come from.
Image Expected(const Image& in, int w, int h, RawTurn turn, int& ow, int& oh)
{
    // Only quarter turns swap the width and height. A half turn and both mirrors keep the size.
    const bool swap = turn == RawTurn::QuarterLeft || turn == RawTurn::QuarterRight;
    ow = swap ? h : w;
    oh = swap ? w : h;
    Image out(in.size());
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            int sx = 0, sy = 0;
            switch (turn) {
            // For QuarterLeft, output (x, y) comes from input (w - 1 - y, x). With w = 3, output
            // (0, 0) takes input (2, 0), the 3 in the small test.
            case RawTurn::QuarterLeft: sx = w - 1 - y, sy = x; break;
            case RawTurn::QuarterRight: sx = y, sy = h - 1 - x; break;
            case RawTurn::Half: sx = w - 1 - x, sy = h - 1 - y; break;
            case RawTurn::MirrorLeftRight: sx = w - 1 - x, sy = y; break;
            case RawTurn::MirrorTopBottom: sx = x, sy = h - 1 - y; break;
            }
            // The output index uses the turned width ow as its stride, while the input index uses
            // the original width w.
            out[static_cast<size_t>(y) * ow + x] = in[static_cast<size_t>(sy) * w + sx];
        }
    return out;
}

class RawOpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        ResetProgramState();
        g_strWorkDir = wxString::FromUTF8((m_dir.path() + "/").c_str());
        ASSERT_TRUE(AllocateWorkBuffer(1 << 20));
        // The pause is set to 0 for these tests and put back to 500 in TearDown.
        g_nRawOpenPauseMs = 0;
    }
    void TearDown() override
    {
        FreeWorkBuffer();
        g_nRawOpenPauseMs = 500;
    }
    std::string Path(const std::string& name) { return m_dir.path() + "/" + name; }
    qtest::TempDir m_dir;
};

TEST_F(RawOpsTest, QuarterLeftOfASmallImage)
{
    // 3 x 2 grey-as-infrared image 1 2 3 / 4 5 6: a counter-clockwise quarter turn gives
    // 3 6 / 2 5 / 1 4 (2 wide, 3 high).
    qtest::WriteFile(Path("a.raw"), std::vector<uint8_t>{1, 2, 3, 4, 5, 6});
    // RotateRawFile reads the image size from RawGeometry and writes the turned size back there.
    RawGeometry().width = 3;
    RawGeometry().height = 2;
    // Infrared8 has one byte per pixel, so the six bytes form the 3 × 2 image.
    ASSERT_TRUE(RotateRawFile(wxString::FromUTF8(Path("a.raw").c_str()), RawLayout::Infrared8, nullptr));
    EXPECT_EQ(qtest::ReadBytes(Path("a.raw")), (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(RawGeometry().width, 2);
    EXPECT_EQ(RawGeometry().height, 3);
}

TEST_F(RawOpsTest, EveryTurnLayoutAndStrategyGivesTheSamePixels)
{
    const RawTurn turns[] = {RawTurn::QuarterLeft, RawTurn::QuarterRight, RawTurn::Half, RawTurn::MirrorLeftRight,
                             RawTurn::MirrorTopBottom};
    // An odd, non-square size makes any mix-up of width and height, or of x and y, change the
    // result.
    const int W = 7, H = 4;
    unsigned seed = 11;
    for (RawTurn turn : turns)
        for (int bits : {8, 16})
            for (int channels : {1, 3})
                for (int strategy = 0; strategy < 3; ++strategy) {
                    SCOPED_TRACE("turn " + std::to_string(static_cast<int>(turn)) + " bits " + std::to_string(bits) +
                                 " channels " + std::to_string(channels) + " strategy " + std::to_string(strategy));
                    const Image img = SeededImage(W, H, channels, bits, ++seed);
                    const int64_t size = static_cast<int64_t>(W) * H * channels * bits / 8;
                    // Whole file twice in the buffer; whole once with rows written as built; streamed.
                    const int64_t buffer = strategy == 0 ? 4096 : strategy == 1 ? size + 3 * H + 1 : 0;
                    qtest::WriteFile(Path("t.raw"), Bytes(img, bits));
                    int ow = 0, oh = 0, ew = 0, eh = 0;
                    ASSERT_TRUE(TurnRawFile(wxString::FromUTF8(Path("t.raw").c_str()), W, H, bits, channels, turn,
                                            RawOpenMessages{1, 2}, nullptr, ow, oh, buffer));
                    const Image expected = Expected(img, W, H, turn, ew, eh);
                    EXPECT_EQ(ow, ew);
                    EXPECT_EQ(oh, eh);
                    EXPECT_EQ(qtest::ReadBytes(Path("t.raw")), Bytes(expected, bits));
                    // The temporary file must be gone after every combination, whichever strategy
                    // was used.
                    EXPECT_FALSE(qtest::FileExists(Path("temp.raw")));
                }
}

TEST_F(RawOpsTest, OpenFailuresShowTheirNumbersAndKeepTheInput)
{
    RecordingMonitor monitor;
    // A missing input: the layout's input number (5 + 2k).
    RawGeometry().width = 4;
    RawGeometry().height = 2;
    // For Colour16, the missing input shows message number 7.
    EXPECT_FALSE(RotateRawFile(wxString::FromUTF8(Path("missing.raw").c_str()), RawLayout::Colour16, &monitor));
    // An output that cannot be created (a folder named temp.raw, streamed): the output number.
    const std::vector<uint8_t> bytes(4 * 2, 9);
    qtest::WriteFile(Path("ir.raw"), bytes);
    // A folder named temp.raw blocks creating the streamed output, because a buffer of 0 forces
    // the strategy that writes temp.raw.
    fs::create_directory(Path("temp.raw"));
    int ow = 0, oh = 0;
    EXPECT_FALSE(TurnRawFile(wxString::FromUTF8(Path("ir.raw").c_str()), 4, 2, 8, 1, RawTurn::QuarterLeft,
                             PrescanRotateMessages(RawLayout::Infrared8), &monitor, ow, oh, 0));
    // The failed turn leaves the input bytes unchanged.
    EXPECT_EQ(qtest::ReadBytes(Path("ir.raw")), bytes);
    EXPECT_EQ(monitor.texts, (std::vector<std::string>{"open file failed 7", "open file failed 10"}));
    EXPECT_EQ(monitor.captions, (std::vector<std::string>{"Message", "Message"}));
    EXPECT_EQ(RawGeometry().width, 4);  // a failed turn leaves the geometry alone
}

TEST_F(RawOpsTest, Model88ResamplesBothFilesToThePrescanResolution)
{
    OrvikScanner scanner;
    scanner.m_nWidth = 40;
    scanner.m_nHeight = 20;
    scanner.m_nBits = 8;
    // A left half of 10 and a right half of 200, so the resampled picture keeps its sides.
    std::vector<uint8_t> rgb, ir;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // The sharp split at x = 20 means each resampled half still reads exactly 10 or 200.
            const uint8_t v = x < 20 ? 10 : 200;
            rgb.insert(rgb.end(), {v, v, v});
            ir.push_back(v);
        }
    qtest::WriteFile(Path("p_RGB.raw"), rgb);
    qtest::WriteFile(Path("p_IR.raw"), ir);

    g_nModelCode = 77;  // other models: nothing happens
    // With another model code, the call still succeeds but leaves the files and the scanner size
    // unchanged.
    ASSERT_TRUE(Model88Resample(scanner, "p_RGB.raw", "p_IR.raw", true, 900));
    EXPECT_EQ(scanner.m_nWidth, 40);

    g_nModelCode = 88;
    ASSERT_TRUE(Model88Resample(scanner, "p_RGB.raw", "p_IR.raw", true, 900));
    // Model 88 halves both sides of the 40 × 20 prescan to 20 × 10, in the scanner fields and in
    // both files.
    EXPECT_EQ(scanner.m_nWidth, 20);
    EXPECT_EQ(scanner.m_nHeight, 10);
    const auto small = qtest::ReadBytes(Path("p_RGB.raw"));
    const auto smallIr = qtest::ReadBytes(Path("p_IR.raw"));
    ASSERT_EQ(small.size(), 20u * 10 * 3);
    ASSERT_EQ(smallIr.size(), 20u * 10);
    EXPECT_EQ(small[0], 10);
    // The pixel at (19, 5) lies in the right half of the 20-wide result, so it must keep 200 in
    // both the RGB and the IR file.
    EXPECT_EQ(small[(5 * 20 + 19) * 3], 200);
    EXPECT_EQ(smallIr[5 * 20 + 19], 200);
    // The intermediate _resize files are removed once resampling finishes.
    EXPECT_FALSE(qtest::FileExists(Path("p_RGB_resize.raw")));
    EXPECT_FALSE(qtest::FileExists(Path("p_IR_resize.raw")));
}

}  // namespace
