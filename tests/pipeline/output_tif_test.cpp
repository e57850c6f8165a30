// WriteTif on every path (libtiff, header template, BigTIFF) and the debug TIFF writers, read back
// with libtiff.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "app/globals.h"
#include "output_test_util.h"
#include "pipeline/file_output.h"

using otest::W;

namespace {

// This is the same text that OutputDescription(10, "1.02") produces in the naming test.
const char* const kDescription = "Quorin v1.00.75\nModel Code=10\nF/W Version=1.02";

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened to uint32_t before the shift by 24, so the shift is unsigned. The
    // lower bytes promote to int, and the shifts by 8 and 16 stay within int's range.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// What WriteTif writes for a colour source: reduced samples for code 160 (exact integer form), the
// grey value (first reduced for 160) with the grey flag.
std::vector<uint16_t> Expected(const std::vector<uint16_t>& src, int code, bool grey, int outSamples)
{
    // Code 160 scales 16-bit values to 8 bits with integer floor: 65535 gives 255, and 32768 gives
    // 127 because 255 × 32768 / 65535 is 127.5. Other codes keep the source value.
    auto reduce = [code](uint32_t v) { return code == kBitCode160 ? 255 * v / 65535 : v; };
    std::vector<uint16_t> out;
    // The condition i + 2 < size walks whole RGB triples, so a trailing partial pixel is ignored.
    for (size_t i = 0; i + 2 < src.size(); i += 3) {
        if (grey) {
            // A grey pixel takes GreyValue of its triple, reduced for code 160. The value is
            // repeated outSamples times: once for the one-sample libtiff output and three times
            // for the template output.
            const uint32_t g = reduce(GreyValue(src[i], src[i + 1], src[i + 2]));
            for (int c = 0; c < outSamples; ++c)
                out.push_back(static_cast<uint16_t>(g));
        } else {
            for (int c = 0; c < 3; ++c)
                out.push_back(static_cast<uint16_t>(reduce(src[i + c])));
        }
    }
    return out;
}

class OutputTif : public testing::Test {
protected:
    void SetUp() override
    {
        qtest::FreshHome();
        // The working folder keeps a trailing slash. Debug.log appearing in the listing checked
        // later shows that the writers log into it.
        g_strWorkDir = W(dir.path()) + "/";
    }
    std::string raw() const { return dir / "src.raw"; }
    qtest::TempDir dir;
};

TEST(OutputSamples, ReductionAndGreyRuleFollowTheirFormulas)
{
    // Every 16-bit input is checked against the floor formula, not just a few points.
    for (uint32_t v = 0; v < 65536; ++v)
        ASSERT_EQ(ReduceSample16(static_cast<uint16_t>(v)), 255 * v / 65535) << v;
    EXPECT_EQ(ReduceSample16(65535), 255);
    EXPECT_EQ(ReduceSample16(32768), 127);

    // Anchors of the grey rule: white gives 254 at 8 bits and 65528 at 16. Pure red, green and
    // blue give 19588, 38469 and 7470, which add up to 65527. Small values such as (1, 1, 1) round
    // down to 0.
    const struct {
        uint32_t r, g, b, grey;
    } cases[] = {
        {255, 255, 255, 254},        {65535, 65535, 65535, 65528}, {65535, 0, 0, 19588}, {0, 65535, 0, 38469},
        {0, 0, 65535, 7470},         {255, 0, 0, 76},              {100, 150, 200, 140}, {1, 1, 1, 0},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GreyValue(c.r, c.g, c.b), c.grey) << c.r << "," << c.g << "," << c.b;
}

TEST_F(OutputTif, LibTiffPathWritesTheTagsAndPixelsOfEveryBitCode)
{
    const struct {
        int code;
        bool grey;
        uint16_t samples, bits, photometric;
    } cases[] = {
        {8, false, 3, 8, PHOTOMETRIC_RGB},         {16, false, 3, 16, PHOTOMETRIC_RGB},
        {160, false, 3, 8, PHOTOMETRIC_RGB},       {8, true, 1, 8, PHOTOMETRIC_MINISBLACK},
        {16, true, 1, 16, PHOTOMETRIC_MINISBLACK}, {160, true, 1, 8, PHOTOMETRIC_MINISBLACK},
    };
    const int w = 7, h = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << (c.grey ? " grey" : " colour"));
        // Code 8 reads an 8-bit source. Codes 16 and 160 both read 16-bit sources, and 160 writes
        // 8 bits.
        const int srcBits = c.code == 8 ? 8 : 16;
        // The seed depends on the code and the grey flag, so each of the six cases writes
        // different pixels.
        const auto src = otest::Samples(w, h, srcBits, 11u + c.code + c.grey);
        qtest::WriteFile(raw(), otest::RawBytes(src, srcBits));
        const std::string out = dir / "out.tif";
        // Setting g_nProgress to 50 first means the check for 100 shows that WriteTif itself drove
        // the progress to the end.
        g_nProgress = 50;
        ASSERT_TRUE(WriteTif(kDescription, w, h, c.code, W(raw()), W(out), 2400, c.grey));
        EXPECT_EQ(g_nProgress, 100);

