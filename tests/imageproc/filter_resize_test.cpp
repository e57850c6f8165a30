/*
 * Checks the file-to-file Resize: each case saves an image through the ftest fixtures, resizes it
 * by two scale factors, then reads the new size back from RawGeometry(), which Resize leaves
 * holding the output size. The tests cover output sizes and byte counts with and without
 * streaming, exact bilinear values, nearest-neighbour picks in 16.16 fixed point when streamed,
 * identical results for any thread count or buffer size, and refused inputs that leave the output
 * file and the geometry as they were.
 */
#include <gtest/gtest.h>

#include "filter_fixtures.h"
#include "imageproc/filter_resize.h"

using ftest::Image;

namespace {
// Holds the resize stream limit for its own lifetime and puts it back to 0 when it ends. A limit
// of 1 byte sends every image down the streamed path; 0 is what the non-streamed cases run with.
struct StreamLimit {
    explicit StreamLimit(uint64_t bytes) { IPSetResizeStreamLimit(bytes); }
    ~StreamLimit() { IPSetResizeStreamLimit(0); }
};

// Returns false and leaves out untouched when Resize fails. Loading has to come after Resize,
// because the width and height it reads are the ones Resize wrote into RawGeometry().
bool ResizeFile(const qtest::TempDir& dir, const Image& in, double sx, double sy, Image& out)
{
    ftest::Save(dir / "in.raw", in);
    if (!Resize((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), sx, sy, in.channels))
        return false;
    out = ftest::Load(dir / "out.raw", RawGeometry().width, RawGeometry().height, in.bits, in.channels);
    return true;
}
}  // namespace

TEST(FilterResize, SizesAndGeometry)
{
    qtest::TempDir dir;
    // Expected sizes are width or height times scale, truncated: 7 * 0.5 = 3.5 gives 3, 4 * 0.75 =
    // 3 gives 3, and 3 * 0.34 = 1.02 gives 1.
    struct Case {
        int w, h;
        double sx, sy;
        int nw, nh;
    } cases[] = {{7, 5, 1, 1, 7, 5}, {7, 5, 0.5, 0.5, 3, 2}, {10, 4, 2.5, 0.75, 25, 3}, {3, 3, 0.34, 1, 1, 3}};
    for (bool streamed : {false, true}) {
        StreamLimit limit(streamed ? 1 : 0);
        for (const auto& c : cases) {
            for (int channels : {1, 3}) {
                // Set up again for every case, because the previous Resize left the output size in
                // the geometry.
                ftest::Setting setting(c.w, c.h, 16);
                const Image in = ftest::Noisy(c.w, c.h, 16, channels, 4);
                Image out;
                ASSERT_TRUE(ResizeFile(dir, in, c.sx, c.sy, out));
                EXPECT_EQ(RawGeometry().width, c.nw);
                EXPECT_EQ(RawGeometry().height, c.nh);
                // Samples are 16 bits, so each takes 2 bytes: 25 x 3 pixels at 3 channels is 450
                // bytes.
                EXPECT_EQ(qtest::ReadBytes(dir / "out.raw").size(), size_t(c.nw) * c.nh * channels * 2);
                if (c.sx == 1 && c.sy == 1) {
                    EXPECT_TRUE(out == in) << "(1, 1) reproduces the file, streamed " << streamed;
                }
            }
        }
    }
}

TEST(FilterResize, BilinearKnownAnswers)
{
    qtest::TempDir dir;
    ftest::Setting setting(2, 2, 8);
    Image in(2, 2, 8, 1);
    in.at(0, 0) = 0;
    in.at(1, 0) = 100;
    in.at(0, 1) = 200;
    in.at(1, 1) = 255;
    Image out;
    ASSERT_TRUE(ResizeFile(dir, in, 2, 2, out));
    // X = i / 2, no half-pixel offset; the last column and row clamp to the image.
    const int expected[4][4] = {{0, 50, 100, 100},
                                {100, 138, 177, 177},   // (1-0.5)*(..)+0.5*(..): 0.5*50 + 0.5*227.5 = 138.75
                                {200, 227, 255, 255},
                                {200, 227, 255, 255}};
    // Results truncate. Row 2, column 1 lies halfway between 200 and 255, so 227.5 becomes 227.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.at(x, y), expected[y][x]) << x << "," << y;
}

