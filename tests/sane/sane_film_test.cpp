// The SANE device library against real libsane and the project's own film-scanner backend
// (libsane-quorinfilm.so.1, loaded by libsane's dll backend from LD_LIBRARY_PATH): what the backend
// offers becomes the capability bytes and nothing more, infrared from either delivery becomes the
// infrared plane and the dust removal uses it, frames, eject and focus reach the backend's options,
// the film type picks the source, and faults and nonsense end cleanly with the user's messages.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "sane_fixture.h"
#include "tests/pipeline/output_test_util.h"

namespace {

class FilmTest : public sanetest::SaneTest {
protected:
    void SetUp() override
    {
        SaneTest::SetUp();
        qtest::WriteFile(m_config + "/dll.conf", "quorinfilm\n");
        setenv("LD_LIBRARY_PATH", QUORIN_SANE_BACKEND_DIR, 1);
        setenv("QUORIN_DEVICE", "sane:quorinfilm:0", 1);
        Conf("");
    }
    void TearDown() override
    {
        unsetenv("LD_LIBRARY_PATH");
        unsetenv("QUORIN_DEVICE");
        SaneTest::TearDown();
    }
    // The backend's configuration: the given lines plus its log and the holder's state file.
    void Conf(const std::string& lines)
    {
        qtest::WriteFile(m_config + "/quorinfilm.conf",
                         lines + "log " + (m_dir / "backend.log") + "\nstate " + (m_dir / "backend.state") + "\n");
        qtest::WriteFile(m_dir / "backend.log", "");
    }
    std::string BackendLog() { return qtest::ReadFile(m_dir / "backend.log"); }
};

TEST_F(FilmTest, TheFilmScannerIsChosenAndItsCapabilitiesAreExactlyWhatItOffers)
{
    Conf("camera yes\n");
    auto r = Cli({"device", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "{\"name\": \"quorinfilm:0\", \"vendor\": \"Quorin\", \"model\": \"Film test scanner\", "
                           "\"type\": \"film scanner\", \"scanner\": 1}")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"type\": \"video camera\", \"scanner\": 0}")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"automatic\": \"sane:quorinfilm:0\"")) << r.out;

    struct Case {
        const char* features;
        int focus, frames, eject;  // capability bytes 2, 3 and 16
    } cases[] = {
        {"infrared,frame,eject,focus", 1, 1, 1},
        {"none", 0, 0, 0},
        {"frame", 0, 1, 0},
        {"eject,focus", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        Conf(std::string("features ") + c.features + "\n");
        r = Cli({"device", "info", "--device", "auto"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "\"about\": \"Quorin Film test\"")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"resolutions\": [75, 150, 300, 600, 1200, 2400, 4000]")) << r.out;
        // 40 by 28 mm at 4000 dpi.
        EXPECT_TRUE(Has(r.out, "\"max_width\": 6299, \"max_height\": 4409")) << r.out;
        std::ostringstream bytes;
        bytes << "\"function_info\": [19, 0, " << c.focus << ", " << c.frames
              << ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, " << c.eject << ", 0, 0]";
        EXPECT_TRUE(Has(r.out, bytes.str())) << r.out;
    }
}

