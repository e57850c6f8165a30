// Frame detection and exposure: frames on dark and bright borders are found, the path choice by
// model, the overrides and the second medium-format frame, ClearBound, the infrared path, the
// exposure rules and limits and the multiple-exposure sets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "analysis_fixtures.h"
#include "imageproc/image_process.h"
#include "imageproc/ip_common.h"
#include "test_util.h"

using afix::RGB;

namespace {
// A textured picture (mid tones, seeded) inside [l, r] x [t, b] on a uniform border.
std::unique_ptr<CIP_RawImg> Framed(int w, int h, int bits, int border, IPRect frame, uint32_t seed = 3)
{
    const int scale = bits == 8 ? 1 : 257;
    return afix::Make(w, h, bits, [&](int x, int y) {
        if (x < frame.left || x > frame.right || y < frame.top || y > frame.bottom)
            return RGB{border * scale, border * scale, border * scale};
        std::minstd_rand rng(seed + static_cast<uint32_t>(y * 1009 + x));
        const int v = 60 + static_cast<int>(rng() % 120);
        return RGB{v * scale, (v + 10) * scale, (v - 20) * scale};
    });
}
}  // namespace

class AnalysisCrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = std::make_unique<CIP_ImageProcess>();
        ip->SetDataDir(dir.path() + "/data/");
    }
    qtest::TempDir dir;
    std::unique_ptr<CIP_ImageProcess> ip;
};

