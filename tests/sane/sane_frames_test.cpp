// The SANE library's frame assembly fed directly with what a backend might send: nonsense gets a
// clear error and no block past it, and a good three-pass picture in pieces of any size comes out
// as the interleaved RGB the contract wants.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugins/sane/sane_frames.h"
#include "test_util.h"

namespace {

struct Received {
    std::vector<uint8_t> data;
    int width = 0, total = 0, blocks = 0;
    bool cancel = false;
};
Received* g_received = nullptr;

extern "C" void Collect(ScanDataBlock* b)
{
    b->byCancel = g_received->cancel ? 1 : 0;
    if (b->nLines <= 0)
        return;
    const size_t bytes = static_cast<size_t>(b->nWidth) * b->nLines * BytesPerDevicePixel(b->nFormat);
    g_received->data.insert(g_received->data.end(), b->pData, b->pData + bytes);
    g_received->width = b->nWidth;
    g_received->total = b->nTotalLines;
    ++g_received->blocks;
}

SANE_Parameters Params(int format, int ppl, int lines, int depth, int bpl, bool last = true)
{
    SANE_Parameters p{};
    std::memcpy(&p.format, &format, sizeof format);  // also values SANE_Frame does not name
    p.last_frame = last ? SANE_TRUE : SANE_FALSE;
    p.pixels_per_line = ppl;
    p.lines = lines;
    p.depth = depth;
    p.bytes_per_line = bpl;
    return p;
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override { g_received = &m_received; }
    void TearDown() override { g_received = nullptr; }
    Received m_received;
    qtest::TempDir m_dir;
};

TEST_F(Frames, NonsenseFromTheBackendIsRefused)
{
    struct Case {
        const char* label;
        std::vector<SANE_Parameters> frames;
        size_t bytesPerFrame;  // data fed after each frame start
    } cases[] = {
        {"zero width", {Params(SANE_FRAME_RGB, 0, 4, 8, 0)}, 0},
        {"negative width", {Params(SANE_FRAME_RGB, -3, 4, 8, 9)}, 0},
        {"zero lines", {Params(SANE_FRAME_RGB, 4, 0, 8, 12)}, 0},
        {"lines below -1", {Params(SANE_FRAME_RGB, 4, -7, 8, 12)}, 0},
        {"bytes per line too small", {Params(SANE_FRAME_RGB, 4, 2, 8, 11)}, 0},
        {"bytes per line absurd", {Params(SANE_FRAME_GRAY, 4, 2, 8, 1 << 30)}, 0},
        {"depth 12", {Params(SANE_FRAME_RGB, 4, 2, 12, 18)}, 0},
        {"unknown format", {Params(11, 4, 2, 8, 12)}, 0},
        {"more data than announced", {Params(SANE_FRAME_RGB, 4, 2, 8, 12)}, 40},
        {"fewer lines than announced", {Params(SANE_FRAME_RGB, 4, 3, 8, 12)}, 24},
        {"the same colour twice", {Params(SANE_FRAME_RED, 4, 2, 8, 4, false), Params(SANE_FRAME_RED, 4, 2, 8, 4)}, 8},
        {"colours of different widths",
         {Params(SANE_FRAME_RED, 4, 2, 8, 4, false), Params(SANE_FRAME_GREEN, 5, 2, 8, 5, false)}, 8},
        {"only two colours", {Params(SANE_FRAME_RED, 4, 2, 8, 4, false), Params(SANE_FRAME_BLUE, 4, 2, 8, 4)}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_received = Received();
        qsane::FrameAssembler a(&Collect, 8, m_dir.path());
        int32_t rc = 0;
        for (const SANE_Parameters& p : c.frames) {
            rc = a.BeginFrame(p);
            if (rc)
                break;
            const std::vector<uint8_t> data(c.bytesPerFrame, 100);
            rc = a.Feed(data.data(), data.size());
            if (!rc)
                rc = a.EndFrame();
            if (rc)
                break;
        }
        if (!rc)
            rc = a.Finish();
        EXPECT_EQ(rc, kDeviceErrorBadData);
        EXPECT_FALSE(a.Reason().empty());
        // Nothing of a picture that failed its checks reached the controller beyond whole lines.
        EXPECT_EQ(m_received.data.size() % 12, 0u);
    }
}

TEST_F(Frames, ThreePassInAnyPiecesBecomesInterleavedRgb)
{
    // 3 x 2 pixels, 16-bit samples in host order, lines padded by 2 bytes; blue, red, green.
    const int w = 3, h = 2, bpl = w * 2 + 2;
    auto frame = [&](int channel) {
        std::vector<uint8_t> bytes;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint16_t v = static_cast<uint16_t>(channel * 1000 + y * 10 + x);
                uint8_t b[2];
                std::memcpy(b, &v, 2);
                bytes.insert(bytes.end(), b, b + 2);
            }
            bytes.push_back(0xEE);  // padding
            bytes.push_back(0xEE);
        }
        return bytes;
    };
    qsane::FrameAssembler a(&Collect, 16, m_dir.path());
    const int order[3] = {SANE_FRAME_BLUE, SANE_FRAME_RED, SANE_FRAME_GREEN};
    const int channelOf[3] = {2, 0, 1};
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(a.BeginFrame(Params(order[f], w, h, 16, bpl, f == 2)), 0);
        const std::vector<uint8_t> bytes = frame(channelOf[f]);
        for (size_t at = 0; at < bytes.size(); at += 3)  // pieces that split samples and lines
            ASSERT_EQ(a.Feed(bytes.data() + at, std::min<size_t>(3, bytes.size() - at)), 0);
        ASSERT_EQ(a.EndFrame(), 0);
    }
    ASSERT_EQ(a.Finish(), 0);
    ASSERT_EQ(m_received.data.size(), static_cast<size_t>(w * h * 6));
    EXPECT_EQ(m_received.width, w);
    EXPECT_EQ(m_received.total, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                uint16_t v;
                std::memcpy(&v, m_received.data.data() + ((y * w + x) * 3 + c) * 2, 2);
                EXPECT_EQ(v, c * 1000 + y * 10 + x) << x << "," << y << " channel " << c;
            }
}

