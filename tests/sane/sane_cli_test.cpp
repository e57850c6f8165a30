// The SANE device library through quorin-cli against real libsane and its `test` backend: the device
// list against scanimage -L, identity from the backend's options, every way the backend delivers a
// picture compared sample by sample with what scanimage reads, SANE statuses as the messages the
// user knows, and a prescan and a scan end to end into a TIFF.
#include <cstdint>
#include <regex>
#include <sstream>

#include "sane_fixture.h"
#include "tests/pipeline/output_test_util.h"

namespace {

using sanetest::SaneTest;

// A PNM image as scanimage writes it, every sample widened to 16 bits (PNM's 16-bit samples are
// big-endian; in P4 a set bit is black).
struct Pnm {
    int width = 0, height = 0, channels = 0;
    std::vector<uint16_t> samples;
};

Pnm ParsePnm(const std::string& data)
{
    Pnm p;
    std::istringstream in(data);
    std::string magic;
    in >> magic;
    auto next = [&]() {
        long v = -1;
        while (in >> std::ws && in.peek() == '#')
            in.ignore(1 << 20, '\n');
        in >> v;
        return v;
    };
    p.width = static_cast<int>(next());
    p.height = static_cast<int>(next());
    const long maxval = magic == "P4" ? 1 : next();
    in.get();  // the one white-space character before the data
    const std::string rest(std::istreambuf_iterator<char>(in), {});
    const auto* b = reinterpret_cast<const uint8_t*>(rest.data());
    if (magic == "P4") {
        p.channels = 1;
        const size_t rowBytes = (static_cast<size_t>(p.width) + 7) / 8;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.samples.push_back(((b[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) ? 0 : 65535);
        return p;
    }
    p.channels = magic == "P6" ? 3 : 1;
    const size_t n = static_cast<size_t>(p.width) * p.height * p.channels;
    for (size_t i = 0; i < n && (maxval > 255 ? 2 * i + 1 : i) < rest.size(); ++i)
        p.samples.push_back(maxval > 255 ? static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]) : b[i] * 257);
    return p;
}

TEST_F(SaneTest, DeviceListMatchesScanimageAndTheAutomaticChoiceSkipsVirtualDevices)
{
    TestConf("number_of_devices 3\n");
    const auto ref = Scanimage({"-L"});
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    auto r = Cli({"device", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // device `test:0' is a Noname frontend-tester virtual device
    const std::regex line("device `([^']+)' is a (\\S+) (\\S+) (.+)");
    int devices = 0;
    std::istringstream lines(ref.out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line))
            continue;
        ++devices;
        const std::string entry = "{\"name\": \"" + m[1].str() + "\", \"vendor\": \"" + m[2].str() + "\", \"model\": \"" +
                                  m[3].str() + "\", \"type\": \"" + m[4].str() + "\", \"scanner\": 0}";
        EXPECT_TRUE(Has(r.out, entry)) << entry << " missing from " << r.out;
    }
    EXPECT_EQ(devices, 3) << ref.out;
    // Virtual devices are listed but never taken on their own: the simulator starts.
    EXPECT_TRUE(Has(r.out, "\"automatic\": \"simulator\"")) << r.out;
    setenv("QUORIN_DEVICE", "auto", 1);
    r = Cli({"device", "info", "--timeout-ms", "20000"});
    setenv("QUORIN_DEVICE", "simulator", 1);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"model_code\": 77")) << r.out;

    // The option beats the environment; a device asked for by name is never replaced by the simulator.
    r = Cli({"device", "info", "--device", "sane:test:2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"model_code\": 100")) << r.out;
    r = Cli({"device", "info", "--device", "sane:nosuch:0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, "no scanner found (SANE device \"nosuch:0\"")) << r.err;
    for (const char* bad : {"sane:", "camera", "SANE:test:0"}) {
        r = Cli({"device", "info", "--device", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(Has(r.err, "--device")) << r.err;
    }
}

TEST_F(SaneTest, IdentityComesFromTheBackendOptions)
{
    struct Case {
        std::string conf;
        std::string resolutions;
        int optical, width, height;
    } cases[] = {
        // Ranges become the common resolutions inside them plus the top one; the area is the
        // geometry range in millimetres at the optical resolution.
        {"", "[50, 72, 75, 100, 150, 200, 300, 400, 600, 800, 1200]", 1200, 9449, 9449},
        {"resolution_min 100.0\nresolution_max 700.0\nresolution_quant 100.0\ngeometry_max 50.8\n",
         "[100, 200, 300, 400, 600, 700]", 700, 1400, 1400},
        {"resolution_min 30.0\nresolution_max 40.0\nresolution_quant 1.0\n", "[30, 40]", 40, 315, 315},
    };
    for (const Case& c : cases) {
        TestConf(c.conf);
        const auto r = Cli({"device", "info", "--device", "sane:test:0"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "\"model_code\": 100")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"about\": \"Noname frontend-\"")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"resolutions\": " + c.resolutions)) << c.conf << r.out;
        EXPECT_TRUE(Has(r.out, "\"optical_dpi\": " + std::to_string(c.optical))) << c.conf << r.out;
        EXPECT_TRUE(Has(r.out, "\"max_width\": " + std::to_string(c.width))) << c.conf << r.out;
        EXPECT_TRUE(Has(r.out, "\"max_height\": " + std::to_string(c.height))) << c.conf << r.out;
        // No focus, frame transport or eject: the windows offer none of them.
        EXPECT_TRUE(Has(r.out, "\"function_info\": [19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]")) << r.out;
    }
}

