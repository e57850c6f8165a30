// The frame record: construction from the settings, loading the preview, the fit-to-viewer rule of the
// display source, selection rescaling and pictures, edits and revert, renewal and the hand-off.
#include <gtest/gtest.h>

#include "app/globals.h"
#include "image/edits.h"
#include "image/image_state.h"
#include "image/orvik_image.h"
#include "image_fixtures.h"
#include "imageproc/image_process.h"
#include "settings/settings.h"
#include "test_util.h"

namespace {

// Each test starts from default settings, image state and analysis, with the work folder, where
// preview and table files are read and written, in the test's own folder.
class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings();
        ResetImageState();
        IPResetAnalysis();
        g_strWorkDir = wxString::FromUTF8(dir.path().c_str()) + "/";
    }
    void TearDown() override
    {
        ResetImageState();
        ResetSettings();
        ResetProgramState();
    }
    // A frame whose base picture is a seeded w x h picture ("preview_sdkRGB.tem").
    std::unique_ptr<OrvikImage> Frame(int w, int h, uint32_t seed = 1)
    {
        // The seeded bytes are kept in base and written to the file LoadPreview reads for the base
        // picture.
        base = imgtest::RandomBytes(w, h, seed);
        qtest::WriteFile(dir / "preview_sdkRGB.tem", base);
        auto f = std::make_unique<OrvikImage>(w, h, 300);
        // As the LoadPreview test shows, "xxxx.raw" as the corrected source gives a white
        // corrected picture without writing preview_info.txt.
        f->LoadPreview(w, h, "xxxx.raw", 8, false);
        return f;
    }
    static std::vector<int> Rect(const OrvikSelection& s)
    {
        // Order: left, top, right, bottom, reference width, reference height, resolution.
        return {s.m_nLeft, s.m_nTop, s.m_nRight, s.m_nBottom, s.m_nRefWidth, s.m_nRefHeight, s.m_nResolution};
    }
    qtest::TempDir dir;
    std::vector<uint8_t> base;
};