        const otest::TiffInfo t = otest::ReadTiff(out);
        ASSERT_TRUE(t.opened);
        EXPECT_FALSE(t.bigTiff);
        EXPECT_EQ(t.width, 7u);
        EXPECT_EQ(t.height, 5u);
        EXPECT_EQ(t.samples, c.samples);
        EXPECT_EQ(t.bits, c.bits);
        EXPECT_EQ(t.photometric, c.photometric);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
        EXPECT_EQ(t.compression, COMPRESSION_NONE);
        EXPECT_EQ(t.resUnit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(t.xres, 2400.0f);
        EXPECT_FLOAT_EQ(t.yres, 2400.0f);
        // RowsPerStrip equal to the height means the whole image is stored in one strip.
        EXPECT_EQ(t.rowsPerStrip, 5u);
        EXPECT_EQ(t.subfileType, 0u);
        EXPECT_EQ(t.description, kDescription);
        EXPECT_EQ(t.pixels, Expected(src, c.code, c.grey, c.samples));
        // Only these three names are present, so no temporary or half-written file is left after
        // each case.
        EXPECT_EQ(otest::FilesIn(dir.path()), (std::vector<std::string>{"Debug.log", "out.tif", "src.raw"}));
    }
    // The anchors of the grey rule survive the whole path: white 8-bit is written as 254.
    qtest::WriteFile(raw(), std::vector<uint8_t>{255, 255, 255});
    ASSERT_TRUE(WriteTif("", 1, 1, 8, W(raw()), W(dir / "white.tif"), 300, true));
    const otest::TiffInfo white = otest::ReadTiff(dir / "white.tif");
    EXPECT_EQ(white.pixels, std::vector<uint16_t>{254});
    EXPECT_FALSE(white.hasDescription);  // no description given, no tag
}

TEST_F(OutputTif, PathsOutsideAsciiReachLibtiffAndLibjpeg)
{
    // The folder and file names contain multi-byte UTF-8 characters. The writers must pass them
    // through wxString to libtiff and libjpeg unchanged, or the files cannot be created.
    const std::string folder = dir / "Ordner \xC3\xA9\xE6\x97\xA5";
    std::filesystem::create_directories(folder);
    const std::string src = folder + "/qu\xC3\xA9lle.raw";
    // The source holds 48 bytes of 200, which covers the 24 bytes an 8-bit 4 × 2 RGB image reads.
    qtest::WriteFile(src, std::vector<uint8_t>(3 * 4 * 2, 200));
    const std::string tif = folder + "/Bild \xC3\xBC.tif";
    const std::string jpg = folder + "/Bild \xC3\xBC.jpg";
    ASSERT_TRUE(WriteTif(kDescription, 4, 2, 8, W(src), W(tif), 300, false));
    ASSERT_TRUE(WriteJpg(kDescription, 4, 2, 8, W(src), W(jpg), 300, false, 90));
    EXPECT_EQ(otest::ReadTiff(tif).width, 4u);
    EXPECT_EQ(otest::ReadJpeg(jpg).width, 4);
}

