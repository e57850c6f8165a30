// The viewer: crops drawn, moved, resized and deleted with the mouse and keys reach the frame record
// as crop edits; drags are kept inside the picture; the minimum size rule; zoom limits; scroll
// offsets; the cursor over each part of a crop; the hover read-out and the space key.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <wx/textctrl.h>

#include "image/modify_crop.h"
#include "ui/tool_status.h"
#include "ui/tool_tables.h"
#include "ui/window_links.h"
#include "viewer_fixture.h"

using viewertest::ViewerTest;

namespace {

// The crop rectangle rules on their own, on the picture sizes of the edge cases.
TEST(CropRules, MinimumSizeAndDragBox)
{
    struct Case {
        OrvikCropBox in;
        OrvikCropBox out;
    };
    // 1000 x 600: 1/20 is 50 wide and 30 high; at the bottom border the height becomes 1/10.
    const Case minimum[] = {
        {{500, 300, 502, 302}, {500, 300, 550, 330}},
        {{998, 598, 1000, 600}, {950, 540, 1000, 600}},
        {{100, 100, 400, 200}, {100, 100, 400, 200}},
        {{980, 10, 990, 500}, {950, 10, 1000, 500}},
    };
    for (const Case& c : minimum)
        EXPECT_EQ(OrvikMinimumCropSize(c.in, 1000, 600), c.out) << c.in;

    const OrvikCropBox crop{100, 100, 300, 200};
    struct Drag {
        int handle;
        wxPoint press, point;
        OrvikCropBox out;
    };
    const Drag drags[] = {
        {2, {299, 199}, {400, 250}, {100, 100, 400, 250}},
        {1, {100, 100}, {350, 260}, {300, 200, 350, 260}},   // dragged past the opposite corner: normalised
        {7, {100, 150}, {-50, 150}, {0, 100, 300, 200}},     // resized beyond the left border: clipped
        {6, {200, 199}, {200, 900}, {100, 100, 300, 600}},
        {9, {150, 150}, {1100, 750}, {800, 500, 1000, 600}}, // moved beyond the corner: shifted back, same size
        {9, {150, 150}, {0, 0}, {0, 0, 200, 100}},
        {4, {299, 100}, {310, 90}, {100, 90, 310, 200}},
    };
    for (const Drag& d : drags)
        EXPECT_EQ(OrvikDragBox(crop, d.handle, d.press, d.point, 1000, 600), d.out) << "handle " << d.handle;
}

TEST_F(ViewerTest, HitTestAndHoverCursorForEveryPartOfACrop)
{
    OrvikImage* f = MakeFrame({{40, 30, 140, 110}});
    struct Case {
        wxPoint at;
        int handle;
        int cursor;  // 0 arrow, 1 nwse, 2 nesw, 3 move, 4 ns, 5 we
    };
    const Case cases[] = {
        {{41, 31}, 1, 1},  {{139, 109}, 2, 1}, {{40, 109}, 3, 2}, {{137, 30}, 4, 2},
        {{90, 31}, 5, 4},  {{90, 108}, 6, 4},  {{41, 70}, 7, 5},  {{139, 70}, 8, 5},
        {{90, 70}, 9, 3},  {{20, 20}, 0, 0},   {{90, 115}, 0, 0}, {{44, 34}, 9, 3},
    };
    for (const Case& c : cases) {
        int crop = -2;
        EXPECT_EQ(OrvikCropHitTest(*f, c.at.x, c.at.y, &crop), c.handle) << c.at.x << "," << c.at.y;
        EXPECT_EQ(crop, c.handle ? 0 : -1);
        Mouse(viewer, wxEVT_MOTION, c.at, false);
        EXPECT_EQ(viewer->ShownCursor(), c.cursor) << c.at.x << "," << c.at.y;
        EXPECT_TRUE(viewer->CropCursor(c.cursor).IsOk());
    }
    Mouse(viewer, wxEVT_MOTION, {90, 70}, false);
    Mouse(viewer, wxEVT_LEAVE_WINDOW, {500, 70}, false);
    EXPECT_EQ(viewer->ShownCursor(), 0);
}

TEST_F(ViewerTest, CropMovedResizedClampedAndDeletedReachTheFrameRecord)
{
    const OrvikCropBox a{10, 10, 60, 50}, b{100, 40, 180, 110};
    OrvikImage* f = MakeFrame({a, b});

    // Move b by (10, 5): one CropRect edit, the rectangle changed in the record.
    Drag(viewer, {140, 75}, {150, 80});
    EXPECT_EQ(f->m_nCurrentSelection, 1);
    EXPECT_EQ(Box(*f->m_lstSelections[1]), (OrvikCropBox{110, 45, 190, 115}));
    EXPECT_EQ(History(*f), (std::vector<std::string>{"OrvikImageModify_CropRect"}));
    EXPECT_EQ(f->m_lstSelections[1]->m_imgPicture.GetWidth(), 80);
    EXPECT_EQ(f->m_lstSelections[1]->m_imgPicture.GetHeight(), 70);

    // Moved far beyond the bottom-right corner: shifted back inside with its size.
    Drag(viewer, {150, 80}, {600, 500});
    EXPECT_EQ(Box(*f->m_lstSelections[1]), (OrvikCropBox{kW - 80, kH - 70, kW, kH}));

    // a's bottom-right corner dragged outside the picture: clipped to the picture.
    Drag(viewer, {59, 49}, {390, 250});
    EXPECT_EQ(f->m_nCurrentSelection, 0);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{10, 10, kW, kH}));

    // Shrunk to almost nothing: the minimum of 1/20 of the picture each way.
    Drag(viewer, {kW - 1, kH - 1}, {12, 11});
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{10, 10, 10 + kW / 20, 10 + kH / 20}));
    EXPECT_EQ(f->m_lstEdits.size(), 4u);

    // Delete the selected crop; with one crop left, Delete keeps it.
    Key(WXK_DELETE);
    ASSERT_EQ(f->m_lstSelections.size(), 1u);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{kW - 80, kH - 70, kW, kH}));
    for (int code : {int(WXK_DELETE), int(WXK_BACK), int('d'), int('D')})
        Key(code);
    EXPECT_EQ(f->m_lstSelections.size(), 1u);
    EXPECT_EQ(History(*f).back(), "OrvikImageModify_CropDel");

    // Every change went through the edit history: reverting restores both crops as they were, each
    // at its place in the list.
    f->Revert();
    ASSERT_EQ(f->m_lstSelections.size(), 2u);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), a);
    EXPECT_EQ(Box(*f->m_lstSelections[1]), b);
}