TEST_F(Frames, UnknownHeightGrowsWithTheBlocksAndAStopIsPassedOn)
{
    qsane::FrameAssembler a(&Collect, 8, m_dir.path());
    ASSERT_EQ(a.BeginFrame(Params(SANE_FRAME_GRAY, 2, -1, 8, 2)), 0);
    const uint8_t lines[] = {1, 2, 3, 4, 5, 6, 7};  // three whole lines and a broken one
    ASSERT_EQ(a.Feed(lines, sizeof lines), 0);
    ASSERT_EQ(a.EndFrame(), 0);
    ASSERT_EQ(a.Finish(), 0);
    EXPECT_EQ(m_received.total, 3);
    EXPECT_EQ(m_received.data, (std::vector<uint8_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}));

    m_received = Received();
    m_received.cancel = true;
    qsane::FrameAssembler b(&Collect, 8, m_dir.path());
    ASSERT_EQ(b.BeginFrame(Params(SANE_FRAME_RGB, 2, 2, 8, 6)), 0);
    EXPECT_EQ(b.Poll(), kDeviceErrorCancelled);
}

// Infrared after a picture that is not the last frame is joined to it; a picture that promised an
// infrared frame and ended without one goes out as RGB; a resolution the backend lacked is scaled.
TEST_F(Frames, InfraredFrameJoinsThePictureAndScalingKeepsTheAskedSize)
{
    const uint8_t rgb[] = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};  // 2 x 2
    const uint8_t ir[] = {201, 202, 203, 204};
    {
        qsane::FrameAssembler a(&Collect, 8, m_dir.path(), true);
        ASSERT_EQ(a.BeginFrame(Params(SANE_FRAME_RGB, 2, 2, 8, 6, false)), 0);
        ASSERT_EQ(a.Feed(rgb, sizeof rgb), 0);
        ASSERT_EQ(a.EndFrame(), 0);
        ASSERT_EQ(a.BeginFrame(Params(SANE_FRAME_GRAY, 2, 2, 8, 2)), 0);
        ASSERT_EQ(a.Feed(ir, sizeof ir), 0);
        ASSERT_EQ(a.EndFrame(), 0);
        ASSERT_EQ(a.Finish(), 0);
        EXPECT_EQ(m_received.data,
                  (std::vector<uint8_t>{10, 11, 12, 201, 20, 21, 22, 202, 30, 31, 32, 203, 40, 41, 42, 204}));
    }
    {
        m_received = Received();
        qsane::FrameAssembler a(&Collect, 8, m_dir.path(), true);
        ASSERT_EQ(a.BeginFrame(Params(SANE_FRAME_RGB, 2, 2, 8, 6, false)), 0);
        ASSERT_EQ(a.Feed(rgb, sizeof rgb), 0);
        ASSERT_EQ(a.EndFrame(), 0);
        ASSERT_EQ(a.Finish(), 0);
        EXPECT_EQ(m_received.data, std::vector<uint8_t>(rgb, rgb + sizeof rgb));
    }
    {
        m_received = Received();
        qsane::FrameAssembler a(&Collect, 8, m_dir.path());
        a.SetScale(2.0);
        ASSERT_EQ(a.BeginFrame(Params(SANE_FRAME_RGB, 2, 2, 8, 6)), 0);
        ASSERT_EQ(a.Feed(rgb, sizeof rgb), 0);
        ASSERT_EQ(a.EndFrame(), 0);
        ASSERT_EQ(a.Finish(), 0);
        EXPECT_EQ(m_received.width, 4);
        EXPECT_EQ(m_received.total, 4);
        std::vector<uint8_t> want;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                want.insert(want.end(), rgb + (y / 2 * 2 + x / 2) * 3, rgb + (y / 2 * 2 + x / 2) * 3 + 3);
        EXPECT_EQ(m_received.data, want);
    }
}

}  // namespace

