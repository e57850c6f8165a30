// Picture quality of the whole prescan on the simulated scanner: the simulator shows a scene the test
// draws itself (a PPM it reads as sRGB) through its slide, colour-negative or black-and-white film
// model, and the prescan runs balance, colour, gamma, film term, contrast (and midtone on the tone
// models) as a user has them switched on. The neutral patches of the scene must come out neutral,
// its tones near where the scene has them and in order, and a negative must come out as a positive
// with its colours in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/startup.h"
#include "device/model_table.h"
#include "image/image_state.h"
#include "imageproc/image_process.h"
#include "pipeline/job_monitor.h"
#include "pipeline/pipeline_state.h"
#include "pipeline/prescan.h"
#include "pipeline/raw_ops.h"
#include "settings/settings.h"
#include "tests/device/sim_fixture.h"
#include "tests/pipeline/recording_monitor.h"

namespace {

constexpr int kDpi = 150;
// The simulator's scan area and the 36 x 24 mm picture window centred in it, in inches.
constexpr double kAreaW = 1.60, kAreaH = 1.10, kWinW = 36.0 / 25.4, kWinH = 24.0 / 25.4;
constexpr int kSceneW = 300, kSceneH = 200;  // 3:2, so the simulator does not crop it

// A patch of the scene in scene fractions, with its linear-light colour.
struct Patch {
    const char* name;
    double x0, y0, x1, y1;
    double light[3];
};
const Patch kPatches[] = {
    {"dark grey", 0.06, 0.62, 0.20, 0.86, {0.05, 0.05, 0.05}},
    {"mid grey", 0.24, 0.62, 0.38, 0.86, {0.18, 0.18, 0.18}},
    {"light grey", 0.42, 0.62, 0.56, 0.86, {0.60, 0.60, 0.60}},
    {"red", 0.06, 0.14, 0.20, 0.38, {0.45, 0.07, 0.05}},
    {"green", 0.24, 0.14, 0.38, 0.38, {0.08, 0.35, 0.09}},
    {"blue", 0.42, 0.14, 0.56, 0.38, {0.05, 0.09, 0.40}},
    {"skin", 0.60, 0.14, 0.74, 0.38, {0.55, 0.38, 0.28}},
};
enum { kDark, kMid, kLight, kRed, kGreen, kBlue, kSkin };

int Srgb8(double linear)
{
    const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
}

// The scene: the patches on a neutral ramp from near black to near white with a little seeded
// texture, so the picture spans the whole tonal range as a real one does; optionally the bottom
// `darkBand` of it (a fraction of the height) one flat dark level of linear light `darkLight`.
std::string ScenePpm(double darkBand = 0, double darkLight = 0)
{
    std::string ppm = "P6\n" + std::to_string(kSceneW) + " " + std::to_string(kSceneH) + "\n255\n";
    for (int y = 0; y < kSceneH; ++y)
        for (int x = 0; x < kSceneW; ++x) {
            const double u = (x + 0.5) / kSceneW, v = (y + 0.5) / kSceneH;
            double light[3];
            const Patch* in = nullptr;
            for (const Patch& p : kPatches)
                if (u >= p.x0 && u < p.x1 && v >= p.y0 && v < p.y1)
                    in = &p;
            if (in) {
                std::copy(in->light, in->light + 3, light);
            } else if (v > 1 - darkBand) {
                light[0] = light[1] = light[2] = darkLight;
            } else {
                const uint32_t h = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u) % 21;
                const double l = std::clamp(0.01 + 0.85 * std::pow(u, 1.6) * (0.9 + h / 100.0), 0.005, 0.92);
                light[0] = light[1] = light[2] = l;
            }
            for (double l : light)
                ppm += static_cast<char>(Srgb8(l));
        }
    return ppm;
}

using QuietMonitor = qtest::RecordingJobMonitor;