TEST_F(ViewerTest, NewCropsAndTheFewerThanTwoRule)
{
    // One crop over the whole picture: dragging its corner leaves it and adds a new crop.
    OrvikImage* f = MakeFrame();
    Drag(viewer, {kW - 1, kH - 1}, {120, 80});
    ASSERT_EQ(f->m_lstSelections.size(), 2u);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{0, 0, kW, kH}));
    EXPECT_EQ(Box(*f->m_lstSelections[1]), (OrvikCropBox{0, 0, 120, 80}));
    EXPECT_EQ(f->m_nCurrentSelection, 1);
    EXPECT_EQ(History(*f), (std::vector<std::string>{"OrvikImageModify_CropAdd", "OrvikImageModify_CropRect"}));
    EXPECT_EQ(f->m_lstSelections[1]->m_nRefWidth, kW);
    EXPECT_EQ(f->m_lstSelections[1]->m_nResolution, f->m_lstSelections[0]->m_nResolution);

    // A press on no crop draws a new one from there, drawn backwards: normalised.
    OrvikImage* g = MakeFrame({{0, 0, 50, 40}, {60, 0, 100, 40}});
    Drag(viewer, {200, 150}, {150, 100});
    ASSERT_EQ(g->m_lstSelections.size(), 3u);
    EXPECT_EQ(Box(*g->m_lstSelections[2]), (OrvikCropBox{150, 100, 200, 150}));

    // A click without a move only selects; a press outside the picture does nothing.
    Click(viewer, {80, 20});
    EXPECT_EQ(g->m_nCurrentSelection, 1);
    Click(viewer, {300, 200});
    EXPECT_EQ(g->m_lstSelections.size(), 3u);
    EXPECT_EQ(g->m_lstEdits.size(), 2u);

    // With crop editing switched off the mouse changes nothing.
    g_bCropEditing = 0;
    Drag(viewer, {10, 10}, {30, 30});
    EXPECT_EQ(Box(*g->m_lstSelections[0]), (OrvikCropBox{0, 0, 50, 40}));
    EXPECT_EQ(g->m_lstEdits.size(), 2u);
}