// Every writer streams rows: writing a 60 MB image raises the peak memory of this process by far
// less than the image (each test runs in a process of its own).
TEST_F(OutputTif, WritersKeepOnlyRowsInMemory)
{
    // 5000 × 2000 pixels × 6 bytes is 60,000,000 bytes of source.
    const int w = 5000, h = 2000;  // 16-bit RGB: 60 MB
    {
        FILE* f = std::fopen(raw().c_str(), "wb");  // a sparse file of zeros costs no disk
        ASSERT_NE(f, nullptr);
        // Extending the empty file with ftruncate gives the full size, and every byte reads back
        // as zero.
        ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(w) * h * 6), 0);
        std::fclose(f);
    }
    // ru_maxrss is the peak resident size, in kilobytes on Linux, so the final limit of 20 × 1024
    // is 20 MiB, a third of the image.
    auto peakKb = [] {
        struct rusage u;
        getrusage(RUSAGE_SELF, &u);
        return static_cast<long>(u.ru_maxrss);
    };
    TifWriteOptions templ;
    // A template limit of 0 sends the first write down the template path. The second write uses
    // default options, and at 60 MB it stays below the limit, so it goes through libtiff.
    templ.templateLimit = 0.0f;
    const long before = peakKb();
    ASSERT_TRUE(WriteTif("", w, h, 16, W(raw()), W(dir / "a.tif"), 300, false, templ));
    std::filesystem::remove(dir / "a.tif");
    ASSERT_TRUE(WriteTif("", w, h, 16, W(raw()), W(dir / "b.tif"), 300, false));
    std::filesystem::remove(dir / "b.tif");
    ASSERT_TRUE(WriteJpg("", w, h, 16, W(raw()), W(dir / "c.jpg"), 300, true, 90));
    std::filesystem::remove(dir / "c.jpg");
    ASSERT_TRUE(WriteHostImage(w, h, 16, W(dir / "image.tmp"), 300, false, W(raw())));
    // The peak never falls, so this difference is the highest extra memory reached across all four
    // writes together.
    EXPECT_LT(peakKb() - before, 20 * 1024);
}

TEST_F(OutputTif, LogsTheSizeAtMessageLevel)
{
    qtest::WriteFile(raw(), std::vector<uint8_t>(3 * 4 * 2, 7));
    ASSERT_TRUE(WriteTif(kDescription, 4, 2, 8, W(raw()), W(dir / "a.tif"), 300, false));
    EXPECT_NE(qtest::ReadFile(dir / "Debug.log").find("OrvikImageSave_Tif(101): message :WriteTif : iWidth =4 , iHeight=2"),
              std::string::npos);
}

TEST_F(OutputTif, TemplatePathWritesTheTemplateFieldsAndAValidTiff)
{
    TifWriteOptions options;
    options.templateLimit = 0.0f;  // every 16-bit colour image takes the template path
    // The last 46 bytes of every template file must equal this resource.
    const std::vector<uint8_t> tail = qtest::ReadBytes("res/tifend.dat");
    ASSERT_EQ(tail.size(), 46u);
    const int w = 9, h = 4;
    // n is the pixel byte count: 9 × 4 pixels × 6 bytes = 216.
    const uint32_t n = w * h * 6;
    const struct {
        bool grey;
        const char* description;
    } cases[] = {{false, kDescription}, {true, kDescription}, {false, "ab"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.grey ? "grey " : "colour ") << c.description);
        const auto src = otest::Samples(w, h, 16, 5u + c.grey);
        qtest::WriteFile(raw(), otest::RawBytes(src, 16));
        const std::string out = dir / "big.tif";
        ASSERT_EQ(ChooseTifPath(w, h, 16, c.grey, options.templateLimit), TifPath::Template);
        ASSERT_TRUE(WriteTif(c.description, w, h, 16, W(raw()), W(out), 2400, c.grey, options));

        const std::vector<uint8_t> b = qtest::ReadBytes(out);
        // The layout is 11370 header bytes, then n pixel bytes, then the 46-byte tail: 11632 bytes
        // for this image.
        ASSERT_EQ(b.size(), 11370u + n + 46u);
        // Fixed header offsets must hold the width, the height (at two places), the pixel byte
        // count n, and n + 11372.
        EXPECT_EQ(Get32(b, 30), 9u);
        EXPECT_EQ(Get32(b, 42), 4u);
        EXPECT_EQ(Get32(b, 114), 4u);
        EXPECT_EQ(Get32(b, 126), n);
        EXPECT_EQ(Get32(b, 234), n + 11372);
        EXPECT_EQ(b[6016], 0x09);
        EXPECT_EQ(b[6017], 0x60);
        EXPECT_EQ(b[6024], 0x09);
        EXPECT_EQ(b[6025], 0x60);
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - 46));
        // Grey: three equal samples per pixel, at 16 bits.
        const std::vector<uint16_t> pixels = Expected(src, 16, c.grey, 3);
        // Pixel data starts right after the 11370-byte header and unpacks to the expected 16-bit
        // samples.
        EXPECT_EQ(qtest::Unpack16(std::vector<uint8_t>(b.begin() + 11370, b.begin() + 11370 + n)), pixels);

        const otest::TiffInfo t = otest::ReadTiff(out);
        ASSERT_TRUE(t.opened);
        EXPECT_EQ(t.width, 9u);
        EXPECT_EQ(t.height, 4u);
        // Even with the grey flag, the template file reads as three-sample RGB, so grey only
        // changes the values, not the layout.
        EXPECT_EQ(t.samples, 3);
        EXPECT_EQ(t.bits, 16);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(t.compression, COMPRESSION_NONE);
        EXPECT_EQ(t.rowsPerStrip, 4u);
        EXPECT_EQ(t.resUnit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(t.xres, 2400.0f);
        EXPECT_FLOAT_EQ(t.yres, 2400.0f);
        EXPECT_EQ(t.description, c.description);
        EXPECT_EQ(t.pixels, pixels);
    }
}

