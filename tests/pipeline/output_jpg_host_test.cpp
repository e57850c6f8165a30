// WriteJpg read back with libjpeg, and the host result file "image.tmp".
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/globals.h"
#include "output_test_util.h"
#include "pipeline/file_output.h"

using otest::W;

namespace {

// The newlines must survive, because the JPEG comment is expected back byte for byte with a NUL
// added.
const char* const kDescription = "Quorin v1.00.75\nModel Code=10\nF/W Version=1.02";

class OutputJpgHost : public testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        g_strWorkDir = W(dir.path()) + "/";
    }
    // Each case overwrites this one source file before writing.
    std::string raw() const { return dir / "src.raw"; }
    qtest::TempDir dir;
};

// A smooth picture (JPEG keeps it within a few levels at quality 100).
std::vector<uint16_t> Gradient(int w, int h, int bits)
{
    // Red ramps from 0 to top across x, green ramps down y, and blue stays at half. Both w and h
    // must be at least 2, or the divisions by w-1 and h-1 fail. With w = 32 and 8 bits, x = 16
    // gives 255·16/31 = 131.
    const uint32_t top = bits == 16 ? 65535 : 255;
    std::vector<uint16_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s.push_back(static_cast<uint16_t>(top * x / (w - 1)));
            s.push_back(static_cast<uint16_t>(top * y / (h - 1)));
            s.push_back(static_cast<uint16_t>(top / 2));
        }
    return s;
}

TEST_F(OutputJpgHost, JpegCarriesTheCommentDensityAndPixels)
{
    const struct {
        int bits;
        bool grey;
    } cases[] = {{8, false}, {16, false}, {8, true}, {16, true}};
    const int w = 32, h = 24;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.grey ? " grey" : " colour"));
        const auto src = Gradient(w, h, c.bits);
        qtest::WriteFile(raw(), otest::RawBytes(src, c.bits));
        const std::string out = dir / "out.jpg";
        // Set below 100 so the check afterwards shows that WriteJpg itself drives progress to 100.
        g_nProgress = 50;
        ASSERT_TRUE(WriteJpg(kDescription, w, h, c.bits, W(raw()), W(out), 2400, c.grey, 100));
        EXPECT_EQ(g_nProgress, 100);

        const otest::JpegInfo j = otest::ReadJpeg(out);
        ASSERT_TRUE(j.opened);
        EXPECT_EQ(j.width, w);
        EXPECT_EQ(j.height, h);
        EXPECT_EQ(j.components, c.grey ? 1 : 3);
        // Grey is stored as one component; colour is stored by libjpeg as YCbCr.
        EXPECT_EQ(j.colorSpace, c.grey ? JCS_GRAYSCALE : JCS_YCbCr);
        EXPECT_TRUE(j.jfif);
        // In JFIF, density unit 1 means dots per inch, so the 2400 passed in appears as-is on both
        // axes.
        EXPECT_EQ(j.densityUnit, 1);
        EXPECT_EQ(j.xDensity, 2400);
        EXPECT_EQ(j.yDensity, 2400);
        ASSERT_EQ(j.comments.size(), 1u);
        // The stored comment includes a terminating NUL byte.
        EXPECT_EQ(j.comments[0], std::string(kDescription) + std::string(1, '\0'));

        ASSERT_EQ(j.pixels.size(), src.size() / 3 * (c.grey ? 1 : 3));
        int worst = 0;
        for (size_t p = 0; p < src.size() / 3; ++p) {
            for (int k = 0; k < (c.grey ? 1 : 3); ++k) {
                uint32_t v = c.grey ? GreyValue(src[3 * p], src[3 * p + 1], src[3 * p + 2]) : src[3 * p + k];
                // 16-bit samples are scaled to 8 bits before comparing. For example, 65535 becomes
                // 255 and 32768 becomes 127.
                if (c.bits == 16)
                    v = 255 * v / 65535;
                worst = std::max(worst, std::abs(static_cast<int>(v) - j.pixels[p * (c.grey ? 1 : 3) + k]));
            }
        }
        EXPECT_LE(worst, 8);  // chroma subsampling of a two-way gradient
    }
}

TEST_F(OutputJpgHost, HostFileHoldsTheHeaderAndThreeSamplesPerPixel)
{
    const struct {
        int code;
        bool grey;
        uint32_t bytesPerSample;
    } cases[] = {{8, false, 1}, {16, false, 2}, {160, false, 1}, {8, true, 1}, {16, true, 2}, {160, true, 1}};
    const int w = 5, h = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << (c.grey ? " grey" : " colour"));
        const int srcBits = c.code == 8 ? 8 : 16;
        const auto src = otest::Samples(w, h, srcBits, 31u + c.code);
        qtest::WriteFile(raw(), otest::RawBytes(src, srcBits));
        const std::string out = dir / "image.tmp";
        ASSERT_TRUE(WriteHostImage(w, h, c.code, W(out), 1200, c.grey, W(raw())));
        EXPECT_EQ(g_nProgress, 100);

        const std::vector<uint8_t> b = qtest::ReadBytes(out);
        // The file is a 16-byte header followed by the samples. For code 16 that is 16 + 5·3·3·2 =
        // 106 bytes.
        ASSERT_EQ(b.size(), 16u + w * h * 3 * c.bytesPerSample);
        const std::vector<uint8_t> header(b.begin(), b.begin() + 16);
        // Four little-endian 32-bit values: width 5, height 3, bytes per sample, and B0 04 = 1200,
        // the density passed to WriteHostImage.
        const std::vector<uint8_t> expectHeader = {5, 0, 0, 0, 3, 0, 0, 0, static_cast<uint8_t>(c.bytesPerSample),
                                                   0, 0, 0, 0xB0, 0x04, 0, 0};
        EXPECT_EQ(header, expectHeader);
        std::vector<uint16_t> expect;
        for (size_t p = 0; p < src.size(); p += 3)
            for (int k = 0; k < 3; ++k) {
                // For grey, all three samples take the pixel's GreyValue, so R = G = B.
                uint32_t v = c.grey ? GreyValue(src[p], src[p + 1], src[p + 2]) : src[p + k];
                if (c.code == kBitCode160)
                    v = 255 * v / 65535;
                expect.push_back(static_cast<uint16_t>(v));
            }
        const std::vector<uint8_t> body(b.begin() + 16, b.end());
        // Two-byte samples are unpacked before comparing; one-byte samples are widened element by
        // element.
        if (c.bytesPerSample == 2)
            EXPECT_EQ(qtest::Unpack16(body), expect);
        else
            EXPECT_EQ(std::vector<uint16_t>(body.begin(), body.end()), expect);
    }
}

}  // namespace