// What a user draws is what they get: a drag inside the only crop adds the dragged rectangle (not a
// moved copy of the whole crop), and a crop lying inside another is picked by a click on it, on
// its inside as on its edges, while the outer one stays reachable outside the inner.
TEST_F(ViewerTest, DragInsideTheOnlyCropAndCropsInsideCrops)
{
    OrvikImage* f = MakeFrame({{10, 10, kW - 10, kH - 10}});
    Drag(viewer, {100, 60}, {220, 150});
    ASSERT_EQ(f->m_lstSelections.size(), 2u);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{10, 10, kW - 10, kH - 10}));
    EXPECT_EQ(Box(*f->m_lstSelections[1]), (OrvikCropBox{100, 60, 220, 150}));
    EXPECT_EQ(History(*f), (std::vector<std::string>{"OrvikImageModify_CropAdd", "OrvikImageModify_CropRect"}));

    struct Case {
        wxPoint at;
        int handle, crop;
    } cases[] = {
        {{160, 100}, 9, 1},  // inside the inner crop
        {{101, 100}, 7, 1},  // its left edge
        {{50, 100}, 9, 0},   // inside the outer crop only
        {{11, 100}, 7, 0},   // the outer crop's left edge
        {{5, 5}, 0, -1},
    };
    for (const Case& c : cases) {
        int crop = -2;
        EXPECT_EQ(OrvikCropHitTest(*f, c.at.x, c.at.y, &crop), c.handle) << c.at.x << "," << c.at.y;
        EXPECT_EQ(crop, c.crop) << c.at.x << "," << c.at.y;
    }
    Click(viewer, {50, 100});
    EXPECT_EQ(f->m_nCurrentSelection, 0);
    Click(viewer, {160, 100});
    EXPECT_EQ(f->m_nCurrentSelection, 1);
    // With two crops a drag inside the inner one moves it.
    Drag(viewer, {160, 100}, {170, 110});
    EXPECT_EQ(Box(*f->m_lstSelections[1]), (OrvikCropBox{110, 70, 230, 160}));
    EXPECT_EQ(f->m_lstSelections.size(), 2u);
}