TEST_F(OutputTif, BigTiffWhenTheFileWouldPassClassicOffsets)
{
    TifWriteOptions options;
    // A classic-offset limit of 4096 bytes makes a 40 × 30 image choose BigTiff for all three
    // codes.
    options.classicLimit = 4096;  // stands in for 4 GiB
    const struct {
        int code;
        float templateLimit;
    } cases[] = {{8, kTifTemplateLimit}, {160, kTifTemplateLimit}, {16, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        options.templateLimit = c.templateLimit;
        const int w = 40, h = 30, bits = c.code == 8 ? 8 : 16;
        const auto src = otest::Samples(w, h, bits, 3u);
        qtest::WriteFile(raw(), otest::RawBytes(src, bits));
        ASSERT_EQ(ChooseTifPath(w, h, c.code, false, options.templateLimit, options.classicLimit), TifPath::BigTiff);
        ASSERT_TRUE(WriteTif(kDescription, w, h, c.code, W(raw()), W(dir / "b.tif"), 600, false, options));
        const otest::TiffInfo t = otest::ReadTiff(dir / "b.tif");
        ASSERT_TRUE(t.opened);
        EXPECT_TRUE(t.bigTiff);
        // Code 160 is still reduced to 8 bits when written as BigTIFF.
        EXPECT_EQ(t.bits, c.code == 16 ? 16 : 8);
        EXPECT_FLOAT_EQ(t.xres, 600.0f);
        EXPECT_EQ(t.description, kDescription);
        EXPECT_EQ(t.pixels, Expected(src, c.code, false, 3));
    }
}

TEST(OutputTifPath, DecisionFollowsTheSizeLimitAndClassicOffsets)
{
    // The sizes in the comments are width × height × 6 bytes, in millions, compared with a
    // template limit of 1900. Only code 16 can take Template. Codes 8 and 160 go through libtiff
    // until the file would pass 32-bit offsets, and grey 8-bit counts one sample per pixel.
    const struct {
        int width, height, code;
        bool grey;
        TifPath path;
    } cases[] = {
        {20000, 16000, 16, false, TifPath::Template},   // 20 x 16 x 6 = 1920 > 1900
        {19000, 16000, 16, false, TifPath::LibTiff},    // 1824
        {20000, 16000, 16, true, TifPath::Template},    // the grey flag does not change the path
        {20000, 16000, 160, false, TifPath::LibTiff},
        {20000, 16000, 8, false, TifPath::LibTiff},
        {26000, 27000, 16, false, TifPath::Template},   // 4.212e9 bytes still fit 32-bit offsets
        {27000, 27000, 16, false, TifPath::BigTiff},    // 4.374e9 bytes do not
        {30000, 30000, 16, true, TifPath::BigTiff},
        {40000, 40000, 8, false, TifPath::BigTiff},     // 4.8e9 bytes through libtiff
        {40000, 40000, 8, true, TifPath::LibTiff},      // one sample per pixel: 1.6e9
        {40000, 36000, 160, false, TifPath::BigTiff},
        {1, 1, 16, false, TifPath::LibTiff},
        {2147483647, 2147483647, 16, false, TifPath::BigTiff},  // no wrap-around at the largest sizes
        {2147483647, 2147483647, 8, true, TifPath::BigTiff},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseTifPath(c.width, c.height, c.code, c.grey), c.path)
            << c.width << "x" << c.height << " code " << c.code << (c.grey ? " grey" : "");
}

TEST_F(OutputTif, DebugWritersTakeTheirSizesAndLayouts)
{
    RawGeometry().width = 0;  // falls back to the fallback pair
    RawGeometry().height = 0;
    RawGeometry().fallbackWidth = 6;
    RawGeometry().fallbackHeight = 3;
    RawGeometry().bits = 16;
    // The size header is 8 bytes: the width, then the height, each as a little-endian 32-bit
    // value.
    auto sizeHeader = [](uint32_t w, uint32_t h) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 4; ++i) {
            b[i] = static_cast<uint8_t>(w >> (8 * i));
            b[4 + i] = static_cast<uint8_t>(h >> (8 * i));
        }
        return b;
    };

    // Colour working file: WriteTif with the geometry, no grey flag.
    const auto colour = otest::Samples(6, 3, 16, 21u);
    qtest::WriteFile(raw(), otest::RawBytes(colour, 16));
    // With the geometry's width and height at 0, the writer takes its size from the 6 × 3 fallback
    // pair and writes the 16-bit samples unchanged.
    ASSERT_TRUE(WriteDebugTif(W(raw()), W(dir / "c.tif"), kDescription, 72));
    otest::TiffInfo t = otest::ReadTiff(dir / "c.tif");
    EXPECT_EQ(t.width, 6u);
    EXPECT_EQ(t.samples, 3);
    EXPECT_EQ(t.bits, 16);
    EXPECT_EQ(t.rowsPerStrip, 3u);
    EXPECT_FLOAT_EQ(t.xres, 72.0f);
    EXPECT_EQ(t.pixels, colour);

    // Infrared: one sample, rows unchanged, RowsPerStrip = bytes of one row.
    const auto ir = otest::Samples(6, 3, 16, 22u, 1);
    qtest::WriteFile(raw(), otest::RawBytes(ir, 16));
    ASSERT_TRUE(WriteDebugTifIR(W(raw()), W(dir / "ir.tif"), kDescription, 72));
    t = otest::ReadTiff(dir / "ir.tif");
    EXPECT_EQ(t.samples, 1);
    EXPECT_EQ(t.bits, 16);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISBLACK);
    // 12 is the byte length of one row, 6 pixels × 2 bytes, not a row count.
    EXPECT_EQ(t.rowsPerStrip, 12u);
    EXPECT_EQ(t.description, kDescription);
    EXPECT_EQ(t.pixels, ir);

    // Colour with size header, code 160: reduced to 8 bits, sizes from the header.
    const auto sized = otest::Samples(4, 2, 16, 23u);
    std::vector<uint8_t> file = sizeHeader(4, 2);
    const auto body = otest::RawBytes(sized, 16);
    file.insert(file.end(), body.begin(), body.end());
    qtest::WriteFile(raw(), file);
    ASSERT_TRUE(WriteDebugTifWithSize(W(raw()), W(dir / "s.tif"), kDescription, 72, kBitCode160));
    t = otest::ReadTiff(dir / "s.tif");
    EXPECT_EQ(t.width, 4u);
    EXPECT_EQ(t.height, 2u);
    EXPECT_EQ(t.samples, 3);
    EXPECT_EQ(t.bits, 8);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
    // 12 again matches one row's bytes: 4 pixels × 3 samples × 1 byte after reduction to 8 bits.
    EXPECT_EQ(t.rowsPerStrip, 12u);
    EXPECT_EQ(t.pixels, Expected(sized, kBitCode160, false, 3));

    // One channel with size header: each sample in red, green and blue.
    const auto one = otest::Samples(5, 2, 16, 24u, 1);
    file = sizeHeader(5, 2);
    const auto oneBody = otest::RawBytes(one, 16);
    file.insert(file.end(), oneBody.begin(), oneBody.end());
    qtest::WriteFile(raw(), file);
    ASSERT_TRUE(WriteDebugTifIRWithSize(W(raw()), W(dir / "is.tif"), kDescription, 72));
    t = otest::ReadTiff(dir / "is.tif");
    EXPECT_EQ(t.width, 5u);
    EXPECT_EQ(t.samples, 3);
    EXPECT_EQ(t.bits, 16);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_RGB);
    // 30 is one row's bytes after expanding to RGB: 5 pixels × 3 samples × 2 bytes.
    EXPECT_EQ(t.rowsPerStrip, 30u);
    std::vector<uint16_t> tripled;
    for (uint16_t v : one)
        tripled.insert(tripled.end(), {v, v, v});
    EXPECT_EQ(t.pixels, tripled);

    // A size header that claims more rows than the file holds fails without leaving a file.
    file = sizeHeader(5, 3);
    file.insert(file.end(), oneBody.begin(), oneBody.end());
    qtest::WriteFile(raw(), file);
    EXPECT_FALSE(WriteDebugTifIRWithSize(W(raw()), W(dir / "short.tif"), kDescription, 72));
    EXPECT_FALSE(qtest::FileExists(dir / "short.tif"));
}

}  // namespace
