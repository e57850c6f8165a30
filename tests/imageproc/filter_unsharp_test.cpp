/*
 * Checks the unsharp mask in two forms: UnsharpMaskImage on in-memory CIP_RawImg pairs, and
 * UnsharpMask on files processed in bands. NaiveUnsharp is the reference. It takes each channel's
 * box mean from an integral image and adds the pixel-minus-mean difference back. The resolution
 * picks the radius: below 3500 dpi the image is unchanged, and from 3500 up the radius is 1, a 5 x
 * 5 window. The file form is compared with the reference across bit depths, band heights and
 * thread counts.
 */
#include <gtest/gtest.h>

#include "filter_fixtures.h"
#include "imageproc/filter_unsharp.h"

using ftest::Image;

namespace {
// The sharpening written out with a 64-bit integral image, as the plain algorithm states it.
Image NaiveUnsharp(const Image& in, int radius)
{
    Image out = in;
    if (radius == 0)
        return out;
    // f is the window side and g its half-width; radius 1 gives a 5 x 5 window with g = 2.
    const int f = 4 * radius + 1, g = 2 * radius, w = in.width, h = in.height;
    for (int c = 0; c < 3; ++c) {
        // The extra zero row and column let the corner lookups at x - g and y - g reach index 0
        // without special cases.
        std::vector<int64_t> I(static_cast<size_t>(w + 1) * (h + 1), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                I[(y + 1) * (w + 1) + x + 1] = in.at(x, y, c) + I[y * (w + 1) + x + 1] + I[(y + 1) * (w + 1) + x] -
                                               I[y * (w + 1) + x];
        // With g = 2, only pixels at least 3 from the left and top and 4 from the right and bottom
        // are sharpened; all others keep their input values.
        for (int y = g + 1; y <= h - 1 - (g + 2); ++y)
            for (int x = g + 1; x <= w - 1 - (g + 2); ++x) {
                // Four corner lookups give the sum over columns x - g to x + g and rows y - g to y
                // + g.
                const int64_t sum = I[(y + g + 1) * (w + 1) + x + g + 1] - I[(y - g) * (w + 1) + x + g + 1] -
                                    I[(y + g + 1) * (w + 1) + x - g] + I[(y - g) * (w + 1) + x - g];
                // The mean truncates. The result in + d equals 2 * pixel - mean, which is then
                // clamped to the sample range.
                const int64_t d = in.at(x, y, c) - sum / (f * f);
                if (d != 0)
                    out.at(x, y, c) =
                        static_cast<uint16_t>(std::clamp<int64_t>(in.at(x, y, c) + d, 0, in.maxValue()));
            }
    }
    return out;
}

int Sharpen(const Image& in, Image& out, int dpi)
{
    // Both images are built from in, so the destination matches the source in size and format. out
    // is copied from the destination whatever code the call returns.
    CIP_RawImg src, dst;
    in.Into(src);
    in.Into(dst);
    const int rc = UnsharpMaskImage(&src, &dst, dpi);
    out = Image::From(dst);
    return rc;
}
}  // namespace

TEST(FilterUnsharp, RadiusByResolution)
{
    // One raised sample in a flat image. Every pixel whose window misses it has d = 0 and stays as
    // it was.
    Image in(12, 12, 8, 3, 100);
    in.at(5, 5, 0) = 150;
    Image out;
    // 3499 dpi is just below the threshold, so nothing changes.
    ASSERT_EQ(Sharpen(in, out, 3499), 0);
    EXPECT_TRUE(out == in);
    ASSERT_EQ(Sharpen(in, out, 3500), 0);
    // 5 x 5 window: blurred = (24 x 100 + 150) / 25 = 102, so 150 + 48.
    EXPECT_EQ(out.at(5, 5, 0), 198);
    EXPECT_EQ(out.at(4, 5, 0), 98);  // 100 - 102 + 100
    // Channel 1 is flat everywhere, so it is untouched.
    EXPECT_EQ(out.at(5, 5, 1), 100);
}

TEST(FilterUnsharp, ClampsAndKeepsTheEdgePixels)
{
    // 8 bits: 2 x 200 - 144 = 256 becomes 255; a sample pushed below 0 becomes 0.
    Image in(12, 12, 8, 3, 140);
    in.at(5, 5, 0) = 240;  // blurred (24 x 140 + 240) / 25 = 144 -> 336 -> 255
    in.at(5, 5, 1) = 0;     // blurred 134 -> -134 -> 0
    Image out;
    ASSERT_EQ(Sharpen(in, out, 4000), 0);
    EXPECT_EQ(out.at(5, 5, 0), 255);
    EXPECT_EQ(out.at(5, 5, 1), 0);
    // Pixels closer than 3 to the left and top, or 4 to the right and bottom, keep their values.
    const Image noisy = ftest::Noisy(12, 11, 16, 3, 9);
    ASSERT_EQ(Sharpen(noisy, out, 4000), 0);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 12; ++x)
            if (x < 3 || y < 3 || x > 12 - 1 - 4 || y > 11 - 1 - 4) {
                EXPECT_EQ(out.at(x, y, 2), noisy.at(x, y, 2)) << x << "," << y;
            }
    // At 4000 dpi the result must equal the radius-1 reference everywhere.
    EXPECT_TRUE(out == NaiveUnsharp(noisy, 1));
}