// A picture larger than the viewer is scaled to fit it, not halved: a turned picture a few pixels
// too tall keeps nearly the viewer's height instead of dropping to half.
TEST_F(FrameTest, DisplaySourceFitsTheViewer)
{
    // At zoom 1 with a viewer, a larger picture is scaled by the smaller ratio and cut down: 2001
    // x 1001 into 1000 x 500 uses 500/1001, giving 999 x 500. If the shorter side then drops below
    // 100, it is set to 100 instead (150 x 120 gives 125 x 100). A shorter side already below 100
    // keeps the picture whole. Zoom 2 or 3, or a zero viewer, keeps the full size.
    const struct {
        int w, h, zoom, vw, vh, outW, outH;
    } cases[] = {
        {4000, 3000, 1, 1000, 800, 1000, 750},
        {150, 120, 1, 100, 100, 125, 100},   // not below 100 on the shorter side
        {800, 600, 1, 300, 300, 300, 225},
        {2001, 1001, 1, 1000, 500, 999, 500},
        {420, 300, 1, 300, 300, 300, 214},
        {420, 190, 1, 300, 300, 300, 135},
        {330, 480, 1, 720, 470, 323, 470},   // a prescan turned a quarter: nearly full height
        {300, 90, 1, 200, 200, 300, 90},     // shorter side already below 100: kept
        {500, 300, 1, 1000, 800, 500, 300},  // fits
        {4000, 3000, 2, 1000, 800, 4000, 3000},
        {4000, 3000, 3, 1000, 800, 4000, 3000},
        {4000, 3000, 1, 0, 0, 4000, 3000},   // no viewer yet
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        // The result comes back through w and h.
        OrvikImage::DisplaySourceSize(c.w, c.h, c.zoom, c.vw, c.vh, w, h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " zoom " << c.zoom;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " zoom " << c.zoom;
    }
}

TEST_F(FrameTest, RefreshBuildsDisplayPicturesAndRescalesSelections)
{
    // 240 x 200 in a 120 x 120 viewer fits at half, giving 120 x 100. The default selection's
    // resolution halves from 300 to 150.
    g_nViewerWidth = 120;
    g_nViewerHeight = 120;
    auto frame = Frame(240, 200);
    ASSERT_EQ(frame->m_lstSelections.size(), 1u);
    // LoadPreview refreshed: display source 120 x 100 (fitted), the default selection follows.
    EXPECT_EQ(frame->m_imgDisplaySource.GetWidth(), 120);
    EXPECT_EQ(frame->m_imgDisplay.GetHeight(), 100);
    EXPECT_EQ(Rect(*frame->m_lstSelections[0]), (std::vector<int>{0, 0, 120, 100, 120, 100, 150}));
    EXPECT_EQ(frame->m_bRefreshed, 1);

    // A selection referring to another size is scaled by the width ratio only.
    auto sel = std::make_unique<OrvikSelection>(240, 50, 300);
    sel->m_nLeft = 24;
    sel->m_nTop = 20;
    sel->m_nRight = 120;
    sel->m_nBottom = 41;
    frame->m_lstSelections.push_back(std::move(sel));
    frame->Refresh(1);
    EXPECT_EQ(Rect(*frame->m_lstSelections[1]), (std::vector<int>{12, 10, 60, 20, 120, 100, 150}));

    // Above zoom 1 the display source is the full base, the display picture is zoom times larger,
    // and the selections follow that size.
    for (int zoom : {2, 3}) {
        frame->Refresh(zoom);
        EXPECT_EQ(frame->m_imgDisplaySource.GetWidth(), 240) << zoom;
        EXPECT_EQ(frame->m_imgDisplay.GetWidth(), 240 * zoom) << zoom;
        EXPECT_EQ(frame->m_imgDisplay.GetHeight(), 200 * zoom) << zoom;
        for (auto& s : frame->m_lstSelections) {
            EXPECT_EQ(s->m_nRefWidth, 240 * zoom);
            EXPECT_EQ(s->m_nRefHeight, 200 * zoom);
        }
    }
    // Back at zoom 1, the rectangle is exactly as it was before the zoom round trip.
    frame->Refresh(1);
    EXPECT_EQ(Rect(*frame->m_lstSelections[1]), (std::vector<int>{12, 10, 60, 20, 120, 100, 150}));

    // Selection pictures are cut from the display picture; the bitmaps and thumbnail follow.
    const OrvikSelection& s1 = *frame->m_lstSelections[1];
    // 48 x 10 is the selection's width, 60 - 12, and its height, 20 - 10.
    const OrvikPicture cut = frame->m_imgDisplay.GetSubImage(12, 10, 48, 10);
    EXPECT_EQ(imgtest::BytesOf(s1.m_imgPicture), imgtest::BytesOf(cut));
    ASSERT_NE(s1.m_pBitmap, nullptr);
    EXPECT_EQ(s1.m_pBitmap->GetWidth(), 48);
    ASSERT_NE(frame->m_pThumbnail, nullptr);
    EXPECT_EQ(frame->m_pThumbnail->GetWidth(), 70);
    EXPECT_EQ(frame->m_pThumbnail->GetHeight(), 61);
    ASSERT_NE(frame->m_pDisplayBitmap, nullptr);
    EXPECT_EQ(frame->m_pDisplayBitmap->GetWidth(), 120);

    // Every refresh rewrites the display input and the frame's gamma tables.
    EXPECT_EQ(qtest::ReadBytes(dir / "preview_sdkRGB.raw").size(), 120u * 100 * 3);
    EXPECT_EQ(qtest::ReadBytes(dir / "gammacurve_0_0.tab").size(), 393216u);
}

TEST_F(FrameTest, SelectionPictureCarriesItsColourEdits)
{
    auto frame = Frame(64, 48, 2);
    frame->m_lstSelections[0]->m_nLeft = 8;
    frame->m_lstSelections[0]->m_nRight = 40;
    frame->m_lstSelections[0]->m_nTop = 4;
    frame->m_lstSelections[0]->m_nBottom = 4;  // an empty height gets 1 added
    frame->Refresh(1);
    frame->AddEdit(std::make_unique<OrvikImageModify_CyanRed>(50));
    const OrvikSelection& s = *frame->m_lstSelections[0];
    // The expected picture is the 32 x 1 cut, 40 - 8 wide, with the same edit applied; both the
    // working and the shown pictures carry it.
    OrvikPicture expected = frame->m_imgDisplay.GetSubImage(8, 4, 32, 1);
    OrvikImageModify_CyanRed(50).ApplyToPicture(expected);
    EXPECT_EQ(imgtest::BytesOf(s.m_imgPicture), imgtest::BytesOf(expected));
    EXPECT_EQ(imgtest::BytesOf(s.m_imgShown), imgtest::BytesOf(expected));

    // The dialogs work on a copy.
    OrvikPicture copy = frame->CurrentSelectionPicture();
    copy.SetRGB(0, 0, 1, 2, 3);
    // The copy is separate, unlike a plain OrvikSelection copy, whose pictures share data as the
    // last test shows.
    EXPECT_NE(imgtest::RGBOf(s.m_imgPicture), imgtest::RGBOf(copy));

    // A selection reaching past the display picture is cut inside it.
    frame->m_lstSelections[0]->m_nRight = 500;
    frame->m_lstSelections[0]->m_nBottom = -9;
    frame->UpdateSelectionPictures(0);
    // Right is held to the display's 64, giving 56 wide; a bottom above the top gives height 1.
    EXPECT_EQ(frame->m_lstSelections[0]->m_imgPicture.GetWidth(), 64 - 8);
    EXPECT_EQ(frame->m_lstSelections[0]->m_imgPicture.GetHeight(), 1);
}

TEST_F(FrameTest, LoadPreviewReadsEightAndSixteenBitsAndMarksMissingFiles)
{
    const std::vector<uint8_t> rgb8 = {10, 20, 30, 100, 200, 50, 255, 0, 128};
    qtest::WriteFile(dir / "preview_final.raw", rgb8);
    OrvikImage frame(3, 1, 300);
    // 8-bit bytes are taken as they are. There is no preview_sdkRGB.tem, so the base is black.
    frame.LoadPreview(3, 1, "preview_final.raw", 8, false);
    EXPECT_EQ(imgtest::BytesOf(frame.m_imgCorrected), rgb8);
    EXPECT_EQ(imgtest::BytesOf(frame.m_imgBase), std::vector<uint8_t>(9, 0));  // no preview_sdkRGB.tem: black
    // 0.2989 x 10 + 0.587 x 20 + 0.114 x 30 = 18.15, cut to 18; 29.89 + 117.4 + 5.7 = 152.99, cut
    // to 152.
    frame.LoadPreview(3, 1, "preview_final.raw", 8, true);
    // Grey 0.587 G + 0.2989 R + 0.114 B, truncated.
    EXPECT_EQ(imgtest::BytesOf(frame.m_imgCorrected), (std::vector<uint8_t>{18, 18, 18, 152, 152, 152, 90, 90, 90}));

    qtest::WriteFile(dir / "wide.raw", qtest::Pack16({65535, 2571, 32767, 256, 0, 65534}));
    // 16-bit samples are divided by 257 and cut down: 2571 gives 10, 32767 gives 127, 256 gives 0
    // and 65534 gives 254.
    frame.LoadPreview(2, 1, (dir / "wide.raw").c_str(), 16, false);
    EXPECT_EQ(imgtest::BytesOf(frame.m_imgCorrected), (std::vector<uint8_t>{255, 10, 127, 0, 0, 254}));

    // The name "xxxx.raw" gives a white picture and no log. A file that isn't there also gives
    // white, but its name is written to preview_info.txt.
    frame.LoadPreview(2, 2, "xxxx.raw", 8, false);
    EXPECT_EQ(imgtest::BytesOf(frame.m_imgCorrected), std::vector<uint8_t>(12, 255));
    EXPECT_FALSE(qtest::FileExists(dir / "preview_info.txt"));
    frame.LoadPreview(2, 2, "gone.raw", 8, false);
    EXPECT_EQ(imgtest::BytesOf(frame.m_imgCorrected), std::vector<uint8_t>(12, 255));
    EXPECT_EQ(qtest::ReadFile(dir / "preview_info.txt"), "open file failed : gone.raw\r\n\n");
}

TEST_F(FrameTest, ConstructTakesScanSettingsAndTheFixedCrop)
{
    // Film type 1 picks index 1 of the per-film arrays set below.
    g_nFilmType = 1;
    g_nDPI = 1800;
    g_nOutputDPI = 600;
    g_nColorDepth = 16;
    g_nSpeedMode = 2;
    g_nDefaultDPI[1] = 2400;
    {
        // Without the default DPI switch, the scan and output resolutions come from g_nDPI and
        // g_nOutputDPI and the preview resolution from the argument. One selection covers the
        // whole 100 x 50 frame.
        OrvikImage frame(100, 50, 320);
        EXPECT_EQ(frame.m_nScanDPI, 1800);
        EXPECT_EQ(frame.m_nOutputDPI, 600);
        EXPECT_EQ(frame.m_nPreviewDPI, 320);
        EXPECT_EQ(frame.m_nColorDepth, 16);
        EXPECT_EQ(frame.m_nSpeedMode, 2);
        EXPECT_EQ(frame.m_nFrameNumber, -1);
        EXPECT_EQ(frame.m_bSelected, 1);
        EXPECT_EQ(frame.m_bRefreshed, 0);
        ASSERT_EQ(frame.m_lstSelections.size(), 1u);
        EXPECT_EQ(Rect(*frame.m_lstSelections[0]), (std::vector<int>{0, 0, 100, 50, 100, 50, 320}));
    }
    // With the switch on, both resolutions take g_nDefaultDPI[1], and the fixed crop fractions set
    // the first selection.
    g_bEnableDefaultDPI[1] = 1;
    g_bAutoCrop[1] = 1;
    // A negative width or height reaches left or up from x or y. 0.8 - 0.5 = 0.3 gives 30..80 of
    // 100. 0.75 - 0.5 = 0.25 gives 12.5..37.5 of 50, cut to 12..37. The second case clamps -0.2 to
    // 0 and 1.4 to 1.
    const struct {
        float x, y, w, h;
        std::vector<int> rect;
    } crops[] = {
        {0.8f, 0.1f, -0.5f, 0.5f, {30, 5, 80, 30}},
        {0.9f, -0.2f, 0.5f, 0.4f, {90, 0, 100, 10}},  // limited to 0..1
        {0.25f, 0.75f, 0.5f, -0.5f, {25, 12, 75, 37}},
    };
    for (const auto& c : crops) {
        g_fAutoCropX[1] = c.x;
        g_fAutoCropY[1] = c.y;
        g_fAutoCropWidth[1] = c.w;
        g_fAutoCropHeight[1] = c.h;
        OrvikImage frame(100, 50, 320);
        EXPECT_EQ(frame.m_nScanDPI, 2400);
        EXPECT_EQ(frame.m_nOutputDPI, 2400);
        const OrvikSelection& s = *frame.m_lstSelections[0];
        EXPECT_EQ((std::vector<int>{s.m_nLeft, s.m_nTop, s.m_nRight, s.m_nBottom}), c.rect) << c.x << "," << c.w;
    }
}

TEST_F(FrameTest, RevertAfterQuarterTurnAndFlipRestoresEverything)
{
    // A 60 x 40 base; the added selection joins with a CropAdd, the way the viewer does it.
    auto frame = Frame(60, 40, 3);
    // A second selection, added the way the viewer does.
    auto sel = std::make_unique<OrvikSelection>(60, 40, 300);
    sel->m_nLeft = 7;
    sel->m_nTop = 3;
    sel->m_nRight = 31;
    sel->m_nBottom = 22;
    frame->m_lstSelections.push_back(std::move(sel));
    frame->m_nCurrentSelection = 1;
    frame->AddEdit(std::make_unique<OrvikImageModify_CropAdd>());
    const std::vector<uint8_t> before = imgtest::BytesOf(frame->m_imgBase);
    std::vector<std::vector<int>> rects;
    for (auto& s : frame->m_lstSelections)
        rects.push_back(Rect(*s));

    // A left turn maps left, top, right, bottom to top, width - right, bottom, width - left. So
    // (7, 3, 31, 22) becomes (3, 29, 22, 53) with reference 40 x 60.
    frame->AddEdit(std::make_unique<OrvikImageModify_RotateL>());
    EXPECT_EQ(frame->m_imgBase.GetWidth(), 40);
    EXPECT_EQ(frame->m_imgDisplay.GetWidth(), 40);
    EXPECT_EQ(Rect(*frame->m_lstSelections[1]), (std::vector<int>{3, 29, 22, 53, 40, 60, 300}));
    frame->AddEdit(std::make_unique<OrvikImageModify_MirrorY>());
    frame->m_nCurrentSelection = 0;
    frame->AddEdit(std::make_unique<OrvikImageModify_MoreBlue>(3));
    // The colour edit goes into both the current selection's list and the frame's, which now holds
    // four edits.
    EXPECT_EQ(frame->m_lstSelections[0]->m_lstEdits.size(), 1u);
    EXPECT_EQ(frame->m_lstEdits.size(), 4u);

    // Revert takes back all four edits, the turn and the flip included, and rebuilds from the
    // restored base.
    frame->Revert();
    EXPECT_TRUE(frame->m_lstEdits.empty());
    EXPECT_EQ(imgtest::BytesOf(frame->m_imgBase), before);
    // The CropAdd was reverted too: the added selection is gone, the first is as it was.
    ASSERT_EQ(frame->m_lstSelections.size(), 1u);
    EXPECT_EQ(Rect(*frame->m_lstSelections[0]), rects[0]);
    EXPECT_TRUE(frame->m_lstSelections[0]->m_lstEdits.empty());
    // The selection's picture was rebuilt without the edit.
    EXPECT_EQ(imgtest::BytesOf(frame->m_lstSelections[0]->m_imgPicture), imgtest::BytesOf(frame->m_imgDisplay));
}

// Undo takes back one user step at a time (a new crop with its rectangle, a move, a quarter turn,
// the two colour edits of one OK, a deletion) and Redo brings each back exactly as it was; a new
// edit after an undo drops what was undone; Revert leaves nothing to undo or redo.
TEST_F(FrameTest, UndoAndRedoStepByStep)
{
    auto frame = Frame(60, 40, 3);
    // A snapshot of what Undo and Redo must restore: each selection's rectangle and colour-edit
    // count, the base bytes and the frame's edit count.
    struct State {
        std::vector<std::vector<int>> rects;
        std::vector<size_t> colourEdits;
        std::vector<uint8_t> base;
        size_t edits;
        bool operator==(const State& o) const
        {
            return rects == o.rects && colourEdits == o.colourEdits && base == o.base && edits == o.edits;
        }
    };
    auto state = [&] {
        State s{{}, {}, imgtest::BytesOf(frame->m_imgBase), frame->m_lstEdits.size()};
        for (auto& sel : frame->m_lstSelections) {
            s.rects.push_back(Rect(*sel));
            s.colourEdits.push_back(sel->m_lstEdits.size());
        }
        return s;
    };
    auto setRect = [&](int index, std::vector<int> r) {
        OrvikSelection& s = *frame->m_lstSelections[static_cast<size_t>(index)];
        s.m_nLeft = r[0], s.m_nTop = r[1], s.m_nRight = r[2], s.m_nBottom = r[3];
    };
    EXPECT_FALSE(frame->Undo());
    std::vector<State> states{state()};
    // A new crop, the way the viewer adds it: the selection, its CropAdd and its rectangle.
    frame->m_lstSelections.push_back(std::make_unique<OrvikSelection>(60, 40, 300));
    frame->m_nCurrentSelection = 1;
    frame->AddEdit(std::make_unique<OrvikImageModify_CropAdd>());
    // The true argument joins this edit to the step before it, so the CropAdd and its rectangle
    // undo as one step.
    frame->AddEdit(std::make_unique<OrvikImageModify_CropRect>(), true);
    setRect(1, {7, 3, 31, 22});
    states.push_back(state());
    frame->AddEdit(std::make_unique<OrvikImageModify_CropRect>());  // moved
    setRect(1, {10, 5, 40, 30});
    states.push_back(state());
    frame->AddEdit(std::make_unique<OrvikImageModify_RotateL>());
    states.push_back(state());
    frame->m_nCurrentSelection = 0;
    frame->AddEdit(std::make_unique<OrvikImageModify_MoreBlue>(3));
    // Also joined: the two colour edits count as one step.
    frame->AddEdit(std::make_unique<OrvikImageModify_MoreRed>(2), true);
    states.push_back(state());
    frame->m_nCurrentSelection = 1;
    frame->AddEdit(std::make_unique<OrvikImageModify_CropDel>());
    states.push_back(state());
    ASSERT_EQ(states.back().rects.size(), 1u);

    // states holds six snapshots; each Undo must land on the one before, down to the first.
    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(frame->Undo());
        EXPECT_TRUE(state() == states[i - 1]) << "undo to step " << i - 1;
    }
    EXPECT_FALSE(frame->Undo());
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(frame->Redo());
        EXPECT_TRUE(state() == states[i]) << "redo to step " << i;
    }
    EXPECT_FALSE(frame->Redo());

    // The colour edits undone and done again show on their crop's picture.
    ASSERT_TRUE(frame->Undo());
    ASSERT_TRUE(frame->Undo());
    const std::vector<uint8_t> plain = imgtest::BytesOf(frame->m_lstSelections[0]->m_imgPicture);
    ASSERT_TRUE(frame->Redo());
    EXPECT_NE(imgtest::BytesOf(frame->m_lstSelections[0]->m_imgPicture), plain);
    EXPECT_TRUE(frame->CanRedo());
    // A new edit after an undo discards the redo step.
    frame->AddEdit(std::make_unique<OrvikImageModify_MirrorY>());
    EXPECT_FALSE(frame->CanRedo());
    frame->Revert();
    EXPECT_FALSE(frame->CanUndo());
    EXPECT_FALSE(frame->Undo());
    EXPECT_FALSE(frame->Redo());
    // Revert returns the frame to the first snapshot.
    EXPECT_TRUE(state() == states[0]);
}

