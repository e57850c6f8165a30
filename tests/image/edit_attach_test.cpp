// Attaching and detaching edits on a frame: geometric round trips, selection mapping, the
// orientation grid, colour edits on the current selection, selection edits and clones.
#include <gtest/gtest.h>

#include <random>

#include "image/edits.h"
#include "image/orvik_image.h"
#include "image_fixtures.h"

namespace {

// Builds a selection whose reference size is w x h at resolution res and sets its four edges
// directly. Nothing limits the edges, so a case can put an edge past the reference, such as right
// = 120 on width 100.
std::unique_ptr<OrvikSelection> Sel(int l, int t, int r, int b, int w, int h, int res = 300)
{
    auto s = std::make_unique<OrvikSelection>(w, h, res);
    s->m_nLeft = l;
    s->m_nTop = t;
    s->m_nRight = r;
    s->m_nBottom = b;
    return s;
}

// The picture and the selection edges both come from seed. Selection 0 always covers the whole
// picture, and the others are random. With w = 5, left = gen() % 5 falls in 0..4 and right = left
// + gen() % (6 - left), so left 4 gives a right of 4 or 5, never less than left and never more
// than w. Each extra selection gets resolution 150 + i. w and h must be above zero, or the modulo
// divides by zero.
std::unique_ptr<OrvikImage> Frame(int w, int h, uint32_t seed, int selections)
{
    auto f = std::make_unique<OrvikImage>();
    f->m_imgBase = imgtest::PictureFrom(imgtest::RandomBytes(w, h, seed), w, h);
    std::mt19937 gen(seed);
    f->m_lstSelections.push_back(Sel(0, 0, w, h, w, h));
    for (int i = 1; i < selections; ++i) {
        const int l = static_cast<int>(gen() % w), t = static_cast<int>(gen() % h);
        f->m_lstSelections.push_back(Sel(l, t, l + static_cast<int>(gen() % (w - l + 1)),
                                         t + static_cast<int>(gen() % (h - t + 1)), w, h, 150 + i));
    }
    return f;
}

// Any letter other than X, Y or L gives RotateR, so 'R' and unknown letters behave the same.
std::unique_ptr<OrvikImageModify> Geometric(char which)
{
    switch (which) {
    case 'X': return std::make_unique<OrvikImageModify_MirrorX>();
    case 'Y': return std::make_unique<OrvikImageModify_MirrorY>();
    case 'L': return std::make_unique<OrvikImageModify_RotateL>();
    default: return std::make_unique<OrvikImageModify_RotateR>();
    }
}

// Attach runs on the frame before the edit joins m_lstEdits, and the frame's list then owns the
// edit.
void AddEdit(OrvikImage& frame, std::unique_ptr<OrvikImageModify> edit)
{
    edit->Attach(frame);
    frame.m_lstEdits.push_back(std::move(edit));
}

// Detaches from last to first, the reverse of the order AddEdit attached them, so each Detach
// meets the state its own Attach left.
void RevertAll(OrvikImage& frame)
{
    while (!frame.m_lstEdits.empty()) {
        frame.m_lstEdits.back()->Detach(frame);
        frame.m_lstEdits.pop_back();
    }
}

TEST(EditAttach, GeometricEditsTransformTheBasePicture)
{
    constexpr int W = 5, H = 3;
    const struct {
        char edit;
        int newW, newH;
        // Where the old pixel (x, y) lands.
        int (*nx)(int x, int y);
        int (*ny)(int x, int y);
    } cases[] = {
        {'X', W, H, [](int x, int) { return x; }, [](int, int y) { return H - 1 - y; }},
        {'Y', W, H, [](int x, int) { return W - 1 - x; }, [](int, int y) { return y; }},
        {'L', H, W, [](int, int y) { return y; }, [](int x, int) { return W - 1 - x; }},   // counter-clockwise
        {'R', H, W, [](int, int y) { return H - 1 - y; }, [](int x, int) { return x; }},  // clockwise
    };
    // Each case uses a fresh 5 x 3 frame with only the whole-picture selection. For 'L', old (4,
    // 0) lands at (0, 0) and old (0, 0) at (0, 4) in the 3 x 5 result; the top-right corner goes
    // to the top-left, which is counter-clockwise. For 'R', old (0, 0) lands at (2, 0).
    for (const auto& c : cases) {
        auto frame = Frame(W, H, 3, 1);
        // A copy, because `after` below refers to the same m_imgBase that Attach replaces.
        const OrvikPicture before = frame->m_imgBase;
        AddEdit(*frame, Geometric(c.edit));
        const OrvikPicture& after = frame->m_imgBase;
        ASSERT_EQ(after.GetWidth(), c.newW) << c.edit;
        ASSERT_EQ(after.GetHeight(), c.newH) << c.edit;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                EXPECT_EQ(imgtest::RGBOf(after, c.nx(x, y), c.ny(x, y)), imgtest::RGBOf(before, x, y)) << c.edit;
        // The whole-picture selection follows the picture.
        const OrvikSelection& s = *frame->m_lstSelections[0];
        EXPECT_EQ(std::vector<int>({s.m_nLeft, s.m_nTop, s.m_nRight, s.m_nBottom, s.m_nRefWidth, s.m_nRefHeight}),
                  std::vector<int>({0, 0, c.newW, c.newH, c.newW, c.newH}))
            << c.edit;
        // A geometric edit reports kind 1 once attached.
        EXPECT_EQ(frame->m_lstEdits.back()->m_nKind, 1);
    }
}

TEST(EditAttach, SelectionMappingTable)
{
    const struct {
        const char* name;
        OrvikMapping mapping;
        std::vector<int> in;   // left, top, right, bottom, reference width, height
        std::vector<int> out;
    } cases[] = {
        {"flip columns", OrvikMapping::FlipColumns, {10, 5, 30, 20, 100, 50}, {70, 5, 90, 20, 100, 50}},
        {"flip rows", OrvikMapping::FlipRows, {10, 5, 30, 20, 100, 50}, {10, 30, 30, 45, 100, 50}},
        {"turn left", OrvikMapping::TurnLeft, {10, 5, 30, 20, 100, 50}, {5, 70, 20, 90, 50, 100}},
        {"turn right", OrvikMapping::TurnRight, {10, 5, 30, 20, 100, 50}, {30, 10, 45, 30, 50, 100}},
        // Edges beyond the reference are limited above by the new reference size.
        {"turn left, past the bottom", OrvikMapping::TurnLeft, {0, 10, 100, 70, 100, 50}, {10, 0, 50, 100, 50, 100}},
        {"flip columns, past the right", OrvikMapping::FlipColumns, {10, 0, 120, 50, 100, 50}, {-20, 0, 90, 50, 100, 50}},
    };
    // Worked rows on a 100 x 50 reference. Flip columns gives left = 100 - 30 = 70 and right = 100
    // - 10 = 90. Turn left gives left = top 5, top = 100 - right 30 = 70, right = bottom 20,
    // bottom = 100 - left 10 = 90, with the reference swapped to 50 x 100. For "past the bottom",
    // right = bottom 70 is cut to the new width 50. For "past the right", left = 100 - 120 = -20
    // stays negative, because only the upper side is limited.
    for (const auto& c : cases) {
        auto s = Sel(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5], 321);
        MapSelectionRect(*s, c.mapping);
        EXPECT_EQ(std::vector<int>({s->m_nLeft, s->m_nTop, s->m_nRight, s->m_nBottom, s->m_nRefWidth, s->m_nRefHeight}),
                  c.out)
            << c.name;
        // The mapping changes only the rectangle and reference size; the resolution stays.
        EXPECT_EQ(s->m_nResolution, 321) << c.name;
    }
}