TEST_F(AnalysisCrop, DetectFindsFrameOnDarkAndBrightBorders)
{
    struct Case {
        const char* name;
        int border;
        int bits;
        IPRect frame;
    } cases[] = {
        {"dark border", 6, 8, {60, 40, 339, 259}},
        {"bright border", 250, 8, {60, 40, 339, 259}},
        {"dark border 16-bit off-centre", 3, 16, {20, 70, 250, 280}},
        {"bright border wide frame", 245, 8, {10, 30, 389, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = Framed(400, 300, c.bits, c.border, c.frame);
        ip->m_crop = IPAutoCropParams{};
        ip->m_crop.deflateLeft = ip->m_crop.deflateTop = ip->m_crop.deflateRight = ip->m_crop.deflateBottom = 0;
        IPRect r;
        ASSERT_EQ(ip->Detect(*img, r), 0);
        EXPECT_NEAR(r.left, c.frame.left, 2);
        EXPECT_NEAR(r.top, c.frame.top, 2);
        EXPECT_NEAR(r.right, c.frame.right, 2);
        EXPECT_NEAR(r.bottom, c.frame.bottom, 2);
        // Only the border that is there counts; the picture's own dark or bright detail does not.
        if (c.border < 128)
            EXPECT_EQ(ip->m_crop.brightLimit, 93);  // default bright level 95 - tolerance 2
        else
            EXPECT_EQ(ip->m_crop.darkLimit, 12);  // default dark level 10 + tolerance 2
        // With the default 1 % deflation every side moves in by 4 pixels.
        ip->m_crop = IPAutoCropParams{};
        ASSERT_EQ(ip->Detect(*img, r), 0);
        EXPECT_NEAR(r.left, c.frame.left + 4, 2);
        EXPECT_NEAR(r.bottom, c.frame.bottom - 4, 2);
    }
}

// Dark bands inside the picture (a shadow across it, a dark post) are wider than the minimum
// border run; the bottom and right walks jump over them by the minimum image length.
TEST_F(AnalysisCrop, DarkBandsInsideThePictureDoNotEndTheFrame)
{
    const IPRect frame{60, 40, 339, 259};
    auto img = Framed(400, 300, 8, 6, frame);
    struct Band {
        int x0, x1, y0, y1;
    };
    for (const Band& b : {Band{frame.left, frame.right, 150, 160}, Band{200, 212, frame.top, frame.bottom}})
        for (int y = b.y0; y <= b.y1; ++y)
            std::memset(img->Row(y) + static_cast<size_t>(b.x0) * 3, 6, static_cast<size_t>(b.x1 - b.x0 + 1) * 3);
    ip->m_crop = IPAutoCropParams{};
    ip->m_crop.deflateLeft = ip->m_crop.deflateTop = ip->m_crop.deflateRight = ip->m_crop.deflateBottom = 0;
    IPRect r;
    ASSERT_EQ(ip->Detect(*img, r), 0);
    EXPECT_NEAR(r.left, frame.left, 2);
    EXPECT_NEAR(r.top, frame.top, 2);
    EXPECT_NEAR(r.right, frame.right, 2);
    EXPECT_NEAR(r.bottom, frame.bottom, 2);
}

// A perforated strip: rows through the sprocket holes (bright holes on dark film) average out to a
// content level, but with film-hole type 1 they are not taken for picture.
TEST_F(AnalysisCrop, PerforationRowsAreNotPicture)
{
    const int W = 300, H = 200;
    auto img = afix::Make(W, H, 8, [](int x, int y) {
        if (y >= 10 && y < 40)  // perforation band: holes of 250 every 20 pixels on film of 4
            return (x % 20) < 9 ? RGB{250, 250, 250} : RGB{4, 4, 4};
        if (x >= 20 && x < 280 && y >= 60 && y < 180) {
            const int v = 70 + (x * 3 + y * 5) % 100;
            return RGB{v, v, v};
        }
        return RGB{4, 4, 4};
    });
    IPRect r;
    ip->m_crop = IPAutoCropParams{};
    ip->m_crop.deflateLeft = ip->m_crop.deflateTop = ip->m_crop.deflateRight = ip->m_crop.deflateBottom = 0;
    ip->m_crop.minImage = 10;  // a run of more than 10 rows makes a top edge
    ASSERT_EQ(ip->Detect(*img, r), 0);
    EXPECT_LT(r.top, 40);  // without the hole rule the perforation reads as picture
    ip->m_crop.filmHoleType = 1;
    ASSERT_EQ(ip->Detect(*img, r), 0);
    EXPECT_NEAR(r.top, 60, 2);
    EXPECT_NEAR(r.bottom, 179, 2);
}

TEST_F(AnalysisCrop, DetectResultCodes)
{
    auto img = Framed(100, 80, 8, 5, IPRect{10, 10, 89, 69});
    IPRect r;
    ip->m_crop.mode = 3;
    EXPECT_EQ(ip->Detect(*img, r), 1);
    ip->m_crop = IPAutoCropParams{};
    CIP_RawImg ir;
    ir.Create("", 8, 1, 80, 100, 300);
    EXPECT_EQ(ip->Detect(ir, r), 2);
    ip->m_crop.minFrame = IPRect{0, 0, 100, 10};  // as wide as the image
    EXPECT_EQ(ip->Detect(*img, r), 3);
    // Nothing but border, and no minimum frame: nothing found (and no crash on a one-colour image).
    uint8_t byte = 0;
    CIP_RawImg empty;
    empty.Lend(&byte, 0, 0, 8, 3);
    EXPECT_NE(ip->Detect(empty, r), 0);
    EXPECT_EQ(ip->RunAutoExposure(empty), 0);  // nothing measured: exposure unchanged
    empty.Detach();
    auto blank = afix::Make(100, 80, 8, [](int, int) { return RGB{0, 0, 0}; });
    ip->m_crop = IPAutoCropParams{};
    EXPECT_EQ(ip->Detect(*blank, r), 0);  // no picture line and no minimum frame: a point, still found
    ip->m_crop.cropTop = 100;
    EXPECT_EQ(ip->Detect(*blank, r), 4);  // a search band with no pixel in it
    ip->m_crop = IPAutoCropParams{};
    ip->m_crop.minFrame = IPRect{0, 0, 40, 30};
    EXPECT_EQ(ip->Detect(*blank, r), 0);  // the minimum frame centred in the band
    EXPECT_NEAR((ip->m_crop.edge.left + ip->m_crop.edge.right) / 2, 50, 2);
}

TEST_F(AnalysisCrop, PathChoiceByModel)
{
    qtest::TempDir files;
    auto img = Framed(200, 100, 8, 5, IPRect{20, 10, 179, 89});
    const std::string path = files / "pre.raw";
    qtest::WriteFile(path, std::vector<uint8_t>(img->m_pData, img->m_pData + img->m_nDataSize));
    RawGeometry() = IPRawGeometryT{200, 100, 0, 0, 8};
    struct Case {
        int code;
        int filmType;
        IPRect expect;
    } cases[] = {
        {87, 0, {0, 0, 199, 99}},     // model 15: the whole image
        {93, 1, {10, 5, 190, 95}},    // model 20: 5 % inset
        {45, 0, {20, 10, 179, 89}},   // others: 5 % to 95 %, less the dark border: the picture itself
        {58, 0, {20, 10, 180, 90}},   // ":" positive: no detection, 10 % to 90 %
        {88, 1, {20, 10, 180, 90}},   // "X" negative: no detection
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ip->SetModelCode(c.code);
        ip->SetFilmType(c.filmType);
        ASSERT_TRUE(ip->AutoCrop(path.c_str()));
        ASSERT_EQ(ip->m_vCrops.size(), 1u);
        const IPCropRecord& rec = ip->m_vCrops[0];
        EXPECT_EQ(rec.rect.left, c.expect.left);
        EXPECT_EQ(rec.rect.top, c.expect.top);
        EXPECT_EQ(rec.rect.right, c.expect.right);
        EXPECT_EQ(rec.rect.bottom, c.expect.bottom);
        EXPECT_EQ(rec.exposure[1], 140);
        EXPECT_EQ(rec.prescanWidth, 200);
        if (c.code != 58 && c.code != 88) {  // the no-detection path leaves the process area alone
            EXPECT_EQ(ip->ProcessArea().right, c.expect.right);
        }
    }
    // A picture that fills the scan area keeps the whole 5 % to 95 % rectangle; a dark band inside
    // it does not move the edges, nor does a dark band wider than a quarter at an edge.
    for (const auto& [band, expect] : std::vector<std::pair<IPRect, IPRect>>{
             {{0, 0, -1, -1}, {10, 5, 190, 95}}, {{60, 0, 140, 99}, {10, 5, 190, 95}}, {{0, 0, 80, 99}, {10, 5, 190, 95}}}) {
        auto full = afix::Make(200, 100, 8, [&](int x, int y) {
            if (x >= band.left && x <= band.right && y >= band.top && y <= band.bottom)
                return RGB{5, 5, 5};
            const int v = 60 + (x * 7 + y * 13) % 120;
            return RGB{v, v + 10, v - 20};
        });
        qtest::WriteFile(path, std::vector<uint8_t>(full->m_pData, full->m_pData + full->m_nDataSize));
        ip->SetModelCode(45);
        ASSERT_TRUE(ip->AutoCrop(path.c_str()));
        const IPRect& r = ip->m_vCrops[0].rect;
        EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int>({expect.left, expect.top, expect.right, expect.bottom}));
    }
    // Minimum frame that does not fit (from the INI file): the 0 % to 40 % rectangle.
    std::filesystem::create_directories(dir / "data/KV16");
    qtest::WriteFile(dir / "data/KV16/AUTOCROP_V2.INI", "[AUTOCROP_POS]\nIDC_MIN_RIGHT=500\nIDC_MIN_BOTTOM=500\n");
    ip->SetModelCode(46);
    ip->SetFilmType(0);
    ASSERT_TRUE(ip->AutoCrop(path.c_str()));
    EXPECT_EQ(ip->m_vCrops[0].rect.right, 80);
    EXPECT_EQ(ip->m_vCrops[0].rect.bottom, 40);
    EXPECT_FALSE(ip->AutoCrop((files / "missing.raw").c_str()));
    IPResetState();
}

TEST_F(AnalysisCrop, IniFileNamesAndOverrides)
{
    ip->SetModelCode(77);  // KV26 uses the KV17 tuning
    EXPECT_NE(ip->AutoCropIniPath().find("KV17/AUTOCROP_V2.INI"), std::string::npos);
    ip->SetModelCode(45);
    ip->SetHolderFormat(1);
    EXPECT_NE(ip->AutoCropIniPath().find("KV10/AUTOCROP_V2-KV10 - 120.INI"), std::string::npos);
    ip->SetHolderFormat(0);
    EXPECT_NE(ip->AutoCropIniPath().find("KV10/AUTOCROP_V2-KV10 - 135.INI"), std::string::npos);

    // Model 4, holder 1, frame code 8: minimum frame 83 % x 66 %.
    ip->SetHolderFormat(1);
    ip->SetMediumFrame(8);
    ip->SetFilmType(0);
    ip->LoadAutoCropParams(1000, 500, false);
    EXPECT_EQ(ip->m_crop.minFrame.right, 830);
    EXPECT_EQ(ip->m_crop.minFrame.bottom, 330);
    // Other holders, negative: perforated strip.
    ip->SetHolderFormat(0);
    ip->SetFilmType(1);
    ip->LoadAutoCropParams(1000, 500, false);
    EXPECT_EQ(ip->m_crop.filmHoleType, 1);
    EXPECT_EQ(ip->m_crop.minFrame.right, 700);
    // No-deflate switch.
    ip->LoadAutoCropParams(1000, 500, true);
    EXPECT_EQ(ip->m_crop.cropTop, 10);
    EXPECT_EQ(ip->m_crop.deflateLeft, 0);
    // Models 5, 7, 14, 18: minimum frame 40 % x 40 %.
    ip->SetModelCode(47);
    ip->LoadAutoCropParams(1000, 500, false);
    EXPECT_EQ(ip->m_crop.minFrame.right, 400);
    EXPECT_EQ(ip->m_crop.minFrame.bottom, 200);
}

TEST_F(AnalysisCrop, SecondFrameOnMediumFormatStrip)
{
    // Two frames stacked on a dark strip; the second one is found by the detection.
    const int W = 300, H = 400;
    auto img = afix::Make(W, H, 8, [](int x, int y) {
        const bool first = x >= 30 && x <= 269 && y >= 15 && y <= 180;
        const bool second = x >= 30 && x <= 269 && y >= 240 && y <= 385;
        if (!first && !second)
            return RGB{4, 4, 4};
        const int v = 80 + (x * 3 + y * 7) % 90;
        return RGB{v, v, v};
    });
    ip->SetModelCode(46);  // model 9, KV16 tuning (absent: defaults)
    ip->SetFilmType(0);
    ip->SetHolderFormat(1);
    ip->SetMediumFrame(2);
    std::vector<IPRect> rects;
    ASSERT_EQ(ip->RunAutoCrop(*img, false, rects), 0);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].top, H * 5 / 100);
    // The second search starts below the first rectangle (the fixed 5 % to 95 % one), finds no
    // picture in the last rows and falls back to the 0 % to 40 % rectangle.
    EXPECT_EQ(rects[1].right, W * 40 / 100);
    EXPECT_EQ(rects[1].bottom, H * 40 / 100);
    EXPECT_EQ(ip->ProcessArea().bottom, rects[1].bottom);
    // The detection itself finds the lower frame when its band starts between the two pictures.
    ip->m_crop.cropTop = 52;
    IPRect r;
    ASSERT_EQ(ip->Detect(*img, r), 0);
    EXPECT_NEAR(r.top, 240 + 3, 3);
    EXPECT_NEAR(r.bottom, 385 - 3, 3);
    EXPECT_NEAR(r.left, 30 + 3, 3);
    EXPECT_NEAR(r.right, 269 - 3, 3);
    // Frame code 1 on holder 1: no second frame.
    ip->SetMediumFrame(1);
    ASSERT_EQ(ip->RunAutoCrop(*img, false, rects), 0);
    EXPECT_EQ(rects.size(), 1u);
}