TEST_F(FrameTest, RevertWithEmptyHistory)
{
    auto frame = Frame(30, 20, 4);
    frame->m_imgDisplay = OrvikPicture();  // a marker: nothing may rebuild it
    // With no edits at zoom 1, Revert rebuilds nothing.
    frame->Revert();
    EXPECT_FALSE(frame->m_imgDisplay.IsOk());

    // At zoom 2, Revert sets zoom 1 and rebuilds the display, 30 wide.
    g_nZoomLevel = 2;
    frame->Revert();
    EXPECT_EQ(g_nZoomLevel, 1);
    EXPECT_EQ(frame->m_imgDisplay.GetWidth(), 30);
}

TEST_F(FrameTest, ResetSelectionsDropsEditsWithoutDetaching)
{
    auto frame = Frame(50, 30, 5);
    frame->AddEdit(std::make_unique<OrvikImageModify_RotateR>());
    frame->AddEdit(std::make_unique<OrvikImageModify_CyanRed>(20));
    frame->m_bSelected = 0;
    frame->m_nCurrentSelection = 0;
    // The edit lists empty, but the turn stays in the base, now 30 wide from 50 x 30. The one
    // selection again covers 50 x 30, the unturned size, at 300, and the frame is selected on
    // selection 0.
    frame->ResetSelections();
    EXPECT_TRUE(frame->m_lstEdits.empty());
    EXPECT_EQ(frame->m_imgBase.GetWidth(), 30);  // still turned: nothing was detached
    ASSERT_EQ(frame->m_lstSelections.size(), 1u);
    EXPECT_EQ(Rect(*frame->m_lstSelections[0]), (std::vector<int>{0, 0, 50, 30, 50, 30, 300}));
    EXPECT_EQ(frame->m_bSelected, 1);
    EXPECT_EQ(frame->m_nCurrentSelection, 0);
}