// Every way the backend delivers a picture gives the same samples scanimage reads in the same mode.
TEST_F(SaneTest, PicturesMatchScanimageInEveryModeAndDelivery)
{
    const std::vector<std::string> colour8 = {"--mode", "Color", "--depth", "8"};
    const std::vector<std::string> colour16 = {"--mode", "Color", "--depth", "16"};
    auto with = [](std::vector<std::string> a, std::initializer_list<const char*> more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // With ppl-loss the backend sends shorter lines padded to the old length: the picture is the
    // plain one without its last columns.
    struct Case {
        const char* label;
        std::string options;  // for quorin-cli
        int format;
        std::vector<std::string> reference;  // scanimage options
        int lost = 0;  // pixels the backend drops at the end of each line (scanimage keeps the padding)
    } cases[] = {
        {"colour 8", "", 3, colour8},
        {"colour 16", "", 7, colour16},
        {"three-pass RGB", "three-pass=yes", 3, colour8},
        {"three-pass GBR", "three-pass=yes;three-pass-order=GBR", 7, colour16},
        {"three-pass BRG", "three-pass=yes;three-pass-order=BRG", 3, colour8},
        {"grey 8", "mode=Gray", 3, {"--mode", "Gray", "--depth", "8"}},
        {"grey 16", "mode=Gray", 7, {"--mode", "Gray", "--depth", "16"}},
        {"lineart", "mode=Gray;depth=1", 3, {"--mode", "Gray", "--depth", "1"}},
        {"8 bits widened", "depth=8", 7, colour8},
        {"16 bits narrowed", "depth=16", 3, colour16},
        {"read limit", "read-limit=yes;read-limit-size=7", 3, colour8},
        {"read delay", "read-delay=yes;read-delay-duration=3000", 3, colour8},
        {"fuzzy parameters", "fuzzy-parameters=yes", 3, colour8},
        {"padded lines", "ppl-loss=5", 7, colour16, 5},
        {"hand scanner", "hand-scanner=yes", 3, with(colour8, {"--hand-scanner=yes"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> ref = {"-d", "test:0", "--test-picture", "Color pattern", "--resolution", "50",
                                        "-l", "0", "-t", "0", "-x", "25.4", "-y", "12.7", "--format=pnm"};
        ref.insert(ref.end(), c.reference.begin(), c.reference.end());
        const auto sr = Scanimage(ref);
        ASSERT_EQ(sr.exitCode, 0) << sr.err;
        const Pnm pnm = ParsePnm(sr.out);
        ASSERT_GT(pnm.width, 0);
        ASSERT_EQ(pnm.samples.size(), static_cast<size_t>(pnm.width) * pnm.height * pnm.channels);

        const std::string stem = m_dir / "scan";
        const auto r = Cli({"device", "scan", "--device", "sane:test:0", "--dpi", "50", "--format",
                            std::to_string(c.format), "--area", "0,0,1,0.5", "--out", stem},
                           "test-picture=Color pattern;" + c.options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const int width = pnm.width - c.lost;
        EXPECT_TRUE(Has(r.out, "\"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(pnm.height)))
            << r.out;
        const std::vector<uint8_t> raw = qtest::ReadBytes(stem + "_sdkRGB.raw");
        const bool wide = c.format == 7;
        const size_t pixels = static_cast<size_t>(width) * pnm.height;
        ASSERT_EQ(raw.size(), pixels * 3 * (wide ? 2 : 1));
        size_t wrong = 0;
        for (size_t i = 0; i < pixels * 3; ++i) {
            const size_t at = (i / 3 / width * pnm.width + i / 3 % width) * 3 + i % 3;  // same pixel in the reference
            const uint16_t ref16 = pnm.channels == 3 ? pnm.samples[at] : pnm.samples[at / 3];
            const uint16_t want = wide ? ref16 : static_cast<uint16_t>(ref16 >> 8);
            const uint16_t got = wide ? static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8) : raw[i];
            wrong += got != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Each SANE status a scan can end with becomes the message the user knows, or a plain failure; no
// raw file is left behind and the program ends cleanly.
TEST_F(SaneTest, StatusesBecomeTheMessagesTheUserKnows)
{
    struct Case {
        const char* status;
        const char* message;  // empty: a failure without a message box
    } cases[] = {
        {"SANE_STATUS_JAMMED", "The film is stuck."},
        {"SANE_STATUS_NO_DOCS", "No film holder is inserted."},
        {"SANE_STATUS_COVER_OPEN", "The tray cover is open."},
        {"SANE_STATUS_IO_ERROR", "The scanner was not found."},
        {"SANE_STATUS_DEVICE_BUSY", "The scanner is in use by another program."},
        {"SANE_STATUS_NO_MEM", ""},
        {"SANE_STATUS_ACCESS_DENIED", "access was denied"},
        {"SANE_STATUS_UNSUPPORTED", ""},
        {"SANE_STATUS_INVAL", ""},
        {"SANE_STATUS_EOF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const auto r = Cli({"prescan", "--device", "sane:test:0", "--quiet"},
                           std::string("read-return-value=") + c.status);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        if (*c.message)
            EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_FALSE(qtest::FileExists(std::string(getenv("XDG_DATA_HOME")) + "/Quorin/preview_sdkRGB.raw"));
    }
    // A backend option the device does not have is refused before anything is scanned.
    const auto r = Cli({"device", "scan", "--device", "sane:test:0", "--dpi", "50", "--format", "3", "--out",
                        m_dir / "x"}, "no-such-option=1");
    EXPECT_EQ(r.exitCode, 1);
}

// A prescan finds the test picture; the scan writes it into a TIFF whose stripes keep their colours.
TEST_F(SaneTest, PrescanAndScanEndToEnd)
{
    // A bed of 160 mm holds the pattern's red, green and blue bands and keeps the prescan small.
    TestConf("geometry_max 160.0\n");
    const std::string options = "test-picture=Color pattern";
    auto r = Cli({"prescan", "--device", "sane:test:0", "--quiet"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"model_code\": 100")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"crops\": [{")) << r.out;

    const std::string out = m_dir / "out";
    std::filesystem::create_directories(out);
    for (const char* bits : {"8", "16"}) {
        SCOPED_TRACE(bits);
        r = Cli({"scan", "--device", "sane:test:0", "--quiet", "--yes", "--dpi", "100", "--format", "tif", "--bits",
                 bits, "--out", out, "--set", std::string("ImageName=bits") + bits},
                options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> files = otest::FilesIn(out);
        std::string file;
        for (const std::string& f : files)
            if (f.rfind(std::string("bits") + bits, 0) == 0)
                file = out + "/" + f;
        ASSERT_FALSE(file.empty()) << r.out;
        const otest::TiffInfo t = otest::ReadTiff(file);
        ASSERT_TRUE(t.opened);
        EXPECT_EQ(t.bits, std::stoi(bits));
        EXPECT_EQ(t.samples, 3);
        EXPECT_FLOAT_EQ(t.xres, 100.0f);
        EXPECT_TRUE(Has(t.description, "Model Code=100")) << t.description;
        // The colour pattern's red, green and blue bands each cover a good part of the picture.
        size_t dominant[3] = {0, 0, 0};
        const size_t pixels = static_cast<size_t>(t.width) * t.height;
        ASSERT_EQ(t.pixels.size(), pixels * 3);
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c) {
                const uint32_t own = t.pixels[i * 3 + c];
                if (own > 2u * t.pixels[i * 3 + (c + 1) % 3] + 8 && own > 2u * t.pixels[i * 3 + (c + 2) % 3] + 8)
                    ++dominant[c];
            }
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(dominant[c], pixels / 50) << "channel " << c;
    }
}

}  // namespace