TEST(FilterUnsharp, ResultCodes)
{
    // none is never created. small differs from rgb only in height, and grey only in its channel
    // count.
    CIP_RawImg rgb, rgb2, small, grey, none;
    rgb.Create("", 8, 3, 8, 8, 0);
    rgb2.Create("", 8, 3, 8, 8, 0);
    small.Create("", 8, 3, 8, 7, 0);
    grey.Create("", 8, 1, 8, 8, 0);
    EXPECT_EQ(UnsharpMaskImage(&rgb, &rgb2, 4000), 0);
    EXPECT_EQ(UnsharpMaskImage(&grey, &rgb, 4000), IP_UNSHARP_FORMAT);
    EXPECT_EQ(UnsharpMaskImage(&rgb, &grey, 4000), IP_UNSHARP_FORMAT);
    EXPECT_EQ(UnsharpMaskImage(&rgb, &small, 4000), IP_UNSHARP_SIZE);
    EXPECT_EQ(UnsharpMaskImage(&rgb, &none, 4000), IP_ERR_NO_SOURCE);
}

TEST(FilterUnsharp, FileInBandsEqualsThePlainAlgorithm)
{
    qtest::TempDir dir;
    const int w = 33, h = 71;
    for (int bits : {8, 16}) {
        const Image in = ftest::Noisy(w, h, bits, 3, 21 + bits);
        ftest::Save(dir / "in.raw", in);
        // Bytes per row: 99 at 8 bits and 198 at 16 bits.
        const uint64_t row = static_cast<uint64_t>(w) * 3 * bits / 8;
        for (int dpi : {1200, 4800})
            for (int threads : {1, 2})
                for (uint64_t rows : {10ull, 17ull, 500ull}) {
                    ftest::Setting setting(w, h, bits, row * rows, threads);
                    ASSERT_TRUE(UnsharpMask((dir / "in.raw").c_str(), (dir / "out.raw").c_str(), dpi));
                    // dpi >= 3500 converts to radius 1 or 0, so at 1200 dpi the output must equal
                    // the input.
                    EXPECT_TRUE(ftest::Load(dir / "out.raw", w, h, bits, 3) == NaiveUnsharp(in, dpi >= 3500))
                        << bits << " bits, " << dpi << " dpi, " << threads << " threads, " << rows << " rows";
                }
    }
    ftest::Setting setting(w, h, 8);
    EXPECT_FALSE(UnsharpMask((dir / "missing.raw").c_str(), (dir / "x.raw").c_str(), 4000));
    // A depth of 12 bits is refused.
    RawGeometry().bits = 12;
    EXPECT_FALSE(UnsharpMask((dir / "in.raw").c_str(), (dir / "x.raw").c_str(), 4000));
}
