/*
 * Compares the median filter with NaiveMedian, a plain rewrite of the same rules, on generated
 * images. The in-memory entry point is checked on known answers, on its direction choice and on
 * its 2-pixel border, which is left unchanged. The file entry point is checked in bands of several
 * buffer sizes with one or two threads, and on shared paths, missing input and short input. The
 * row-range vector path is checked against MedianFilterRowsReference. The last test checks the
 * error codes for mismatched or absent images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "filter_fixtures.h"
#include "imageproc/filter_median.h"
#include "imageproc/ip_cpu.h"

using ftest::Image;

namespace {
// The filter written out plainly: sort the 25 window keys, pick ranks 11, 13 and 15.
Image NaiveMedian(const Image& in)
{
    // Starting from a copy keeps the 2-pixel border, which the loops never visit.
    Image out = in;
    // 16-bit samples are ranked by their high byte only, so the quantiles are multiples of 256.
    const int shift = in.bits == 16 ? 8 : 0;
    for (int y = 2; y < in.height - 2; ++y)
        for (int x = 2; x < in.width - 2; ++x)
            for (int c = 0; c < in.channels; ++c) {
                std::vector<int> keys;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        keys.push_back(in.at(x + dx, y + dy, c) >> shift);
                std::sort(keys.begin(), keys.end());
                // Indices 10, 12 and 14 of the 25 sorted keys are ranks 11, 13 and 15. They are
                // shifted back to sample scale.
                const int low = keys[10] << shift, med = keys[12] << shift, high = keys[14] << shift;
                const int s = in.at(x, y, c);
                // A sample within the low and high ranks is kept as it is.
                if (s >= low && s <= high)
                    continue;
                // h and v sum the differences to the four horizontal and four vertical neighbours
                // at distances 1 and 2. hs and vs sum those neighbours.
                int h = 0, v = 0, hs = 0, vs = 0;
                for (int d : {-2, -1, 1, 2}) {
                    h += std::abs(s - in.at(x + d, y, c));
                    v += std::abs(s - in.at(x, y + d, c));
                    hs += in.at(x + d, y, c);
                    vs += in.at(x, y + d, c);
                }
                // The ratio in exact rational arithmetic: p / (1 - p) = h / v.
                const double p = v == 0 ? 0.99 : (h == 0 ? 0.01 : double(h) / (h + v));
                const double ratio = (h && v) ? double(std::max(h, v)) / std::min(h, v)
                                              : std::max(p, 1 - p) / std::min(p, 1 - p);
                int r;
                // A ratio up to 2 averages the sample with the median. Otherwise p >= 1 - p means
                // h >= v, so the sample is averaged with its four vertical neighbours, and in the
                // other case with its four horizontal neighbours.
                if (ratio <= 2)
                    r = (s + med) / 2;
                else if (p >= 1 - p)
                    r = (s + vs) / 5;
                else
                    r = (s + hs) / 5;
                out.at(x, y, c) = static_cast<uint16_t>(r);
            }
    return out;
}

Image RunImage(const Image& in)
{
    CIP_RawImg src, dst;
    in.Into(src);
    // Starting the output as a copy of the input gives the border pixels their input values.
    in.Into(dst);
    EXPECT_EQ(MedianFilterImage(&src, &dst), 0);
    return Image::From(dst);
}
}  // namespace

TEST(FilterMedian, KnownAnswersOnAFlatArea)
{
    ftest::Setting setting(9, 9, 8, 0, 1);
    struct Case {
        const char* name;
        int bits;
        int flat, dot;
        int expected;
    } cases[] = {
        {"a pixel equal to the median stays", 8, 100, 100, 100},
        {"a bright dot becomes (dot + median) / 2", 8, 100, 200, 150},
        {"a dark dot likewise", 8, 100, 0, 50},
        {"16 bits: a dot becomes (dot + high byte x 256) / 2", 16, 25600 + 77, 60000, (60000 + 25600) / 2},
        {"16 bits: within the high byte's quantiles it stays", 16, 25600, 25600, 25600},
    };
    for (const auto& c : cases) {
        Image in(9, 9, c.bits, 3, static_cast<uint16_t>(c.flat));
        in.at(4, 4, 1) = static_cast<uint16_t>(c.dot);
        const Image out = RunImage(in);
        EXPECT_EQ(out.at(4, 4, 1), c.expected) << c.name;
        // Only channel 1 has the dot, so channel 0 stays flat.
        EXPECT_EQ(out.at(4, 4, 0), c.flat) << c.name;
    }
}

TEST(FilterMedian, DirectionFollowsTheSmallerDifferences)
{
    // A bright vertical line through a dark field: the line pixel differs from its horizontal
    // neighbours only, so it takes the average with its vertical neighbours (and stays bright).
    Image in(9, 9, 8, 1, 10);
    for (int y = 0; y < 9; ++y)
        in.at(4, y) = 200;
    in.at(4, 4) = 250;
    // s = 250 with horizontal neighbours of 10 gives h = 960. Vertical neighbours of 200 give v =
    // 200. The ratio is 4.8 and h > v, so the result is (250 + 4 * 200) / 5 = 210.
    EXPECT_EQ(RunImage(in).at(4, 4), (250 + 4 * 200) / 5);
    // The same line lying horizontally takes the horizontal neighbours.
    Image across(9, 9, 8, 1, 10);
    for (int x = 0; x < 9; ++x)
        across.at(x, 4) = 200;
    across.at(4, 4) = 250;
    EXPECT_EQ(RunImage(across).at(4, 4), (250 + 4 * 200) / 5);
}

TEST(FilterMedian, EqualsThePlainAlgorithmAndKeepsTheBorder)
{
    for (int bits : {8, 16}) {
        ftest::Setting setting(37, 23, bits);
        const Image in = ftest::Noisy(37, 23, bits, 3, 11 + bits);
        const Image out = RunImage(in);
        EXPECT_TRUE(out == NaiveMedian(in)) << bits;
        for (int x = 0; x < 37; ++x)
            EXPECT_EQ(out.at(x, 1, 2), in.at(x, 1, 2));
        // The noisy image must change somewhere, so the match above is not two unchanged copies.
        EXPECT_NE(out.s, in.s);
    }
}

TEST(FilterMedian, FileInBandsEqualsTheWholeImageWithOneOrTwoThreads)
{
    qtest::TempDir dir;
    const int w = 41, h = 97;
    for (int bits : {8, 16}) {
        const Image in = ftest::Noisy(w, h, bits, 3, 5 + bits);
        const Image whole = NaiveMedian(in);
        ftest::Save(dir / "in.raw", in);
        // Bytes in one row. The shared buffer is sized in rows: 6 and 13 force many bands, and 400
        // is more than the 97-row height.
        const uint64_t row = static_cast<uint64_t>(w) * 3 * bits / 8;
        for (int threads : {1, 2})
            for (uint64_t rows : {6ull, 13ull, 400ull}) {
                ftest::Setting setting(w, h, bits, row * rows, threads);
                ASSERT_TRUE(MedianFilter((dir / "in.raw").c_str(), (dir / "out.raw").c_str()));
                EXPECT_TRUE(ftest::Load(dir / "out.raw", w, h, bits, 3) == whole)
                    << bits << " bits, " << threads << " threads, buffer of " << rows << " rows";
                EXPECT_EQ(g_nProgress, 100);
            }
    }
}

TEST(FilterMedian, FileEdgeCases)
{
    qtest::TempDir dir;
    const Image in = ftest::Noisy(12, 10, 8, 3, 3);
    ftest::Save(dir / "a.raw", in);
    ftest::Setting setting(12, 10, 8);
    // The output may be the input's own path.
    ASSERT_TRUE(MedianFilter((dir / "a.raw").c_str(), (dir / "a.raw").c_str()));
    EXPECT_TRUE(ftest::Load(dir / "a.raw", 12, 10, 8, 3) == NaiveMedian(in));
    // A missing input gives false and writes nothing.
    EXPECT_FALSE(MedianFilter((dir / "missing.raw").c_str(), (dir / "b.raw").c_str()));
    EXPECT_FALSE(qtest::FileExists(dir / "b.raw"));
    // A short file is processed as if the rest were zero.
    const auto bytes = in.Bytes();
    qtest::WriteFile(dir / "short.raw", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    ASSERT_TRUE(MedianFilter((dir / "short.raw").c_str(), (dir / "c.raw").c_str()));
    // The output keeps the full image size. The 100 bytes read are followed by zeros.
    EXPECT_EQ(qtest::ReadBytes(dir / "c.raw").size(), bytes.size());
}

TEST(FilterMedian, VectorPathEqualsTheScalarFilter)
{
    // Odd widths put the last block of a row over the one before; 1 and 2 channels and 35 samples
    // (the fewest the vector path takes) are covered as well as 3 channels, and every row range
    // starts and ends at another band boundary. Without AVX2 both sides are the scalar filter.
    struct Case {
        int width, height, channels;
    } cases[] = {{97, 23, 3}, {19, 9, 3}, {39, 7, 1}, {53, 11, 2}, {12, 12, 3}, {5, 5, 3}};
    for (const auto& c : cases) {
        const Image in = ftest::Harsh16(c.width, c.height, c.channels, 17u + c.width);
        Image fast = in, reference = in;
        const uint64_t rowSamples = static_cast<uint64_t>(c.width) * c.channels;
        // Every band reads its neighbours from the whole input, so rows across a band boundary
        // come from in.
        const IPRowSource source = [&](int y) { return reinterpret_cast<const uint8_t*>(&in.s[y * rowSamples]); };
        // Bands of 1 row, 4 rows and the whole height. Each one is filtered into fast and into
        // reference separately.
        for (int band : {1, 4, c.height}) {
            for (int y = 0; y < c.height; y += band) {
                const int last = std::min(c.height, y + band);
                MedianFilterRows(source, [&](int r) { return reinterpret_cast<uint8_t*>(&fast.s[r * rowSamples]); },
                                 y, last, c.width, c.height, 16, c.channels);
                MedianFilterRowsReference(
                    source, [&](int r) { return reinterpret_cast<uint8_t*>(&reference.s[r * rowSamples]); }, y, last,
                    c.width, c.height, 16, c.channels);
            }
            EXPECT_TRUE(fast == reference) << c.width << " x " << c.height << " x " << c.channels << ", bands of "
                                           << band << (IPUseAvx2() ? " (AVX2)" : " (scalar)");
        }
        // The scalar reference itself must match the plain rewrite, so the two paths cannot agree
        // on a wrong answer.
        EXPECT_TRUE(reference == NaiveMedian(in));
    }
}

TEST(FilterMedian, RefusesMismatchedImages)
{
    CIP_RawImg a, b, c;
    a.Create("", 8, 3, 8, 8, 0);
    // b is 9 wide against a's 8.
    b.Create("", 8, 3, 8, 9, 0);
    EXPECT_EQ(MedianFilterImage(&a, &b), IP_ERR_FORMAT);
    // Passing one image as both source and destination is also refused.
    EXPECT_EQ(MedianFilterImage(&a, &a), IP_ERR_FORMAT);
    // c was never created and counts as no source, like a null pointer.
    EXPECT_EQ(MedianFilterImage(&a, &c), IP_ERR_NO_SOURCE);
    EXPECT_EQ(MedianFilterImage(nullptr, &a), IP_ERR_NO_SOURCE);
}