TEST_F(AnalysisCrop, ClearBoundWhitensOutsideTheFrame)
{
    qtest::TempDir files;
    const IPRect frame{50, 20, 149, 79};
    auto img = Framed(200, 100, 8, 5, frame);
    const std::string path = files / "pre.raw";
    qtest::WriteFile(path, std::vector<uint8_t>(img->m_pData, img->m_pData + img->m_nDataSize));
    RawGeometry() = IPRawGeometryT{200, 100, 0, 0, 8};
    ip->SetModelCode(46);
    ip->SetFilmType(0);
    ip->SetHolderSetting(1);
    const auto before = qtest::ReadBytes(path);
    ASSERT_TRUE(ip->ClearBound(path.c_str()));  // positive film: nothing to do
    EXPECT_EQ(qtest::ReadBytes(path), before);
    ip->SetFilmType(1);
    ASSERT_TRUE(ip->ClearBound(path.c_str()));
    const auto after = qtest::ReadBytes(path);
    EXPECT_EQ(after[(50 * 200 + 5) * 3], 255);    // left of the frame
    EXPECT_EQ(after[(50 * 200 + 195) * 3], 255);  // right of it
    EXPECT_EQ(after[(50 * 200 + 100) * 3], before[(50 * 200 + 100) * 3]);  // inside unchanged
    IPResetState();
}

