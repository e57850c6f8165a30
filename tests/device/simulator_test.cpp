// The simulated scanner's image formation, seen through the controller: repeatable noise, exposure
// and clipping, film models, the quarter turn of the rotating models, the infrared plane against the
// true dust mask, dust that scales with the resolution, and picture files as scenes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim_fixture.h"

using devtest::SimTest;

namespace {

struct Image {
    int w = 0, h = 0, channels = 3;
    std::vector<uint8_t> px;
    int At(int x, int y, int c) const { return px[(static_cast<size_t>(y) * w + x) * channels + c]; }
    // Mean of a channel over a rectangle (inclusive-exclusive).
    double Mean(int c, int x0, int y0, int x1, int y1) const
    {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                sum += At(x, y, c);
        return sum / ((x1 - x0) * (y1 - y0));
    }
};

class SimulatorTest : public SimTest {
protected:
    Image Scan8(int dpi, int format, const std::string& stem, float l = 0, float t = 0, float r = 1.6f, float b = 1.1f)
    {
        Image img;
        EXPECT_TRUE(ScanArea(dpi, format, l, t, r, b, stem));
        img.w = m_scanner->m_nWidth;
        img.h = m_scanner->m_nHeight;
        img.px = qtest::ReadBytes(m_dir / (stem + "_sdkRGB.raw"));
        return img;
    }
    Image ReadIR(const std::string& stem)
    {
        Image img;
        img.w = m_scanner->m_nWidth;
        img.h = m_scanner->m_nHeight;
        img.channels = 1;
        img.px = qtest::ReadBytes(m_dir / (stem + "_sdkIR.raw"));
        return img;
    }
};

TEST_F(SimulatorTest, SameSeedSameScanOtherSeedOtherNoise)
{
    Open("seed=7");
    const Image a = Scan8(100, kFormatRGB8, "a");
    const Image b = Scan8(100, kFormatRGB8, "b");
    EXPECT_EQ(a.px, b.px);
    m_scanner.reset();
    Open("seed=8");
    const Image c = Scan8(100, kFormatRGB8, "c");
    EXPECT_NE(a.px, c.px);
}

// Large blocks are made on several threads, one-line blocks on one: the data must not differ.
TEST_F(SimulatorTest, ThreadsDoNotChangeTheData)
{
    const std::string mask = m_dir / "mask.pgm";
    Open("block_lines=1\ndust=300\ndust_mask=" + mask);
    const Image one = Scan8(600, kFormatRGBI8, "one");
    const auto oneIr = ReadIR("one").px;
    const auto oneMask = qtest::ReadBytes(mask);
    m_scanner.reset();
    Open("dust=300\ndust_mask=" + mask);
    const Image many = Scan8(600, kFormatRGBI8, "many");
    EXPECT_EQ(one.px, many.px);
    EXPECT_EQ(oneIr, ReadIR("many").px);
    EXPECT_EQ(oneMask, qtest::ReadBytes(mask));
}

TEST_F(SimulatorTest, ExposureChangesTheLightAndClips)
{
    Open("noise=0\nscene=landscape");
    // The middle of the picture.
    auto mean = [&](const Image& i) { return i.Mean(1, 60, 40, 100, 70); };
    g_nExposureG = 100;
    const double normal = mean(Scan8(100, kFormatRGB8, "n"));
    g_nExposureG = 50;
    const double half = mean(Scan8(100, kFormatRGB8, "h"));
    g_nExposureG = 2000;
    const Image bright = Scan8(100, kFormatRGB8, "b");
    EXPECT_LT(half, normal - 10);
    EXPECT_GT(mean(bright), 250);  // clipped at full scale
    EXPECT_EQ(*std::max_element(bright.px.begin(), bright.px.end()), 255);
}

TEST_F(SimulatorTest, FilmModels)
{
    // A strip holder shows the film between frames: clear base on a negative, dense on a positive.
    Open("holder=strip\nfilm=negative\nnoise=0");
    g_nFilmType = 1;
    g_nScanMode = 0;  // the negative's film-base gains
    Image neg = Scan8(100, kFormatRGB8, "neg");
    // The left edge lies outside the picture window: the orange base comes out near neutral white.
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(neg.Mean(c, 0, 20, 6, 90), 220) << c;
        EXPECT_LT(neg.Mean(c, 0, 20, 6, 90), 250) << c;
    }
    m_scanner.reset();
    Open("holder=strip\nfilm=positive\nnoise=0");
    g_nFilmType = 0;
    Image pos = Scan8(100, kFormatRGB8, "pos");
    EXPECT_LT(pos.Mean(1, 0, 20, 6, 90), 60);
    // Black and white film records luminance only.
    m_scanner.reset();
    Open("film=bw\nnoise=0\nscene=landscape");
    g_nFilmType = 2;
    g_nExposureR = g_nExposureG = g_nExposureB = 100;
    Image bw = Scan8(100, kFormatRGB8, "bw");
    for (int i = 0; i < bw.w * bw.h; i += 37)
        ASSERT_TRUE(bw.px[i * 3] == bw.px[i * 3 + 1] && bw.px[i * 3 + 1] == bw.px[i * 3 + 2]) << i;
}