namespace {

// Film-base gains scale the colour samples (never past full scale) and leave the infrared sample;
// the film base is the level the brightest 0.5 % of the samples reach, the black mask not counted.
TEST_F(Frames, FilmBaseGainsAndMeasurement)
{
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        m_received = Received();
        qsane::FrameAssembler a(&Collect, bits, m_dir.path(), true);
        const double gains[3] = {1.0, 1.5, 4.0};
        a.SetGains(gains);
        a.MeasureBase();
        // 400 pixels of R, G, B, infrared: half black mask, the rest at 100/255 but for two pixels
        // of bare film base, brighter.
        const int w = 400, bytes = bits / 8;
        std::vector<uint8_t> line(static_cast<size_t>(w) * 4 * bytes, 0);
        auto put = [&](int x, int c, int v8) {
            if (bits == 8) {
                line[(x * 4 + c)] = static_cast<uint8_t>(v8);
            } else {
                const uint16_t v = static_cast<uint16_t>(v8 * 257);
                std::memcpy(&line[(x * 4 + c) * 2], &v, 2);
            }
        };
        for (int x = w / 2; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                put(x, c, x >= w - 2 ? 200 : 100);
        ASSERT_EQ(a.BeginFrame(Params(SANE_FRAME_RGB, w, 1, bits, w * 4 * bytes)), 0);
        ASSERT_EQ(a.Feed(line.data(), line.size()), 0);
        ASSERT_EQ(a.EndFrame(), 0);
        ASSERT_EQ(a.Finish(), 0) << a.Reason();
        auto got = [&](int x, int c) {
            if (bits == 8)
                return static_cast<int>(m_received.data[x * 4 + c]);
            uint16_t v = 0;
            std::memcpy(&v, &m_received.data[(x * 4 + c) * 2], 2);
            return v / 257;
        };
        ASSERT_EQ(m_received.data.size(), line.size());
        EXPECT_EQ(got(w - 3, 0), 100);
        EXPECT_EQ(got(w - 3, 1), 150);
        EXPECT_EQ(got(w - 3, 2), 255);  // 400 clipped
        EXPECT_EQ(got(w - 3, 3), 100);  // infrared untouched
        EXPECT_EQ(got(0, 2), 0);
        // Two pixels of 200 are 1 % of the 200 lit ones: the base is their level, after the gains.
        double base[3];
        ASSERT_TRUE(a.FilmBase(base));
        EXPECT_NEAR(base[0], 200 / 256.0, 0.01);
        EXPECT_NEAR(base[1], 255 / 256.0, 0.01);  // 300 clipped
    }
}

}  // namespace