TEST(FilterResize, StreamedNearestNeighbourPicksSixteenDotSixteenSteps)
{
    qtest::TempDir dir;
    StreamLimit limit(1);
    ftest::Setting setting(7, 6, 8);
    Image in(7, 6, 8, 3);
    // A value of y * 10 + x + c * 100 encodes the position and the channel, so picking the wrong
    // source pixel or channel changes the value.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                in.at(x, y, c) = static_cast<uint16_t>(y * 10 + x + c * 100);
    Image out;
    ASSERT_TRUE(ResizeFile(dir, in, 0.5, 0.7, out));  // 3 x 4
    ASSERT_EQ(RawGeometry().width, 3);
    ASSERT_EQ(RawGeometry().height, 4);
    // 7 * 65536 / 3 truncates to 152917. For i = 2, 305834 >> 16 gives column 4, where the exact
    // ratio 7/3 would give 4.67. For j = 3, 3 * 98304 >> 16 gives row 4.
    const int64_t stepX = 7 * 65536 / 3, stepY = 6 * 65536 / 4;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out.at(i, j, 2), in.at(int((i * stepX) >> 16), int((j * stepY) >> 16), 2));
}

TEST(FilterResize, BilinearIsTheSameWithAnyThreadCountAndBufferSize)
{
    qtest::TempDir dir;
    const Image in = ftest::Noisy(31, 29, 16, 3, 8);
    Image first;
    for (int threads : {1, 2})
        for (size_t shared : {size_t(0), size_t(31 * 29 * 6 + 700), size_t(1 << 20)}) {
            ftest::Setting setting(31, 29, 16, shared, threads);
            Image out;
            ASSERT_TRUE(ResizeFile(dir, in, 1.7, 0.6, out));
            // The output of the first combination becomes the reference that all the later ones
            // must equal byte for byte.
            if (first.s.empty())
                first = out;
            EXPECT_TRUE(out == first) << threads << " threads, buffer " << shared;
        }
}

TEST(FilterResize, BadInputLeavesTheOutputAlone)
{
    qtest::TempDir dir;
    ftest::Setting setting(8, 8, 8);
    ftest::Save(dir / "in.raw", Image(8, 8, 8, 3, 7));
    qtest::WriteFile(dir / "out.raw", std::string("keep"));
    // 0.1 turns 8 pixels into 0.8, which truncates to 0; 1e9 asks for a size that is far too
    // large.
    for (double scale : {0.0, -1.0, 0.1, 1e9})
        EXPECT_FALSE(Resize((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), scale, 1, 3)) << scale;
    // Only a channel count of 2 differs from the file's 3 here.
    EXPECT_FALSE(Resize((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), 1, 1, 2));
    // 8 x 8 to 800000 x 800000 would be 1.9 TB: refused before anything is written.
    EXPECT_FALSE(Resize((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), 100000, 100000, 3));
    // None of the refused calls wrote to out.raw or changed the geometry.
    EXPECT_EQ(qtest::ReadFile(dir / "out.raw"), "keep");
    EXPECT_EQ(RawGeometry().width, 8);
    // A missing input must not create the output file.
    EXPECT_FALSE(Resize((dir / "missing.raw").c_str(), (dir / "new.raw").c_str(), 1, 1, 3));
    EXPECT_FALSE(qtest::FileExists(dir / "new.raw"));
    // The abort flag stops early with false and leaves the geometry.
    IP_AbortFlag = true;
    EXPECT_FALSE(Resize((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), 2, 2, 3));
    EXPECT_EQ(RawGeometry().width, 8);
}