// The rotating models deliver the frame turned a quarter turn; turning it back as the prescan does,
// output (x, y) = input (W - 1 - y, x), gives the picture an upright model delivers.
TEST_F(SimulatorTest, QuarterTurnOfRotatingModels)
{
    const int uprightHeight = Open("model=81\nrotated=0\nnoise=0").m_inquiry.wMaxHeight;
    const Image upright = Scan8(100, kFormatRGB8, "up", 0, 0, 1.6f, 1.1f);
    m_scanner.reset();
    EXPECT_EQ(+Open("model=81\nnoise=0").m_inquiry.wMaxWidth, uprightHeight);  // the native area is turned too
    const Image turned = Scan8(100, kFormatRGB8, "turned", 0, 0, 1.1f, 1.6f);
    ASSERT_EQ(turned.w, upright.h);
    ASSERT_EQ(turned.h, upright.w);
    int worst = 0;
    for (int y = 0; y < upright.h; ++y)
        for (int x = 0; x < upright.w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(upright.At(x, y, c) - turned.At(turned.w - 1 - y, x, c)));
    EXPECT_LE(worst, 2);
}

// The infrared plane is bright where the film is clear and dark on dust; the true mask says where.
TEST_F(SimulatorTest, InfraredShowsTheDustOfTheMask)
{
    const std::string mask = m_dir / "mask.pgm";
    Open("dust=150\nnoise=0\ndust_mask=" + mask);
    Scan8(600, kFormatRGBI8, "d", 0.1f, 0.1f, 1.5f, 1.0f);
    const Image ir = ReadIR("d");
    const std::vector<uint8_t> file = qtest::ReadBytes(mask);
    const std::string header = "P5\n" + std::to_string(ir.w) + " " + std::to_string(ir.h) + "\n255\n";
    ASSERT_EQ(file.size(), header.size() + ir.px.size());
    ASSERT_EQ(std::string(file.begin(), file.begin() + header.size()), header);
    long dusty = 0, clean = 0;
    double dustySum = 0, cleanSum = 0;
    for (size_t i = 0; i < ir.px.size(); ++i) {
        const uint8_t m = file[header.size() + i];
        if (m >= 230) {
            ++dusty;
            dustySum += ir.px[i];
        } else if (m == 0) {
            ++clean;
            cleanSum += ir.px[i];
        }
    }
    ASSERT_GT(dusty, 50);
    EXPECT_LT(dustySum / dusty, 0.5 * cleanSum / clean);
    EXPECT_GT(cleanSum / clean, 200);  // film is almost transparent to infrared
}

TEST_F(SimulatorTest, DustKeepsItsPhysicalSize)
{
    const std::string mask = m_dir / "mask.pgm";
    Open("dust=200\nnoise=0\ndust_mask=" + mask);
    auto covered = [&](int dpi) {
        Scan8(dpi, kFormatRGBI8, "m", 0.2f, 0.2f, 1.2f, 0.9f);
        const std::vector<uint8_t> file = qtest::ReadBytes(mask);
        double sum = 0;
        for (size_t i = file.size() - static_cast<size_t>(m_scanner->m_nWidth) * m_scanner->m_nHeight; i < file.size(); ++i)
            sum += file[i] / 255.0;
        return sum;
    };
    const double low = covered(600), high = covered(1200);
    // Twice the resolution: four times the pixels under the same dust.
    EXPECT_GT(high / low, 3.0);
    EXPECT_LT(high / low, 5.0);
}

TEST_F(SimulatorTest, DyeOpaqueFilmShowsThePictureInTheInfrared)
{
    Open("noise=0\ndust=0\nscene=landscape");
    Scan8(100, kFormatRGBI8, "clear");
    const Image clear = ReadIR("clear");
    const auto [lo, hi] = std::minmax_element(clear.px.begin() + clear.w * 20, clear.px.end() - clear.w * 20);
    m_scanner.reset();
    Open("noise=0\ndust=0\nscene=landscape\ndye_opaque=1");
    Scan8(100, kFormatRGBI8, "opaque");
    const Image opaque = ReadIR("opaque");
    // Inside the picture window the clear film's infrared is flat; the dye-opaque one follows the picture.
    auto spread = [](const Image& i) {
        const auto mm = std::minmax_element(i.px.begin() + i.w * 30 + 20, i.px.begin() + i.w * 30 + 140);
        return *mm.second - *mm.first;
    };
    (void)lo;
    (void)hi;
    EXPECT_LE(spread(clear), 2);
    EXPECT_GT(spread(opaque), 20);
}

TEST_F(SimulatorTest, PictureFileAsScene)
{
    // A 6 x 4 picture: left half pure red, right half pure blue.
    std::string ppm = "P6\n6 4\n255\n";
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ppm += x < 3 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
    qtest::WriteFile(m_dir / "scene.ppm", ppm);
    Open("scene=scene.ppm\nnoise=0\ndust=0");
    const Image img = Scan8(100, kFormatRGB8, "p");
    const int y = img.h / 2;
    EXPECT_GT(img.Mean(0, 25, y - 5, 55, y + 5), 200);
    EXPECT_LT(img.Mean(2, 25, y - 5, 55, y + 5), 40);
    EXPECT_GT(img.Mean(2, 105, y - 5, 135, y + 5), 200);
    EXPECT_LT(img.Mean(0, 105, y - 5, 135, y + 5), 40);

    // A file that is not a picture falls back to the procedural scene instead of failing.
    qtest::WriteFile(m_dir / "broken.ppm", "P6\n99999999 2\n255\n");
    m_scanner.reset();
    Open("scene=broken.ppm");
    EXPECT_TRUE(ScanArea(50, kFormatRGB8, 0, 0, 1, 1));
}

TEST_F(SimulatorTest, HardwareErrorOfModel77)
{
    OrvikScanner& s = Open();
    int32_t value = -1;
    ASSERT_TRUE(s.GetHardwareError(value));
    EXPECT_EQ(value, 0);
    Control("hardware_error=1");
    ASSERT_TRUE(s.GetHardwareError(value));
    EXPECT_EQ(value, 1);
}

}  // namespace
