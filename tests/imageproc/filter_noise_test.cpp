#include <gtest/gtest.h>

#include "filter_fixtures.h"
#include "imageproc/filter_noise.h"
#include "imageproc/ip_cpu.h"

using ftest::Image;

namespace {
Image Reduce(const qtest::TempDir& dir, const Image& in, int intensity)
{
    ftest::Save(dir / "in.raw", in);
    EXPECT_TRUE(NoiseReduction((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), intensity));
    return ftest::Load(dir / "out.raw", in.width, in.height, in.bits, 3);
}

bool SameTables(const OrvikUniformColor& a, const OrvikUniformColor& b)
{
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            if (a.m_channel[c].toleranceLow[v] != b.m_channel[c].toleranceLow[v] ||
                a.m_channel[c].toleranceHigh[v] != b.m_channel[c].toleranceHigh[v] ||
                a.m_channel[c].radiusOf[v] != b.m_channel[c].radiusOf[v])
                return false;
    return true;
}
}  // namespace

TEST(FilterNoise, ToleranceTables)
{
    OrvikUniformColor f;
    f.SetIntensity(100);
    struct Case {
        int channel, value, low, high, radius;
    } cases[] = {
        {0, 0, -1, 1, 3},      // first range: l x tolerance, rounded away from zero
        {0, 255, -6, 6, 1},    // last range
        {1, 149, -5, 5, 2},    // green 103-195: at its midpoint the range's own tolerance
        {2, 200, -9, 9, 1},    // blue 133-255
        {2, 0, -2, 2, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.m_channel[c.channel].toleranceLow[c.value], c.low) << c.channel << " " << c.value;
        EXPECT_EQ(f.m_channel[c.channel].toleranceHigh[c.value], c.high) << c.channel << " " << c.value;
        EXPECT_EQ(f.m_channel[c.channel].radiusOf[c.value], c.radius) << c.channel << " " << c.value;
    }
    // Middle ranges rise towards the next range: red 62-115 starts between 3 and 4 and ends between 4 and 5.
    EXPECT_LE(f.m_channel[0].toleranceHigh[62], 4);
    EXPECT_GE(f.m_channel[0].toleranceHigh[115], 4);
    // At the smallest intensity every tolerance rounds to 0 and is widened to -1..1.
    f.SetIntensity(1);
    for (int v : {0, 100, 255})
        EXPECT_EQ(f.m_channel[0].toleranceHigh[v] - f.m_channel[0].toleranceLow[v], 2) << v;
    EXPECT_DOUBLE_EQ(f.m_fDistance[0][0], std::sqrt(32.0));
    // Intensity is limited to 1..200.
    OrvikUniformColor a, b;
    a.SetIntensity(0);
    b.SetIntensity(1);
    EXPECT_TRUE(SameTables(a, b));
    a.SetIntensity(250);
    b.SetIntensity(200);
    EXPECT_TRUE(SameTables(a, b));
    b.SetIntensity(199);
    EXPECT_FALSE(SameTables(a, b));
}

TEST(FilterNoise, SmoothsNoiseKeepsFlatAreasAndEdges)
{
    qtest::TempDir dir;
    for (int bits : {8, 16}) {
        const int unit = bits == 16 ? 256 : 1;
        ftest::Setting setting(30, 70, bits);
        // Flat areas stay exactly as they are, a dark one included (no zero rows above the image).
        Image flat(30, 70, bits, 3, static_cast<uint16_t>(2 * unit));
        EXPECT_TRUE(Reduce(dir, flat, 100) == flat) << bits;
        // Small noise around 120 is pulled to the local mean; a hard edge survives.
        Image noisy(30, 70, bits, 3);
        std::mt19937 rng(7);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 30; ++x)
                for (int c = 0; c < 3; ++c)
                    noisy.at(x, y, c) = static_cast<uint16_t>(((x < 15 ? 120 : 220) + int(rng() % 9) - 4) * unit);
        const Image out = Reduce(dir, noisy, 100);
        int64_t before = 0, after = 0;
        for (int y = 5; y < 45; ++y)
            for (int x = 2; x < 12; ++x) {
                before += std::abs(noisy.at(x, y, 1) - 120 * unit);
                after += std::abs(out.at(x, y, 1) - 120 * unit);
            }
        EXPECT_LT(after * 2, before) << bits;
        for (int y = 0; y < 70; ++y) {
            EXPECT_LE(std::abs(out.at(13, y, 0) - 120 * unit), 4 * unit) << bits << " row " << y;
            EXPECT_LE(std::abs(out.at(16, y, 0) - 220 * unit), 6 * unit) << bits << " row " << y;
        }
    }
}