TEST(EditAttach, MapSelectionIsTheBackwardMapping)
{
    OrvikSelection in = *Sel(10, 20, 30, 25, 100, 50, 400);
    // A picture and an edit-list entry are given so the test can show that MapSelection leaves
    // both out of its result.
    in.m_imgPicture = imgtest::Pixel(1, 2, 3);
    in.m_lstEdits.push_back(nullptr);

    // RotateL's MapSelection turns the selection clockwise.
    OrvikImageModify_RotateL left;
    // Traced from 10, 20, 30, 25 on 100 x 50: left = 50 - bottom 25 = 25, top = left 10, right =
    // 50 - top 20 = 30, bottom = right 30, with the reference now 50 x 100. This is the turn-right
    // formula of the table above.
    const OrvikSelection cw = left.MapSelection(in);
    EXPECT_EQ(std::vector<int>({cw.m_nLeft, cw.m_nTop, cw.m_nRight, cw.m_nBottom, cw.m_nRefWidth, cw.m_nRefHeight,
                                cw.m_nResolution}),
              std::vector<int>({25, 10, 30, 30, 50, 100, 400}));
    EXPECT_FALSE(cw.m_imgPicture.IsOk());
    EXPECT_TRUE(cw.m_lstEdits.empty());

    // Forward by Attach's mapping, back by MapSelection: the selection itself, for many rectangles.
    std::mt19937 gen(5);
    for (char which : {'X', 'Y', 'L', 'R'}) {
        auto edit = Geometric(which);
        auto frame = Frame(37, 23, 9, 6);
        std::vector<OrvikSelection> before;
        for (auto& s : frame->m_lstSelections)
            before.push_back(s->CopyGeometry());
        // Attach maps every selection of the frame forward, and MapSelection below must bring each
        // one back to its snapshot. This covers six selections on an odd 37 x 23 picture for each
        // of the four edits.
        edit->Attach(*frame);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(edit->MapSelection(*frame->m_lstSelections[i]).SameGeometry(before[i])) << which << i;
    }

    // Colour and selection edits copy the rectangle.
    OrvikImageModify_CyanRed axis(10);
    OrvikImageModify_CropRect rect;
    for (OrvikImageModify* e : {static_cast<OrvikImageModify*>(&axis), static_cast<OrvikImageModify*>(&rect)}) {
        // Colour and selection edits return the rectangle unchanged, again without picture or
        // edits.
        const OrvikSelection copy = e->MapSelection(in);
        EXPECT_TRUE(copy.SameGeometry(in)) << e->ClassName();
        EXPECT_FALSE(copy.m_imgPicture.IsOk());
        EXPECT_TRUE(copy.m_lstEdits.empty());
    }
}