// Several devices from two backends: SANE's test backend (virtual devices) and ours, which lists a
// camera before two film scanners. Without a choice, and with "auto", the first scanner opens; a camera or
// virtual device never does; a scanner named opens whatever its place.
TEST_F(FilmTest, TheAutomaticChoiceTakesTheFirstScannerAndNeverACamera)
{
    qtest::WriteFile(m_config + "/dll.conf", "test\nquorinfilm\n");
    Conf("camera first\nsecond yes\n");
    unsetenv("QUORIN_DEVICE");
    auto r = Cli({"device", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t test0 = r.out.find("\"name\": \"test:0\""), camera = r.out.find("\"name\": \"quorinfilm:camera\"");
    const size_t first = r.out.find("\"name\": \"quorinfilm:0\""), second = r.out.find("\"name\": \"quorinfilm:1\"");
    ASSERT_TRUE(test0 != std::string::npos && camera != std::string::npos && first != std::string::npos &&
                second != std::string::npos) << r.out;
    EXPECT_TRUE(camera < first && first < second) << r.out;
    EXPECT_TRUE(Has(r.out, "\"automatic\": \"sane:quorinfilm:0\"")) << r.out;

    struct Case {
        std::vector<std::string> args;
        const char* about;
    } cases[] = {
        {{}, "Quorin Film test"},
        {{"--device", "auto"}, "Quorin Film test"},
        {{"--device", "sane:quorinfilm:1"}, "Quorin Second fi"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"device", "info"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        r = Cli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, std::string("\"about\": \"") + c.about + "\"")) << r.out;
        EXPECT_TRUE(Has(r.out, "\"model_code\": 100")) << r.out;
    }
}

// Both ways a backend delivers infrared give the same infrared plane, and the picture beside it is
// the one a scan without infrared gives; the plane shows the dust the picture carries.
TEST_F(FilmTest, InfraredFromEitherDeliveryBecomesTheInfraredPlane)
{
    const std::vector<std::string> scan = {"device", "scan", "--dpi", "150", "--area", "0.1,0.1,1.4,1.0"};
    auto run = [&](const std::string& stem, const char* format, const std::string& options) {
        std::vector<std::string> a = scan;
        a.insert(a.end(), {"--format", format, "--out", m_dir / stem});
        const auto r = Cli(a, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    std::vector<uint8_t> ir8;
    for (const char* format : {"8", "12"}) {
        SCOPED_TRACE(format);
        const std::string four = run("four", format, "");
        const std::string frame = run("frame", format, "infrared-frame=yes");
        EXPECT_TRUE(Has(four, "\"infrared\": 1")) << four;
        EXPECT_TRUE(Has(frame, "\"infrared\": 1")) << frame;
        const std::vector<uint8_t> ir = qtest::ReadBytes(m_dir / "four_sdkIR.raw");
        ASSERT_FALSE(ir.empty());
        EXPECT_EQ(ir, qtest::ReadBytes(m_dir / "frame_sdkIR.raw"));
        if (ir8.empty())
            ir8 = ir;
        EXPECT_EQ(qtest::ReadBytes(m_dir / "four_sdkRGB.raw"), qtest::ReadBytes(m_dir / "frame_sdkRGB.raw"));
        // Without infrared the picture is the same and no plane comes.
        const std::string plain = run("plain", std::string(format) == "8" ? "3" : "7", "");
        EXPECT_TRUE(Has(plain, "\"infrared\": 0")) << plain;
        EXPECT_EQ(qtest::ReadBytes(m_dir / "plain_sdkRGB.raw"), qtest::ReadBytes(m_dir / "four_sdkRGB.raw"));
        // Clear film is bright in infrared; dust specks are dark in it.
        const size_t step = std::string(format) == "8" ? 1 : 2;
        size_t bright = 0, dark = 0;
        for (size_t i = step - 1; i < ir.size(); i += step)
            (ir[i] > 230 ? bright : dark) += ir[i] > 230 || ir[i] < 215;
        EXPECT_GT(bright, ir.size() / step * 9 / 10);
        EXPECT_GT(dark, 0u);
    }
    const std::string log = BackendLog();
    EXPECT_TRUE(Has(log, "infrared=1 infrared-frame=0")) << log;
    EXPECT_TRUE(Has(log, "depth=8 resolution=150 source=Transparency Adapter infrared=0")) << log;
    // A grey device's picture with an infrared frame after it.
    const std::string grey = run("grey", "8", "mode=Gray;infrared-frame=yes");
    EXPECT_TRUE(Has(grey, "\"infrared\": 1")) << grey;
    EXPECT_EQ(qtest::ReadBytes(m_dir / "grey_sdkIR.raw"), ir8);
}

// The dust removal against the same film without dust: with the infrared plane the scan comes far
// nearer the clean picture than without it.
TEST_F(FilmTest, ScanWithInfraredCleaningRemovesTheDust)
{
    Conf("dust 40\n");
    auto r = Cli({"prescan", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"crops\": [{")) << r.out;
    const std::string out = m_dir / "out";
    std::filesystem::create_directories(out);
    auto scan = [&](const std::string& name, bool infrared) {
        const auto s = Cli({"scan", "--quiet", "--yes", "--dpi", "600", "--format", "tif", "--bits", "8", "--out", out,
                            "--set", "ImageName=" + name, "--set", std::string("IR_0=") + (infrared ? "1" : "0")});
        EXPECT_EQ(s.exitCode, 0) << s.err;
        for (const std::string& f : otest::FilesIn(out))
            if (f.rfind(name, 0) == 0)
                return otest::ReadTiff(out + "/" + f);
        return otest::TiffInfo();
    };
    const otest::TiffInfo dusty = scan("dusty", false), cleaned = scan("cleaned", true);
    EXPECT_TRUE(Has(BackendLog(), "resolution=600 source=Transparency Adapter infrared=1")) << BackendLog();
    Conf("dust 0\n");  // the same film, clean; the crop stays the prescan's
    const otest::TiffInfo clean = scan("clean", false);
    ASSERT_TRUE(dusty.opened && cleaned.opened && clean.opened);
    ASSERT_EQ(dusty.pixels.size(), clean.pixels.size());
    ASSERT_EQ(cleaned.pixels.size(), clean.pixels.size());
    auto wrong = [&](const otest::TiffInfo& t) {
        size_t n = 0;
        for (size_t i = 0; i < t.pixels.size(); ++i)
            n += std::abs(static_cast<int>(t.pixels[i]) - static_cast<int>(clean.pixels[i])) > 40;
        return n;
    };
    const size_t before = wrong(dusty), after = wrong(cleaned);
    EXPECT_GT(before, 500u);
    EXPECT_LT(after * 2, before) << before << " samples off without cleaning, " << after << " with";
}

// The same frame as a slide and as a colour negative (orange mask, logarithmic density): the film
// type picks the negative source, the film base is measured once, and the negative's scan comes out
// a positive picture like the slide's: blue sky over green grass, about as bright, the same shapes.
TEST_F(FilmTest, NegativeFilmBecomesAPositivePictureLikeTheSlides)
{
    const std::string out = m_dir / "neg";
    std::filesystem::create_directories(out);
    auto scan = [&](const std::string& name, int filmType) {
        const auto r = Cli({"scan", "--quiet", "--yes", "--dpi", "150", "--format", "tif", "--bits", "8", "--out", out,
                            "--set", "ImageName=" + name, "--set", "FilmType=" + std::to_string(filmType)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& f : otest::FilesIn(out))
            if (f.rfind(name, 0) == 0)
                return otest::ReadTiff(out + "/" + f);
        return otest::TiffInfo();
    };
    const otest::TiffInfo slide = scan("slide", 0);
    Conf("");
    const otest::TiffInfo negative = scan("negative", 1);
    const std::string log = BackendLog();
    EXPECT_TRUE(Has(log, "resolution=75 source=Negative Film")) << log;  // the film-base measurement
    EXPECT_TRUE(Has(log, "resolution=150 source=Negative Film")) << log;
    ASSERT_TRUE(slide.opened && negative.opened);
    ASSERT_EQ(negative.samples, 3);
    // The frame found on the negative is the slide's.
    ASSERT_EQ(negative.width, slide.width);
    ASSERT_EQ(negative.height, slide.height);

    // Mean colour of a band of rows (fractions of the height), and the brightness of each pixel.
    auto band = [](const otest::TiffInfo& t, double from, double to, double mean[3]) {
        const size_t w = t.width, y0 = static_cast<size_t>(from * t.height), y1 = static_cast<size_t>(to * t.height);
        mean[0] = mean[1] = mean[2] = 0;
        for (size_t y = y0; y < y1; ++y)
            for (size_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    mean[c] += t.pixels[(y * w + x) * 3 + c];
        for (int c = 0; c < 3; ++c)
            mean[c] /= static_cast<double>((y1 - y0) * w);
    };
    double sky[3], grass[3], slideSky[3], slideGrass[3];
    band(negative, 0.05, 0.3, sky);
    band(negative, 0.7, 0.95, grass);
    band(slide, 0.05, 0.3, slideSky);
    band(slide, 0.7, 0.95, slideGrass);
    EXPECT_GT(sky[2], sky[0]) << "sky " << sky[0] << " " << sky[1] << " " << sky[2];
    EXPECT_GT(grass[1], grass[0]) << "grass " << grass[0] << " " << grass[1] << " " << grass[2];
    EXPECT_GT(grass[1], grass[2]) << "grass " << grass[0] << " " << grass[1] << " " << grass[2];
    EXPECT_GT(sky[0] + sky[1] + sky[2], grass[0] + grass[1] + grass[2]);
    const double bright = (sky[0] + sky[1] + sky[2] + grass[0] + grass[1] + grass[2]) /
                          (slideSky[0] + slideSky[1] + slideSky[2] + slideGrass[0] + slideGrass[1] + slideGrass[2]);
    EXPECT_GT(bright, 0.7);
    EXPECT_LT(bright, 1.5);
    // The same shapes: the brightness of the two pictures goes together.
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const size_t n = static_cast<size_t>(slide.width) * slide.height;
    for (size_t i = 0; i < n; ++i) {
        const double a = slide.pixels[i * 3] + slide.pixels[i * 3 + 1] + slide.pixels[i * 3 + 2];
        const double b = negative.pixels[i * 3] + negative.pixels[i * 3 + 1] + negative.pixels[i * 3 + 2];
        sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
    }
    const double cov = sab / n - sa / n * sb / n;
    const double corr = cov / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
    EXPECT_GT(corr, 0.8);
}

TEST_F(FilmTest, FramesEjectFocusAndFilmSourceReachTheBackend)
{
    auto r = Cli({"device", "move", "--to", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Cli({"device", "status"});
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 2")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"last_frame\": 0")) << r.out;
    r = Cli({"device", "next"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qtest::ReadFile(m_dir / "backend.state"), "4\n");
    r = Cli({"device", "move", "--to", "6"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Cli({"device", "status"});
    EXPECT_TRUE(Has(r.out, "\"frame_index\": 5")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"last_frame\": 1")) << r.out;
    EXPECT_NE(Cli({"device", "next"}).exitCode, 0);  // past the holder's last frame

    r = Cli({"device", "focus"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(BackendLog(), "autofocus ")) << BackendLog();
    r = Cli({"device", "eject"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(BackendLog(), "eject ")) << BackendLog();

    for (const auto& [film, source] : {std::pair<const char*, const char*>{"negative", "source=Negative Film"},
                                       {"positive", "source=Transparency Adapter"},
                                       {"bw", "source=Negative Film"}}) {
        Conf("");
        r = Cli({"device", "scan", "--dpi", "75", "--format", "3", "--film", film, "--out", m_dir / "src"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(BackendLog(), source)) << film << ": " << BackendLog();
    }

    // Without transport, moves are refused and the frame stays.
    Conf("features infrared\n");
    EXPECT_NE(Cli({"device", "move", "--to", "2"}).exitCode, 0);
    EXPECT_NE(Cli({"device", "eject"}).exitCode, 0);
}

// Three frames of film in the six-frame holder: a series over all six scans the three, keeps their
// files and ends at the empty fourth with the reason, not as a failure with "no holder". A holder
// without film at the first frame scanned is still that failure.
TEST_F(FilmTest, AHolderThatRunsEmptyEndsTheSeriesAtItsLastFrame)
{
    Conf("frames 3\n");
    const std::string out = m_dir / "series";
    std::filesystem::create_directories(out);
    auto r = Cli({"scan", "--quiet", "--yes", "--frames", "1-6", "--dpi", "75", "--format", "tif", "--out", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "The holder has no frame 4: its last frame is 3.")) << r.err;
    EXPECT_FALSE(Has(r.err, "No film holder is inserted.")) << r.err;
    const std::vector<std::string> files = otest::FilesIn(out);
    EXPECT_EQ(files.size(), 3u) << testing::PrintToString(files);
    for (const std::string& f : files) {
        EXPECT_TRUE(Has(r.out, f)) << r.out;
        EXPECT_TRUE(otest::ReadTiff(out + "/" + f).opened) << f;
    }
    // Frames 5 and 6 were never tried.
    EXPECT_FALSE(Has(BackendLog(), " frame=5 ")) << BackendLog();

    r = Cli({"scan", "--quiet", "--yes", "--frames", "5-6", "--dpi", "75", "--format", "tif", "--out", out});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Has(r.err, "No film holder is inserted.")) << r.err;
    EXPECT_EQ(otest::FilesIn(out).size(), 3u);
}

TEST_F(FilmTest, FaultsAndNonsenseEndCleanlyWithTheUsersMessages)
{
    struct Case {
        const char* conf;
        const char* options;
        const char* message;
    } cases[] = {
        {"", "fault=No documents", "No film holder is inserted."},
        {"", "fault=Cover open", "The tray cover is open."},
        {"", "fault=Jammed", "The film is stuck."},
        {"", "fault=I/O error", "The scanner was not found."},
        {"", "fault=Device busy", "The scanner is in use by another program."},
        {"", "fault=Access denied", "Quorin may not use the scanner: access was denied."},
        // Two frames in the holder: the third position is empty.
        {"frames 2\n", "frame=3", "No film holder is inserted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Conf(c.conf);
        const auto r = Cli({"prescan", "--quiet"}, c.options);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_FALSE(qtest::FileExists(std::string(getenv("XDG_DATA_HOME")) + "/Quorin/preview_sdkRGB.raw"));
    }
    // A scanner that is there but will not open says why, whether named or chosen automatically
    // (and is not replaced by the simulator); the jobs say the same.
    for (const auto& [open, message] : {std::pair<const char*, const char*>{"busy", "The scanner is in use by another program."},
                                        {"denied", "Quorin may not use the scanner: access was denied."}}) {
        Conf(std::string("open-fault ") + open + "\n");
        for (const char* device : {"sane:quorinfilm:0", "auto"}) {
            SCOPED_TRACE(std::string(open) + " " + device);
            auto r = Cli({"device", "info", "--device", device});
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_TRUE(Has(r.err, message)) << r.err;
            EXPECT_FALSE(Has(r.err, "no scanner found")) << r.err;
        }
        const auto r = Cli({"prescan", "--quiet"});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(Has(r.err, message)) << r.err;
    }
    // Empty constraints and texts far beyond their limits: the device still answers, with what
    // makes sense, and texts are cut to their fields.
    Conf("broken constraints\n");
    auto r = Cli({"device", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"optical_dpi\": 300")) << r.out;  // the backend's current resolution
    r = Cli({"device", "scan", "--dpi", "75", "--format", "3", "--out", m_dir / "broken"});
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << r.err;
    Conf("broken strings\n");
    r = Cli({"device", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"vendor\": \"" + std::string(63, 'Q') + "\"")) << r.out;
    r = Cli({"device", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "\"about\": \"" + std::string(16, 'Q') + "\"")) << r.out;
}

}  // namespace