TEST(FilterNoise, AnIsolatedSampleTakesTheDirectionalAverage)
{
    qtest::TempDir dir;
    for (int bits : {8, 16}) {
        const int unit = bits == 16 ? 256 : 1;
        ftest::Setting setting(20, 20, bits);
        Image in(20, 20, bits, 3, static_cast<uint16_t>(100 * unit));
        in.at(10, 10, 0) = static_cast<uint16_t>(180 * unit);
        const Image out = Reduce(dir, in, 100);
        EXPECT_EQ(out.at(10, 10, 0), 100 * unit) << bits;
        EXPECT_EQ(out.at(9, 10, 0), 100 * unit) << bits;
    }
}

// The window mean of the samples within tolerance, truncated, low and high in the 16-bit range: a
// checkerboard of L and L + 256 (one high-byte step, inside every tolerance). At high byte 3 and 4 the
// radius is 3 (a 7 x 7 window: 25 of the centre's value, 24 of the other); at 234 and 235 it is 1
// (5 x 5: 13 and 12).
TEST(FilterNoise, WindowMeanOfA16BitCheckerboard)
{
    qtest::TempDir dir;
    const struct {
        int level, atLevel, atStep;
    } cases[] = {
        {1000, 1000 + 24 * 256 / 49, 1000 + 25 * 256 / 49},
        {60000, 60000 + 12 * 256 / 25, 60000 + 13 * 256 / 25},
    };
    for (const auto& k : cases) {
        ftest::Setting setting(30, 40, 16);
        Image in(30, 40, 16, 3);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 30; ++x)
                for (int c = 0; c < 3; ++c)
                    in.at(x, y, c) = static_cast<uint16_t>(k.level + ((x + y) % 2) * 256);
        const Image out = Reduce(dir, in, 100);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(out.at(15, 21, c), k.atLevel) << k.level << ", channel " << c;
            EXPECT_EQ(out.at(15, 20, c), k.atStep) << k.level << ", channel " << c;
        }
    }
}