TEST_F(ViewerTest, RubberBandFollowsTheMouseUntilRelease)
{
    OrvikImage* f = MakeFrame({{20, 20, 100, 100}, {150, 20, 200, 60}});
    Mouse(viewer, wxEVT_LEFT_DOWN, {99, 99}, true);
    Mouse(viewer, wxEVT_MOTION, {130, 120}, true);
    EXPECT_EQ(viewer->DragHandle(), 2);
    EXPECT_EQ(viewer->RubberBand(), (OrvikCropBox{20, 20, 130, 120}));
    EXPECT_TRUE(f->m_lstEdits.empty());  // nothing reaches the record before the release
    viewer->Update();
    EXPECT_TRUE(uitest::Screenshot(top, "screenshot_viewer_rubber_band.png"));
    // The timer's way of ending a drag (button released outside the window).
    viewer->EndDrag();
    EXPECT_EQ(viewer->DragHandle(), 0);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{20, 20, 130, 120}));

    // A drag interrupted by a zoom change, or released after another frame became current,
    // changes no crop of either frame.
    // (the tool panel and the menu change the zoom without the viewer)
    Mouse(viewer, wxEVT_LEFT_DOWN, {160, 30}, true);
    Mouse(viewer, wxEVT_MOTION, {170, 40}, true);
    g_nZoomLevel = 2;
    f->Refresh(2);
    Mouse(viewer, wxEVT_MOTION, {180, 50}, true);
    EXPECT_EQ(viewer->DragHandle(), 0);
    Mouse(viewer, wxEVT_LEFT_UP, {180, 50}, false);
    g_nZoomLevel = 1;
    f->Refresh(1);
    const size_t edits = f->m_lstEdits.size();
    OrvikImage* other = MakeFrame({{0, 0, 40, 40}, {50, 50, 90, 90}});
    g_nCurrentFrame = 0;
    Mouse(viewer, wxEVT_LEFT_DOWN, {160, 30}, true);
    Mouse(viewer, wxEVT_MOTION, {170, 40}, true);
    g_nCurrentFrame = 1;
    Mouse(viewer, wxEVT_LEFT_UP, {170, 40}, false);
    EXPECT_EQ(f->m_lstEdits.size(), edits);
    EXPECT_TRUE(other->m_lstEdits.empty());
    // The frame list emptied during a drag: the mouse is let go at the next event.
    Mouse(viewer, wxEVT_LEFT_DOWN, {20, 20}, true);
    EXPECT_TRUE(viewer->HasCapture());
    g_nCurrentFrame = -1;
    Mouse(viewer, wxEVT_MOTION, {30, 30}, true);
    EXPECT_EQ(viewer->DragHandle(), 0);
    EXPECT_FALSE(viewer->HasCapture());
    Mouse(viewer, wxEVT_LEFT_UP, {30, 30}, false);
    g_nCurrentFrame = 0;
    EXPECT_EQ(Box(*f->m_lstSelections[1]), (OrvikCropBox{150, 20, 200, 60}));
}

TEST_F(ViewerTest, ZoomLimitsAndScrollOffsets)
{
    OrvikImage* f = MakeFrame({{40, 30, 140, 110}, {150, 120, 200, 150}});
    EXPECT_FALSE(viewer->ZoomOut());
    EXPECT_EQ(g_nZoomLevel, 1);
    EXPECT_TRUE(viewer->ZoomIn());
    EXPECT_EQ(g_nZoomLevel, 2);
    EXPECT_EQ(f->m_imgDisplay.GetWidth(), kW * 2);
    EXPECT_EQ(f->m_imgDisplay.GetHeight(), kH * 2);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{80, 60, 280, 220}));
    EXPECT_TRUE(viewer->ZoomIn());
    EXPECT_FALSE(viewer->ZoomIn());
    EXPECT_EQ(g_nZoomLevel, 3);
    EXPECT_TRUE(viewer->ZoomOut());
    EXPECT_EQ(g_nZoomLevel, 2);

    // Scrolled by (100, 50): window points are picture points minus the offsets.
    hbar->SetScrollbar(100, 1, 200, 1);
    vbar->SetScrollbar(50, 1, 200, 1);
    EXPECT_EQ(viewer->ScrollOffsets(), wxPoint(100, 50));
    Mouse(viewer, wxEVT_MOTION, {279 - 100, 219 - 50}, false);
    EXPECT_EQ(viewer->ShownCursor(), 1);  // bottom-right corner
    Drag(viewer, {279 - 100, 219 - 50}, {300 - 100, 250 - 50});
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{80, 60, 300, 250}));
    viewer->Redraw();
    uitest::Pump(20);
    EXPECT_TRUE(uitest::Screenshot(top, "screenshot_viewer_zoom2_scrolled.png"));
}