struct Rgb {
    double c[3];
    double Spread() const { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
    double Grey() const { return (c[0] + c[1] + c[2]) / 3; }
};

class AnalysisPrescanQuality : public devtest::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ResetPipelineState();
        ResetImageState();
        IPResetAnalysis();
        ResetJobFlags();
        g_nFilmTermWaitMs = 0;
        g_nRawOpenPauseMs = 0;
        ASSERT_TRUE(AllocateWorkBuffer(64 << 20));
        qtest::WriteFile(m_dir / "scene.ppm", ScenePpm());
        m_monitor = std::make_unique<QuietMonitor>();
    }
    void TearDown() override
    {
        g_pScanner = nullptr;
        FreeWorkBuffer();
        SimTest::TearDown();
    }

    // Prescans frame 1 of the simulator as `model` with `film`; the preview before the cleanup.
    bool Prescan(int model, int filmType, const char* film)
    {
        OrvikScanner& s = Open("model=" + std::to_string(model) + "\nscene=scene.ppm\nseed=3\ndust=0\nfilm=" + film + "\n");
        g_pScanner = &s;
        g_nModelCode = model;
        IPAnalysis().SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
        SelectModel(model, 0, 0);
        s.ApplyFilmBaseDefaults();
        g_nFilmType = filmType;
        g_nScanMode = 0;
        g_nPrescanDPI[filmType] = kDpi;
        g_bAutoExposure[filmType] = g_bMultipleExposure[filmType] = 0;
        g_bAutoBalance[filmType] = g_bAutoColor[filmType] = g_bAutoContrast[filmType] = 1;
        PreparePrescan(m_monitor.get());
        (new OrvikPrescan(m_monitor.get(), 0))->Start();
        EXPECT_TRUE(WaitFor([&] { return m_monitor->m_bFinished && !PrescanThreadsRunning(); }, 60000));
        if (m_monitor->m_bFailed)
            return false;
        m_width = s.m_nWidth;
        m_height = s.m_nHeight;
        m_bits = s.m_nBits;
        m_preview = qtest::ReadBytes(m_dir / "preview_final.raw");
        return m_preview.size() == static_cast<size_t>(m_width) * m_height * 3 * (m_bits / 8);
    }

    // Mean 8-bit colour of the middle of a patch (a quarter of its size in from each side, clear of
    // the blur at its edges) in the preview, where the simulator's window puts it.
    Rgb Measure(const Patch& p) const
    {
        const double left = (kAreaW - kWinW) / 2 * kDpi, top = (kAreaH - kWinH) / 2 * kDpi;
        const double pw = (p.x1 - p.x0) * kWinW * kDpi, ph = (p.y1 - p.y0) * kWinH * kDpi;
        const int x0 = static_cast<int>(left + p.x0 * kWinW * kDpi + pw / 4), x1 = static_cast<int>(x0 + pw / 2);
        const int y0 = static_cast<int>(top + p.y0 * kWinH * kDpi + ph / 4), y1 = static_cast<int>(y0 + ph / 2);
        const int sample = m_bits / 8;
        Rgb m{{0, 0, 0}};
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++n)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = ((static_cast<size_t>(y) * m_width + x) * 3 + c) * sample;
                    m.c[c] += sample == 2 ? m_preview[at + 1] : m_preview[at];
                }
        for (double& v : m.c)
            v /= std::max(1, n);
        return m;
    }

    std::unique_ptr<QuietMonitor> m_monitor;
    int m_width = 0, m_height = 0, m_bits = 8;
    std::vector<uint8_t> m_preview;
};

}  // namespace