TEST(FilterNoise, BandsChunksAndThreadsGiveOneResult)
{
    qtest::TempDir dir;
    const int w = 23, h = 163;  // three full bands and a short last band of 13 rows
    for (int bits : {8, 16}) {
        const Image in = ftest::Noisy(w, h, bits, 3, 17 + bits, 4);
        ftest::Save(dir / "in.raw", in);
        const uint64_t row = static_cast<uint64_t>(w) * 3 * bits / 8;
        std::vector<uint8_t> first;
        for (int threads : {1, 2})
            for (uint64_t rows : {106ull, 206ull, 0ull}) {
                ftest::Setting setting(w, h, bits, row * rows, threads);
                ASSERT_TRUE(NoiseReduction((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), 130));
                const auto out = qtest::ReadBytes(dir / "out.raw");
                if (first.empty())
                    first = out;
                EXPECT_EQ(out, first) << bits << " bits, " << threads << " threads, " << rows << " rows";
                EXPECT_EQ(g_nProgress, 100);
            }
        EXPECT_NE(first, in.Bytes());
    }
    // A last band of 10 rows or fewer is copied unchanged.
    ftest::Setting setting(w, 60, 8);
    const Image in = ftest::Noisy(w, 60, 8, 3, 2);
    const Image out = Reduce(dir, in, 100);
    for (int y = 50; y < 60; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(out.at(x, y, 1), in.at(x, y, 1));
}

TEST(FilterNoise, FilesAndAbort)
{
    qtest::TempDir dir;
    ftest::Setting setting(16, 120, 8);
    const Image in = ftest::Noisy(16, 120, 8, 3, 5);
    ftest::Save(dir / "a.raw", in);
    EXPECT_FALSE(NoiseReduction((dir / "missing.raw").c_str(), (dir / "b.raw").c_str(), 100));
    EXPECT_FALSE(qtest::FileExists(dir / "b.raw"));
    const Image expected = Reduce(dir, in, 100);
    ASSERT_TRUE(NoiseReduction((dir / "a.raw").c_str(), (dir / "a.raw").c_str(), 100));
    EXPECT_TRUE(ftest::Load(dir / "a.raw", 16, 120, 8, 3) == expected);
    // Abort: a partial output, and the input's own path is left as it was.
    ftest::Save(dir / "a.raw", in);
    IP_AbortFlag = true;
    EXPECT_TRUE(NoiseReduction((dir / "a.raw").c_str(), (dir / "c.raw").c_str(), 100));
    EXPECT_LT(qtest::ReadBytes(dir / "c.raw").size(), in.Bytes().size());
    EXPECT_TRUE(NoiseReduction((dir / "a.raw").c_str(), (dir / "a.raw").c_str(), 100));
    EXPECT_EQ(qtest::ReadBytes(dir / "a.raw"), in.Bytes());
}

// The sixteen-sample path against the one-sample path on harsh and on grainy 8- and 16-bit bands
// (isolated samples and window means), also squeezed into the darkest and brightest values, where
// the tolerances are cut at the ends of the range: widths where the sixteen-sample groups end at
// another place before the right edge, bands with and without context rows, and the intensities
// with the narrowest and widest tolerances. Without AVX2 both sides are the one-sample path.
TEST(FilterNoise, VectorPathEqualsTheScalarFilter)
{
    enum Tone { Full, Dark, Bright };
    struct Case {
        int width, rows, context, intensity;
        Tone tone;
    } cases[] = {{22, 14, 0, 100, Full}, {23, 50, 6, 200, Full}, {41, 20, 6, 1, Full}, {70, 13, 3, 150, Full},
                 {16, 12, 0, 100, Full}, {38, 20, 6, 200, Dark}, {45, 16, 0, 100, Bright}, {39, 12, 5, 60, Dark}};
    for (int bits : {8, 16}) {
        for (const auto& k : cases) {
            const Image whole = k.width % 2 ? ftest::Harsh16(k.width, k.rows + k.context, 3, 31u + k.width + bits)
                                            : ftest::Noisy(k.width, k.rows + k.context, 16, 3, 7u + bits, 6);
            std::vector<uint8_t> in;
            for (uint16_t v : whole.s) {
                // Dark and bright keep the grain within the lowest or highest 1/16 of the range.
                const int t = k.tone == Full ? v : k.tone == Dark ? v / 16 : 65535 - v / 16;
                if (bits == 16) {
                    in.push_back(static_cast<uint8_t>(t & 0xFF));
                    in.push_back(static_cast<uint8_t>(t >> 8));
                } else {
                    in.push_back(static_cast<uint8_t>(t >> 8));
                }
            }
            const size_t rowBytes = static_cast<size_t>(k.width) * 3 * bits / 8;
            OrvikUniformColor filter;
            filter.SetIntensity(k.intensity);
            std::vector<uint8_t> fast(rowBytes * k.rows), reference(rowBytes * k.rows);
            filter.FilterBand(in.data() + rowBytes * k.context, k.rows, k.context, k.width, bits, fast.data());
            IPEnableAvx2(false);
            filter.FilterBand(in.data() + rowBytes * k.context, k.rows, k.context, k.width, bits, reference.data());
            IPEnableAvx2(true);
            EXPECT_EQ(fast, reference) << bits << " bits, " << k.width << " wide, tone " << k.tone << ", "
                                       << k.context << " context rows, intensity " << k.intensity
                                       << (IPUseAvx2() ? " (AVX2)" : " (scalar)");
            EXPECT_NE(std::vector<uint8_t>(in.begin() + rowBytes * k.context, in.end()), reference);
        }
    }
}