// The picture fitted to the 400 x 260 viewer: 240 x 160 becomes 390 x 260 (a zoom of 1.625). The
// crops, the hit test, the read-out and a drag work in the fitted picture; leaving the fit and coming
// back, over and over, gives the same crops again; a new viewer size fits the picture again.
TEST_F(ViewerTest, FitToTheViewerAtAFractionalZoom)
{
    int zoomChanges = 0;
    std::vector<int> mouse;
    ViewerHooks().zoomChanged = [&] { ++zoomChanges; };
    ViewerHooks().showMouse = [&](int x, int y) { mouse = {x, y}; };
    OrvikImage* f = MakeFrame({{40, 30, 140, 110}, {150, 120, 200, 150}});
    const int resolution = f->m_lstSelections[0]->m_nResolution;
    ASSERT_TRUE(viewer->ZoomToFit());
    EXPECT_FALSE(viewer->ZoomToFit());
    EXPECT_EQ(g_nZoomLevel, 1);
    EXPECT_EQ(f->m_imgDisplay.GetWidth(), 390);
    EXPECT_EQ(f->m_imgDisplay.GetHeight(), 260);
    EXPECT_EQ(ZoomPercent(), 163);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{65, 48, 227, 178}));
    Mouse(viewer, wxEVT_MOTION, {226, 177}, false);
    EXPECT_EQ(viewer->ShownCursor(), 1);  // the bottom-right corner where the fitted crop has it
    EXPECT_EQ(mouse, (std::vector<int>{139, 108}));  // the position at zoom 1
    viewer->Update();
    EXPECT_TRUE(uitest::Screenshot(top, "screenshot_viewer_fit.png"));
    Drag(viewer, {226, 177}, {325, 227});
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{65, 48, 325, 227}));

    // Back to zoom 1: the dragged edges scaled back, the others as they were.
    ASSERT_TRUE(viewer->ZoomOut());
    EXPECT_EQ(f->m_imgDisplay.GetWidth(), kW);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{40, 30, 200, 139}));
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(viewer->ZoomToFit());
        ASSERT_TRUE(i % 2 ? viewer->ZoomOut() : viewer->ZoomIn());
        if (i % 2 == 0)
            ASSERT_TRUE(viewer->ZoomOut());
    }
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{40, 30, 200, 139}));
    EXPECT_EQ(f->m_lstSelections[0]->m_nResolution, resolution);

    // A new viewer size: the fitted picture is made again for it.
    ASSERT_TRUE(viewer->ZoomToFit());
    viewer->SetSize(300, 200);
    uitest::Pump(30);
    EXPECT_EQ(f->m_imgDisplay.GetWidth(), 300);
    EXPECT_EQ(f->m_imgDisplay.GetHeight(), 200);
    EXPECT_GE(zoomChanges, 1);
}

TEST_F(ViewerTest, HoverReadOutAndKeys)
{
    std::vector<int> colour, mouse;
    int spaceScans = 0, changes = 0;
    ViewerHooks().showColour = [&](int r, int g, int b) { colour = {r, g, b}; };
    ViewerHooks().showMouse = [&](int x, int y) { mouse = {x, y}; };
    ViewerHooks().spaceKeyScan = [&] { ++spaceScans; };
    ViewerHooks().cropsChanged = [&] { ++changes; };
    OrvikImage* f = MakeFrame({{0, 0, 50, 50}, {60, 60, 120, 120}});
    ASSERT_TRUE(viewer->ZoomIn());
    Mouse(viewer, wxEVT_MOTION, {101, 61}, false);
    const OrvikPicture& pic = f->m_imgDisplay;
    EXPECT_EQ(colour, (std::vector<int>{pic.GetRed(101, 61), pic.GetGreen(101, 61), pic.GetBlue(101, 61)}));
    EXPECT_EQ(mouse, (std::vector<int>{50, 30}));
    // Off the picture the colour reads 0, 0, 0 and the position is not reported.
    ASSERT_TRUE(viewer->ZoomOut());
    mouse.clear();
    Mouse(viewer, wxEVT_MOTION, {kW + 5, 10}, false);
    EXPECT_TRUE(mouse.empty());
    EXPECT_EQ(colour, (std::vector<int>{0, 0, 0}));

    // The space key: the first, fourth and seventh presses start the space-key scan.
    for (int i = 0; i < 7; ++i)
        Key(' ');
    EXPECT_EQ(spaceScans, 3);
    Key('d');
    EXPECT_EQ(f->m_lstSelections.size(), 1u);
    EXPECT_EQ(changes, 1);
}