TEST_F(FrameTest, ExposureTablesFollowThePercentage)
{
    auto frame = Frame(20, 10, 6);
    // The tables start as identity.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(frame->m_abExposureR[i], i);
    // ApplyExposure(130) must give the same tables as CIP_ImageProcess::BrightnessTable with 130
    // on all three channels; green at 100 goes up.
    frame->ApplyExposure(130);
    uint8_t r[256], g[256], b[256];
    const int triple[3] = {130, 130, 130};
    CIP_ImageProcess reference;
    reference.BrightnessTable(triple, r, g, b);
    EXPECT_EQ(std::vector<uint8_t>(frame->m_abExposureR, frame->m_abExposureR + 256), std::vector<uint8_t>(r, r + 256));
    EXPECT_GT(frame->m_abExposureG[100], 100);
    EXPECT_EQ(std::vector<uint8_t>(frame->m_abExposureB, frame->m_abExposureB + 256), std::vector<uint8_t>(b, b + 256));
}

TEST_F(FrameTest, FrameListCreationRenewalAndHandOff)
{
    // The preview resolution of new frames is read here from g_nPrescanDPI[0].
    g_nPrescanDPI[0] = 400;
    // Each new frame number appends a record and makes it current. Its corrected picture starts
    // white: 40 x 30 x 3 bytes of 255.
    OrvikImage* a = AddOrRenewFrame(2, 40, 30, 16);
    OrvikImage* b = AddOrRenewFrame(5, 40, 30, 16);
    ASSERT_EQ(g_lstFrames.size(), 2u);
    EXPECT_EQ(g_nCurrentFrame, 1);
    EXPECT_EQ(CurrentFrame(), b);
    EXPECT_EQ(a->m_nFrameNumber, 2);
    EXPECT_EQ(a->m_nPreviewDPI, 400);
    EXPECT_EQ(imgtest::BytesOf(a->m_imgCorrected), std::vector<uint8_t>(40 * 30 * 3, 255));

    // The hand-off: flags, levels, the crop list; the first crop goes into the current selection.
    OrvikPrescanResult r;
    r.width = 40;
    r.height = 30;
    r.autoBalance = 1;
    r.gemLevel = 3;
    r.crops.resize(2);
    r.crops[0].left = 1, r.crops[0].top = 2, r.crops[0].right = 20, r.crops[0].bottom = 14;
    r.crops[1].left = 21, r.crops[1].top = 15, r.crops[1].right = 39, r.crops[1].bottom = 29;
    // Flags and levels are copied and both crops kept. Each crop becomes a selection referring to
    // 40 x 30 at the frame's 400: the first replaces the current selection and the second is
    // added.
    a->TakePrescanResult(r);
    EXPECT_EQ(a->m_bAutoBalance, 1);
    EXPECT_EQ(a->m_nGEMLevel, 3);
    EXPECT_EQ(a->m_lstCrops.size(), 2u);
    ASSERT_EQ(a->m_lstSelections.size(), 2u);
    EXPECT_EQ(Rect(*a->m_lstSelections[0]), (std::vector<int>{1, 2, 20, 14, 40, 30, 400}));
    EXPECT_EQ(Rect(*a->m_lstSelections[1]), (std::vector<int>{21, 15, 39, 29, 40, 30, 400}));

    // Renewal keeps the record, drops its selections and edits.
    a->AddEdit(std::make_unique<OrvikImageModify_MirrorX>());
    // The same number returns the same record, with its edits dropped and one selection left, and
    // the list stays at two.
    EXPECT_EQ(AddOrRenewFrame(2, 40, 30, 16), a);
    EXPECT_EQ(g_lstFrames.size(), 2u);
    EXPECT_TRUE(a->m_lstEdits.empty());
    EXPECT_EQ(a->m_lstSelections.size(), 1u);
    // FindFrame looks up by frame number and gives null for a number never added.
    EXPECT_EQ(FindFrame(5), b);
    EXPECT_EQ(FindFrame(7), nullptr);

    // With AutoCrop on, the crops make no selections.
    g_bAutoCrop[0] = 1;
    b->TakePrescanResult(r);
    EXPECT_EQ(b->m_lstSelections.size(), 1u);
    EXPECT_EQ(b->m_lstCrops.size(), 2u);

    // ClearFrames empties the list and leaves no current frame.
    ClearFrames();
    EXPECT_EQ(g_nCurrentFrame, -1);
    EXPECT_EQ(CurrentFrame(), nullptr);
}