// The limits are what the chain achieves now, with room for noise; the film terms render with more
// contrast than the scene (deeper darks), and the tone models' black-and-white path is the darkest
// ("Dark BW" deepens it after the midtone step). Before their balance tuning was mended the tone
// models crushed the dark grey to 0 and the light grey to 251 on slides, and on negatives rendered
// the middle grey at 45 and the light grey at 132; before the over-exposed negative terms kept the
// plain terms' shadows, the tone models' negatives (flagged over-exposed, as every full-range
// negative of this scene is) put the 5 % grey at 6 and the black-and-white one at 4; before the
// balance gave black-and-white film one curve for all channels and the colour analysis stopped
// aiming its hue window at noise, black-and-white greys came out tinted by up to 6 levels.
TEST_F(AnalysisPrescanQuality, NeutralsStayNeutralAndTonesFollowTheScene)
{
    struct Case {
        const char* name;
        int model, filmType;
        const char* film;
        double neutral;  // largest channel spread of a grey patch, 8-bit levels
        double tone[3];  // largest distance of the dark, middle and light grey from the scene's sRGB value
    } cases[] = {
        {"slide, histology model", 77, 0, "positive", 3, {40, 35, 20}},
        {"slide, infrared film model", 65, 0, "positive", 3, {40, 35, 20}},
        {"slide, tone model", 90, 0, "positive", 3, {35, 15, 42}},
        {"colour negative, histology model", 77, 1, "negative", 4, {45, 15, 20}},
        {"colour negative, tone model", 90, 1, "negative", 6, {45, 20, 20}},
        {"black and white, histology model", 77, 2, "bw", 3, {45, 15, 20}},
        {"black and white, tone model", 91, 2, "bw", 3, {52, 45, 20}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(Prescan(k.model, k.filmType, k.film));
        EXPECT_TRUE(m_monitor->Texts().empty());
        // The frame is found on every model: the 5 % to 95 % crop less the slide mount (the window
        // leaves 6-7 % of mount, and the scene's ramp starts near black at the left), not the top-left
        // 40 % of a failed detection (slides on models 65 and 90 are found on the clean infrared plane).
        ASSERT_EQ(g_lstCurrentCrops.size(), 1u);
        const OrvikCropRecord& crop = g_lstCurrentCrops[0];
        EXPECT_GE(crop.left, m_width * 5 / 100);
        EXPECT_GE(crop.top, m_height * 5 / 100);
        EXPECT_LE(crop.right, m_width * 95 / 100);
        EXPECT_LE(crop.bottom, m_height * 95 / 100);
        EXPECT_GT(crop.right - crop.left, m_width * 80 / 100);
        EXPECT_GT(crop.bottom - crop.top, m_height * 80 / 100);
        Rgb m[7];
        for (int i = 0; i < 7; ++i)
            m[i] = Measure(kPatches[i]);
        for (int i : {kDark, kMid, kLight}) {
            SCOPED_TRACE(kPatches[i].name);
            EXPECT_LE(m[i].Spread(), k.neutral) << m[i].c[0] << " " << m[i].c[1] << " " << m[i].c[2];
            EXPECT_NEAR(m[i].Grey(), Srgb8(kPatches[i].light[1]), k.tone[i]);
        }
        // Every step of the grey scale stays apart: nothing crushed to black or blown to white; the
        // 5 % grey stays visibly above black.
        EXPECT_GT(m[kDark].Grey(), 12);
        EXPECT_GT(m[kMid].Grey(), m[kDark].Grey() + 40);
        EXPECT_GT(m[kLight].Grey(), m[kMid].Grey() + 60);
        EXPECT_LT(m[kLight].Grey(), 245);
        if (k.filmType == 2) {
            EXPECT_LE(m[kRed].Spread(), k.neutral);  // no colour from a black-and-white film
            continue;
        }
        EXPECT_GT(m[kRed].c[0], m[kRed].c[1] + 30);
        EXPECT_GT(m[kRed].c[0], m[kRed].c[2] + 30);
        EXPECT_GT(m[kGreen].c[1], m[kGreen].c[0] + 20);
        EXPECT_GT(m[kGreen].c[1], m[kGreen].c[2] + 20);
        EXPECT_GT(m[kBlue].c[2], m[kBlue].c[0] + 20);
        EXPECT_GT(m[kSkin].c[0], m[kSkin].c[1]);
        EXPECT_GT(m[kSkin].c[1], m[kSkin].c[2]);
    }
}

// A picture whose bottom is a dark band (and whose ramp starts dark at the left) keeps those lines:
// the finished preview's tones take them down to the mount's black, and the final frame detection on
// it must not trim them off as mount. The frame is the whole window, no more and no less.
TEST_F(AnalysisPrescanQuality, DarkPictureEdgesAreNotTrimmedAsMount)
{
    const double left = (kAreaW - kWinW) / 2 * kDpi, top = (kAreaH - kWinH) / 2 * kDpi;
    const double right = left + kWinW * kDpi, bottom = top + kWinH * kDpi;
    const struct {
        int model;
        double band;  // linear light of the bottom 15 % of the scene
    } cases[] = {{77, 0.01}, {44, 0.01}, {64, 0.01}, {77, 0.02}, {44, 0.04}};
    for (const auto& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + ", band " + std::to_string(c.band));
        TearDown();
        SetUp();
        qtest::WriteFile(m_dir / "scene.ppm", ScenePpm(0.15, c.band));
        ASSERT_TRUE(Prescan(c.model, 0, "positive"));
        ASSERT_EQ(g_lstCurrentCrops.size(), 1u);
        const OrvikCropRecord& crop = g_lstCurrentCrops[0];
        EXPECT_NEAR(crop.left, left, 2);
        EXPECT_NEAR(crop.top, top, 2);
        EXPECT_NEAR(crop.right, right, 2);
        EXPECT_NEAR(crop.bottom, bottom, 2);
    }
}