TEST(EditAttach, RevertRestoresBasePictureAndSelectionsExactly)
{
    // "LLLL" is a full turn, and the longer strings mix flips and turns, so a revert must undo
    // each step exactly and not only reach a matching shape.
    const char* sequences[] = {"LY", "LX", "RY", "RL", "LLLL", "XYRLR", "YLXRRX"};
    for (const char* seq : sequences) {
        auto frame = Frame(41, 26, 21, 5);
        const std::vector<uint8_t> base = imgtest::BytesOf(frame->m_imgBase);
        std::vector<OrvikSelection> before;
        for (auto& s : frame->m_lstSelections)
            before.push_back(s->CopyGeometry());
        for (const char* p = seq; *p; ++p)
            AddEdit(*frame, Geometric(*p));
        RevertAll(*frame);
        // The picture is 41 x 26, not square, so an unreverted turn would show here as width 26
        // before the byte comparison runs.
        ASSERT_EQ(frame->m_imgBase.GetWidth(), 41) << seq;
        EXPECT_EQ(imgtest::BytesOf(frame->m_imgBase), base) << seq;
        ASSERT_EQ(frame->m_lstSelections.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(frame->m_lstSelections[i]->SameGeometry(before[i])) << seq << " selection " << i;
    }
}

TEST(EditAttach, OrientationGridTurnsLikeThePicture)
{
    // Oracle: a 3 x 3 picture whose pixel at column c, row r holds the grid value.
    for (const char* seq : {"X", "Y", "L", "R", "LY", "RRX", "LXRY"}) {
        OrvikOrientationGrid grid;
        OrvikImage frame;
        frame.m_imgBase = OrvikPicture(3, 3, false);
        // Cell (r, c) holds 1..9. SetRGB takes the column first, so the grid value lands in the
        // red channel of pixel (c, r), and every value fits in a byte.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                grid[r][c] = r * 3 + c + 1;
                frame.m_imgBase.SetRGB(c, r, grid[r][c], 0, 0);
            }
        std::vector<std::unique_ptr<OrvikImageModify>> edits;
        for (const char* p = seq; *p; ++p) {
            edits.push_back(Geometric(*p));
            edits.back()->Attach(frame);
        }
        // The grid is turned once by the whole edit list, after all the edits were attached to the
        // picture, and must end up matching the turned picture's reds.
        ApplyEditsToGrid(edits, grid);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(grid[r][c], frame.m_imgBase.GetRed(c, r)) << seq << " cell " << r << "," << c;
    }
    // The rules as stated: RotateL moves cell (r, c) to (2 - c, r).
    OrvikOrientationGrid g{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    // Traced: cell (0, 0) = 1 goes to (2, 0) and cell (0, 2) = 3 goes to (0, 0), which gives rows
    // 3 6 9, 2 5 8, 1 4 7.
    OrvikImageModify_RotateL().ApplyToOrientationGrid(g);
    EXPECT_EQ(g, (OrvikOrientationGrid{{{3, 6, 9}, {2, 5, 8}, {1, 4, 7}}}));
    // Colour and selection edits leave the grid alone.
    OrvikImageModify_Histogram().ApplyToOrientationGrid(g);
    OrvikImageModify_CropDel().ApplyToOrientationGrid(g);
    EXPECT_EQ(g, (OrvikOrientationGrid{{{3, 6, 9}, {2, 5, 8}, {1, 4, 7}}}));
}

TEST(EditAttach, ColourEditBelongsToTheCurrentSelection)
{
    auto frame = Frame(8, 6, 4, 3);
    for (auto& s : frame->m_lstSelections)
        s->m_imgPicture = imgtest::PictureFrom(imgtest::RandomBytes(4, 4, 8), 4, 4);
    const std::vector<uint8_t> original = imgtest::BytesOf(frame->m_lstSelections[1]->m_imgPicture);
    frame->m_nCurrentSelection = 1;

    auto owned = std::make_unique<OrvikImageModify_CyanRed>(40);
    OrvikImageModify_CyanRed* edit = owned.get();
    AddEdit(*frame, std::move(owned));
    // Kind 2 marks this attachment to a selection, unlike the kind 1 of the unattached case below.
    EXPECT_EQ(edit->m_nKind, 2);
    EXPECT_EQ(edit->m_pSelection, frame->m_lstSelections[1].get());
    // The selection's list holds a plain pointer, while the frame's m_lstEdits owns the edit.
    EXPECT_EQ(frame->m_lstSelections[1]->m_lstEdits, std::vector<OrvikImageModify*>{edit});
    EXPECT_TRUE(frame->m_lstSelections[0]->m_lstEdits.empty());
    OrvikPicture expected = imgtest::PictureFrom(original, 4, 4);
    // The expected picture comes from a fresh edit of the same strength applied to the untouched
    // bytes.
    OrvikImageModify_CyanRed(40).ApplyToPicture(expected);
    EXPECT_EQ(imgtest::BytesOf(frame->m_lstSelections[1]->m_imgPicture), imgtest::BytesOf(expected));
    // The other selections' pictures are not touched.
    EXPECT_EQ(imgtest::BytesOf(frame->m_lstSelections[2]->m_imgPicture), original);

    edit->Detach(*frame);
    EXPECT_TRUE(frame->m_lstSelections[1]->m_lstEdits.empty());

    // No selection at the current index: nothing happens.
    frame->m_nCurrentSelection = 7;
    OrvikImageModify_Brightness lost(20);
    lost.Attach(*frame);
    EXPECT_EQ(lost.m_nKind, 1);
    EXPECT_EQ(lost.m_pSelection, nullptr);
    lost.Detach(*frame);
}

TEST(EditAttach, SelectionEditsAddDeleteAndMove)
{
    auto frame = Frame(20, 10, 6, 3);
    OrvikSelection* second = frame->m_lstSelections[1].get();

    // CropAdd: the viewer appended a selection and made it current.
    frame->m_lstSelections.push_back(Sel(1, 1, 5, 5, 20, 10));
    frame->m_nCurrentSelection = 3;
    auto add = std::make_unique<OrvikImageModify_CropAdd>();
    add->Attach(*frame);
    EXPECT_EQ(add->m_pSelection, frame->m_lstSelections[3].get());
    // Detach removes the appended selection and sets the current index back to 0.
    add->Detach(*frame);
    EXPECT_EQ(frame->m_lstSelections.size(), 3u);
    EXPECT_EQ(frame->m_nCurrentSelection, 0);

    // CropDel: takes the current selection out and gives it back at its old place.
    frame->m_nCurrentSelection = 1;
    auto del = std::make_unique<OrvikImageModify_CropDel>();
    del->Attach(*frame);
    EXPECT_EQ(frame->m_lstSelections.size(), 2u);
    EXPECT_EQ(frame->m_nCurrentSelection, 0);
    // While attached, the CropDel owns the removed selection, and the current index falls to 0.
    EXPECT_EQ(del->m_pSelection.get(), second);
    del->Detach(*frame);
    ASSERT_EQ(frame->m_lstSelections.size(), 3u);
    EXPECT_EQ(frame->m_lstSelections[1].get(), second);
    EXPECT_EQ(del->m_pSelection, nullptr);
    // When the list got shorter meanwhile, at its end.
    frame->m_nCurrentSelection = 1;
    // Removes index 1 again. The two TakeSelection calls then leave the list empty, so Detach can
    // only put the selection back at the end, which is index 0.
    del->Attach(*frame);
    frame->TakeSelection(1);
    frame->TakeSelection(0);
    del->Detach(*frame);
    ASSERT_EQ(frame->m_lstSelections.size(), 1u);
    EXPECT_EQ(frame->m_lstSelections[0].get(), second);
    // Refills the list to three selections for the steps below.
    frame->m_lstSelections.push_back(Sel(1, 1, 5, 5, 20, 10));
    frame->m_lstSelections.push_back(Sel(2, 2, 6, 6, 20, 10));

    // A CropDel destroyed while it holds its selection frees it (checked under the sanitizers).
    frame->m_nCurrentSelection = 2;
    {
        OrvikImageModify_CropDel holding;
        // Takes selection 2 out. The frame keeps two selections, and the taken one goes with the
        // edit when it is destroyed.
        holding.Attach(*frame);
    }
    EXPECT_EQ(frame->m_lstSelections.size(), 2u);

    // CropRect: saves the rectangle and reference size; Detach writes them back.
    frame->m_nCurrentSelection = 1;
    OrvikSelection* moved = frame->CurrentSelection();
    const OrvikSelection saved = moved->CopyGeometry();
    OrvikImageModify_CropRect rect;
    rect.Attach(*frame);
    // Changes the edges and reference width after Attach, and Detach must restore all three from
    // the saved copy.
    moved->m_nLeft += 3;
    moved->m_nBottom -= 1;
    moved->m_nRefWidth = 99;
    rect.Detach(*frame);
    EXPECT_TRUE(moved->SameGeometry(saved));
    for (OrvikImageModify* e : {static_cast<OrvikImageModify*>(&rect), static_cast<OrvikImageModify*>(add.get())})
        EXPECT_EQ(e->m_nKind, 1);
}

TEST(EditAttach, ClonesAreFreshEditsWithTheSameParameters)
{
    auto frame = Frame(6, 6, 2, 1);
    frame->m_lstSelections[0]->m_imgPicture = imgtest::PictureFrom(imgtest::RandomBytes(6, 6, 3), 6, 6);

    // A variation clones as a plain Color edit that behaves the same.
    OrvikImageModify_MoreRed red(2);
    // Set after construction and before Attach, so the clone must copy the field itself.
    red.m_nToneRange = 2;
    red.Attach(*frame);
    std::unique_ptr<OrvikImageModify> clone = red.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->ClassName(), "OrvikImageModify_Color");
    EXPECT_EQ(clone->m_nKind, 1);
    auto* colour = dynamic_cast<OrvikImageModify_Color*>(clone.get());
    ASSERT_NE(colour, nullptr);
    // The clone is not attached, even though red is attached at this point.
    EXPECT_EQ(colour->m_pSelection, nullptr);
    EXPECT_EQ(colour->m_fStrength, red.m_fStrength);
    EXPECT_EQ(colour->m_nToneRange, 2);
    const std::vector<uint8_t> rgb = imgtest::RandomBytes(9, 9, 4);
    OrvikPicture a = imgtest::PictureFrom(rgb, 9, 9), b = imgtest::PictureFrom(rgb, 9, 9);
    red.ApplyToPicture(a);
    clone->ApplyToPicture(b);
    // Same input bytes and the same output, so the clone keeps the strength and the tone range.
    EXPECT_EQ(imgtest::BytesOf(a), imgtest::BytesOf(b));
    red.Detach(*frame);

    // Lightness maps clone through CreateEmpty with the eight fractions and the amount.
    OrvikImageModify_Contrast contrast(60);
    contrast.SetMapFromAmount();
    // Changed after SetMapFromAmount, so the expected 0.125 shows that Clone copies the fraction
    // and does not rebuild it from the amount.
    contrast.m_fSatOutLow = 0.125f;
    auto c2 = contrast.Clone();
    auto* hsl = dynamic_cast<OrvikImageModify_Contrast*>(c2.get());
    ASSERT_NE(hsl, nullptr);
    EXPECT_EQ(hsl->m_nAmount, 60);
    EXPECT_EQ(hsl->m_fLightInLow, contrast.m_fLightInLow);
    EXPECT_EQ(hsl->m_fLightInHigh, contrast.m_fLightInHigh);
    EXPECT_EQ(hsl->m_fSatOutLow, 0.125f);

    // Every colour edit clones to its own kind of behaviour.
    auto levels = std::make_unique<OrvikImageModify_Histogram>();
    // A non-default level for one channel, so a clone that kept only defaults would give different
    // bytes.
    levels->m_afInMid[2] = 0.3f;
    std::unique_ptr<OrvikImageModify> colours[] = {
        std::make_unique<OrvikImageModify_BlackEyeDrop>(30, 40, 50), std::make_unique<OrvikImageModify_WhiteEyeDrop>(90, 200, 100),
        std::make_unique<OrvikImageModify_CyanRed>(20), std::make_unique<OrvikImageModify_MagentaGreen>(-30),
        std::make_unique<OrvikImageModify_YellowBlue>(70), std::make_unique<OrvikImageModify_Brightness>(-40),
        std::make_unique<OrvikImageModify_Saturation>(50), std::move(levels)};
    for (auto& e : colours) {
        auto copy = e->Clone();
        ASSERT_NE(copy, nullptr) << e->ClassName();
        EXPECT_STREQ(copy->ClassName(), e->ClassName());
        OrvikPicture x = imgtest::PictureFrom(rgb, 9, 9), y = imgtest::PictureFrom(rgb, 9, 9);
        e->ApplyToPicture(x);
        copy->ApplyToPicture(y);
        EXPECT_EQ(imgtest::BytesOf(x), imgtest::BytesOf(y)) << e->ClassName();
        // A colour edit gives no geometric copy.
        EXPECT_EQ(e->NewGeometric(), nullptr) << e->ClassName();
    }

    // Selection edits have no clone; geometric edits clone and copy as new default edits.
    EXPECT_EQ(OrvikImageModify_CropAdd().Clone(), nullptr);
    EXPECT_EQ(OrvikImageModify_CropDel().Clone(), nullptr);
    EXPECT_EQ(OrvikImageModify_CropRect().Clone(), nullptr);
    EXPECT_EQ(OrvikImageModify_CropRect().NewGeometric(), nullptr);
    for (char which : {'X', 'Y', 'L', 'R'}) {
        auto edit = Geometric(which);
        edit->Attach(*frame);
        // Attach has stored a saved picture, and the clone and the NewGeometric copy below must
        // come without one.
        ASSERT_TRUE(static_cast<OrvikImageModify_Geometric*>(edit.get())->m_imgSaved.IsOk());
        std::unique_ptr<OrvikImageModify> fresh[] = {edit->Clone(), edit->NewGeometric()};
        for (auto& f : fresh) {
            ASSERT_NE(f, nullptr);
            EXPECT_STREQ(f->ClassName(), edit->ClassName());
            EXPECT_FALSE(static_cast<OrvikImageModify_Geometric*>(f.get())->m_imgSaved.IsOk());
        }
    }
}

}  // namespace