TEST_F(AnalysisCrop, InfraredPathNeedsTheSharedBuffer)
{
    qtest::TempDir files;
    const int W = 200, H = 100;
    std::vector<uint8_t> ir(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ir[y * W + x] = (x >= 40 && x < 160 && y >= 20 && y < 80) ? 120 : 3;
    const std::string path = files / "ir.raw";
    qtest::WriteFile(path, ir);
    RawGeometry() = IPRawGeometryT{W, H, 0, 0, 8};
    ip->SetModelCode(46);
    EXPECT_FALSE(ip->AutoCropInfrared(path.c_str()));  // no shared buffer
    std::unique_ptr<uint8_t[]> shared(new uint8_t[1 << 20]);
    SharedWorkBuffer = shared.get();
    g_nWorkBufferSize = 1 << 20;
    EXPECT_TRUE(ip->AutoCropInfrared(path.c_str()));
    EXPECT_EQ(ip->m_vCrops.size(), 1u);
    SharedWorkBuffer = nullptr;
    g_nWorkBufferSize = 0;
    IPResetState();
}

// The infrared plane of clean, non-dye-opaque film in a slide mount: one bright level over the whole
// window, the mount near black. No line lies between the border levels (the window is the bright
// level itself), so no edge is found; that must still give a crop on every model, not only on
// those whose tuning sets a minimum frame (47 and 60), with the shipped tuning files: the 5 % to
// 95 % rectangle less the mount: the window 14..225 x 11..153 itself, no line of picture lost.
TEST_F(AnalysisCrop, CleanInfraredPlaneGivesTheFrameOnEveryModel)
{
    qtest::TempDir files;
    const int W = 240, H = 165;
    std::vector<uint8_t> ir(static_cast<size_t>(W) * H * 2);
    std::minstd_rand rng(5);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool window = x >= 14 && x < 226 && y >= 11 && y < 154;
            const int v = (window ? 62900 : 2200) + static_cast<int>(rng() % 600);
            ir[(y * W + x) * 2] = static_cast<uint8_t>(v & 0xff);
            ir[(y * W + x) * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    const std::string path = files / "ir.raw";
    qtest::WriteFile(path, ir);
    std::unique_ptr<uint8_t[]> shared(new uint8_t[1 << 20]);
    SharedWorkBuffer = shared.get();
    g_nWorkBufferSize = 1 << 20;
    ip->SetDataDir(std::string(QUORIN_TEST_BIN_DIR) + "/data/");
    for (int model : {47, 60, 65, 70, 77, 90}) {
        SCOPED_TRACE(model);
        RawGeometry() = IPRawGeometryT{W, H, 0, 0, 16};
        ip->SetModelCode(model);
        ip->SetFilmType(0);
        ASSERT_TRUE(ip->AutoCropInfrared(path.c_str()));
        ASSERT_EQ(ip->m_vCrops.size(), 1u);
        const IPRect& r = ip->m_vCrops[0].rect;
        EXPECT_EQ(r.left, 14);
        EXPECT_EQ(r.top, 11);
        EXPECT_EQ(r.right, 225);
        EXPECT_EQ(r.bottom, 153);
    }
    SharedWorkBuffer = nullptr;
    g_nWorkBufferSize = 0;
    IPResetState();
}

// The mount trim on a finished preview, where the picture's dark bottom rows are as black as the
// mount: alone it cuts them off; with the frame an earlier detection kept it stops at that frame's
// edges; a kept rectangle reaching outside (a failed detection's stand-in) limits nothing.
TEST_F(AnalysisCrop, MountTrimStopsAtTheKeptFrame)
{
    const IPRect window{14, 12, 225, 152};
    auto img = afix::Make(240, 165, 8, [&](int x, int y) {
        if (x < window.left || x > window.right || y < window.top || y > window.bottom || y > 132)
            return RGB{2, 2, 2};
        const int v = 60 + (x * 7 + y * 13) % 120;
        return RGB{v, v, v};
    });
    const struct {
        const char* name;
        bool keep;
        IPRect kept, expected;
    } cases[] = {
        {"no kept frame", false, {}, {14, 12, 225, 132}},
        {"the window kept", true, window, window},
        {"a stand-in kept", true, {0, 0, 96, 66}, {14, 12, 225, 132}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ip->m_crop = IPAutoCropParams{};
        ip->m_crop.darkLimit = 12;
        ip->m_bTrimKeep = c.keep;
        ip->m_trimKeep = c.kept;
        IPRect r{12, 8, 228, 156};  // the 5 % to 95 % rectangle
        ip->TrimMount(*img, r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST_F(AnalysisCrop, ExposureFactorAndLimits)
{
    int32_t e[3] = {1000, 1000, 1000};
    ip->BindExposureValues(e);
    ip->SetFilmType(1);  // negative: no dark-picture boost
    // 8-bit picture whose brightest 0.05 % sits at 200: factor 240 / 200.
    auto img = afix::Make(100, 100, 8, [](int x, int y) { int v = 100 + (x + y) % 101; return RGB{v, v, v}; });
    ip->SetProcessArea(0, 0, 99, 99);
    ASSERT_EQ(ip->RunAutoExposure(*img), 0);
    EXPECT_EQ(e[0], 1200);
    // Clipped at the top: 1 - 0.32 S / (0.4 N), never below 0.68.
    e[0] = e[1] = e[2] = 1000;
    auto clipped = afix::Make(100, 100, 8, [](int x, int) { int v = x < 10 ? 255 : 120; return RGB{v, v, v}; });
    ASSERT_EQ(ip->RunAutoExposure(*clipped), 0);
    EXPECT_EQ(e[0], static_cast<int>(1000 * (1 - 0.32 * 3000 / 4000.0)));
    e[0] = e[1] = e[2] = 1000;
    auto burnt = afix::Make(100, 100, 8, [](int, int) { return RGB{255, 255, 255}; });
    ASSERT_EQ(ip->RunAutoExposure(*burnt), 0);
    EXPECT_EQ(e[0], 680);
    // All black: no division by zero, the limits keep values in range.
    auto black = afix::Make(10, 10, 8, [](int, int) { return RGB{0, 0, 0}; });
    ASSERT_EQ(ip->RunAutoExposure(*black), 0);
    EXPECT_LE(e[0], 5000);
    EXPECT_GE(e[2], 0);

    struct Case {
        int32_t in[3], out[3];
    } limits[] = {
        {{4000, 6000, 2000}, {4000, 6000, 2000}},  // green exactly 6000 is left alone
        {{5001, 100, 100}, {5000, 99, 99}},
        {{4000, 6001, 100}, {3999, 6000, 99}},
        {{100, 100, 7001}, {99, 99, 7000}},
        {{40, 100, 100}, {50, 125, 125}},
        {{100, 100, 100}, {100, 100, 100}},
    };
    for (auto& c : limits) {
        int32_t v[3] = {c.in[0], c.in[1], c.in[2]};
        CIP_ImageProcess::LimitExposure(v);
        EXPECT_EQ(v[0], c.out[0]);
        EXPECT_EQ(v[1], c.out[1]);
        EXPECT_EQ(v[2], c.out[2]);
    }
}

// Slide film gets the dark-picture boost (at most 1.5), negatives and model 20 do not.
TEST_F(AnalysisCrop, DarkPictureBoost)
{
    auto dark = afix::Make(100, 100, 8, [](int x, int y) { return (y == 0 && x < 10) ? RGB{240, 240, 240} : RGB{20, 20, 20}; });
    struct Case {
        int code, filmType, expect;
    } cases[] = {{45, 0, 1500}, {45, 1, 1000}, {93, 0, 1000}};
    for (const auto& c : cases) {
        int32_t e[3] = {1000, 1000, 1000};
        ip->BindExposureValues(e);
        ip->SetModelCode(c.code);
        e[0] = e[1] = e[2] = 1000;
        ip->SetFilmType(c.filmType);
        ip->SetProcessArea(0, 0, 99, 99);
        ASSERT_EQ(ip->RunAutoExposure(*dark), 0);
        if (c.code == 93)  // model 20 measures the 4 % inset, without the bright row: w = 20, factor 12
            EXPECT_EQ(e[0], 5000);  // 12000 pulled back by the red limit
        else
            EXPECT_EQ(e[0], c.expect) << c.code << " " << c.filmType;
    }
}

TEST_F(AnalysisCrop, MultipleExposureSets)
{
    int32_t e[3] = {200, 250, 287};
    ip->BindExposureValues(e);
    int32_t hi[3], lo[3];
    ip->SetFilmType(0);  // x4: blue 1148 stays
    ip->ComputeMultipleExposure(hi, lo);
    EXPECT_EQ(hi[2], 1148);
    EXPECT_EQ(lo[0], 160);
    e[2] = 1149;
    ip->SetFilmType(1);  // x1.5: blue 1723 > 1149 -> scaled by 1150 / 1723
    ip->ComputeMultipleExposure(hi, lo);
    EXPECT_EQ(hi[2], 1150);
    EXPECT_EQ(hi[0], static_cast<int>(300 * (1150.0 / 1723)));
    ip->SetFilmClass(7);
    ip->ComputeMultipleExposure(hi, lo);
    EXPECT_EQ(hi[0], 0);
    EXPECT_EQ(lo[2], 0);
}

TEST_F(AnalysisCrop, ModelTable)
{
    struct Case {
        int code, number;
        const char* folder;
        int r;  // 0: unchanged
    } cases[] = {{45, 4, "KV10", 0},   {58, 5, "KV11", 0},    {93, 20, "KV24", 140}, {77, 13, "KV26", 100},
                 {84, 13, "KV26", 100}, {87, 15, "KV25", 136}, {46, 9, "KV16", 137}};
    for (const auto& c : cases) {
        int32_t e[3] = {133, 140, 135};
        ip->BindExposureValues(e);
        ip->SetModelCode(c.code);
        EXPECT_EQ(ip->ModelNumber(), c.number);
        EXPECT_EQ(ip->ModelFolder(), c.folder);
        EXPECT_EQ(e[0], c.r ? c.r : 133);
        EXPECT_EQ(ip->FilmTermPattern(), dir.path() + "/data/" + c.folder + "/*.ft");
    }
}