TEST_F(ViewerTest, ReadOutReachesTheStatusPanelAsTheMainWindowLinksIt)
{
    auto* status = new OrvikToolStatus(panel);
    LinkStatusReadout([status] { return status; });
    OrvikImage* f = MakeFrame({{0, 0, 50, 50}, {60, 60, 120, 120}});
    Mouse(viewer, wxEVT_MOTION, {33, 44}, false);
    const OrvikPicture& pic = f->m_imgDisplay;
    EXPECT_EQ(status->GetField(OrvikToolStatus::Mouse)->GetValue(), StatusMouseText(33, 44));
    EXPECT_EQ(status->GetField(OrvikToolStatus::Color)->GetValue(),
              StatusColorText(pic.GetRed(33, 44), pic.GetGreen(33, 44), pic.GetBlue(33, 44)));
    Mouse(viewer, wxEVT_MOTION, {kW + 20, 44}, false);
    EXPECT_EQ(status->GetField(OrvikToolStatus::Color)->GetValue(), StatusColorText(0, 0, 0));
    EXPECT_EQ(status->GetField(OrvikToolStatus::Mouse)->GetValue(), StatusMouseText(33, 44));
    ViewerHooks() = OrvikViewerHooks{};  // the strip goes with the window before the hooks are reset
}

TEST_F(ViewerTest, ScreenshotOfAPictureWithCrops)
{
    OrvikImage* f = MakeFrame({{12, 10, 110, 90}, {130, 60, 228, 150}});
    f->m_nCurrentSelection = 1;
    viewer->Redraw();
    uitest::Pump(30);
    EXPECT_TRUE(uitest::Screenshot(top, "screenshot_viewer_crops.png"));
}

}  // namespace

namespace {

// The same drag with the real pointer (X test events through the window system): the press grabs
// the mouse, the release outside the viewer still ends the drag, the crop reaches the record.
TEST_F(ViewerTest, RealPointerDragEndsOutsideTheWindow)
{
    OrvikImage* f = MakeFrame({{20, 20, 100, 100}, {150, 20, 200, 60}});
    top->Raise();
    uitest::Pump(50);
    wxUIActionSimulator sim;
    const auto at = [this](int x, int y) { return viewer->ClientToScreen(wxPoint(x, y)); };
    ASSERT_TRUE(sim.MouseMove(at(99, 99)));
    uitest::Pump(50);
    EXPECT_EQ(viewer->ShownCursor(), 1);
    ASSERT_TRUE(sim.MouseDown());
    uitest::Pump(50);
    for (int i = 1; i <= 5; ++i) {
        sim.MouseMove(at(99 + i * 30, 99 + i * 40));  // ends below the viewer, outside it
        uitest::Pump(20);
    }
    ASSERT_TRUE(sim.MouseUp());
    uitest::Pump(100);
    EXPECT_EQ(viewer->DragHandle(), 0);
    EXPECT_EQ(Box(*f->m_lstSelections[0]), (OrvikCropBox{20, 20, kW, kH}));
    EXPECT_EQ(History(*f), (std::vector<std::string>{"OrvikImageModify_CropRect"}));
}

}  // namespace