TEST_F(FrameTest, CropRecordFromFrameDetection)
{
    // The rectangle and prescan size copy across. exposure[1] comes from the input, while indexes
    // 0 and 2, not set here, come out as 133 and 135. hundred[0..2] become highSet and
    // hundred[3..5] lowSet.
    IPCropRecord ip;
    ip.rect = IPRect{3, 4, 50, 60};
    ip.exposure[1] = 150;
    for (int i = 0; i < 6; ++i)
        ip.hundred[i] = 101 + i;
    ip.prescanWidth = 640;
    ip.prescanHeight = 480;
    const OrvikCropRecord r = CropRecordFrom(ip);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom, r.prescanWidth, r.prescanHeight}),
              (std::vector<int>{3, 4, 50, 60, 640, 480}));
    EXPECT_EQ((std::vector<int>{r.exposure[0], r.exposure[1], r.exposure[2]}), (std::vector<int>{133, 150, 135}));
    EXPECT_EQ((std::vector<int>{r.highSet[0], r.highSet[2], r.lowSet[0], r.lowSet[2]}), (std::vector<int>{101, 103, 104, 106}));
}

TEST_F(FrameTest, SelectionCopySharesPictures)
{
    // Copying a selection shares its picture data, so a write through b shows in a.
    OrvikSelection a(10, 10, 300);
    a.m_imgPicture = imgtest::Pixel(1, 2, 3);
    OrvikSelection b = a;
    b.m_imgPicture.GetData()[0] = 99;
    EXPECT_EQ(a.m_imgPicture.GetRed(0, 0), 99);
    // A default frame has no selections: TakeSelection(0) gives null, and the current selection
    // picture is not valid.
    OrvikImage frame;
    EXPECT_EQ(frame.TakeSelection(0), nullptr);
    EXPECT_FALSE(frame.CurrentSelectionPicture().IsOk());
}

}  // namespace
