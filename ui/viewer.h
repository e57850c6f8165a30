// OrvikViewer: the preview of the current frame (the current entry of the frame list) with its crop
// rectangles. It draws the frame's display picture (already made at the zoom level by the frame
// record) through an off-screen bitmap, lets the user move and resize crops with the mouse, hands
// every finished change to the frame record as a crop edit, deletes the selected crop with
// Backspace, Delete or "d", and reports the colour and position under the mouse.
//
// How the main window feeds it:
//   - create it with the main window as parent, then SetScrollBars(horizontal, vertical) with the
//     main window's two scroll bars: the scroll offsets are read from their thumb positions, in
//     screen pixels (horizontal for x, vertical for y). Nothing else to do when they move but
//     Redraw() (and the rulers' Refresh()).
//   - the picture is always CurrentFrame() of image/image_state.h; after any change of the frame
//     list, the current frame, an edit or a refresh of the frame call Redraw() (or Refresh(): every
//     paint composes afresh). A drag in progress is dropped when the zoom or the current frame
//     changes under it.
//   - zoom: g_nZoomLevel and g_bZoomFit of image/image_state.h. ZoomIn()/ZoomOut() change the level
//     (limits 1 and 3), ZoomToFit() makes the picture fill the viewer at any fraction; each rebuilds
//     the current frame at the new zoom and redraws; the main window then recomputes its scroll bars
//     (view refresh) and the zoom field. Crops, rubber band and hit test work in display-picture
//     pixels, so they follow any zoom; the mouse field shows positions at zoom 1.
//   - the viewer's client size is published in g_nViewerWidth/g_nViewerHeight on every size change.
//   - OrvikViewerHooks (below) connect it to the status panel, the space-key scan and the
//     prescan that follows a frame alignment; every hook may stay empty.
//   - g_bCropEditing is the crop-editing switch (1 at start); the select button of the function
//     tool panel toggles it; while it is 0 the viewer ignores mouse presses and moves.
#pragma once

#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OrvikImage;
class OrvikScreenBitmap;
class wxScrollBar;

// The crop-editing switch, shared with the select button of the function tool panel.
extern uint8_t g_bCropEditing;

// Connections from the viewer to the rest of the main window. Empty hooks are skipped.
struct OrvikViewerHooks {
    // Colour of the display pixel under the mouse, 0, 0, 0 off the picture (status panel colour
    // field), and the picture position under the mouse divided by the zoom level (mouse field).
    // Empty: not shown.
    std::function<void(int r, int g, int b)> showColour;
    std::function<void(int x, int y)> showMouse;
    // Every third press of the space key in the viewer, from the first: the main window sets its
    // scan-setup request and starts the space-key scan.
    std::function<void()> spaceKeyScan;
    // A crop was added, changed or deleted (selection field, thumbnail panel).
    std::function<void()> cropsChanged;
    // The holder kind last seen by the main window's timer (frame alignment marks need kind 1).
    std::function<int32_t()> holderKind;
    // After a frame alignment moved the holder: prescan the current frame again.
    std::function<void()> prescanCurrentFrame;
    // Moves the holder for a frame alignment: `next` true for FilmNextStep, false for FilmPrevStep.
    // Empty: the viewer calls g_pScanner itself.
    std::function<void(bool next, int16_t steps)> moveFilm;
    // The picture was made again at another size (a fitted picture after the viewer's size changed):
    // the main window recomputes its scroll bars and the zoom field.
    std::function<void()> zoomChanged;
};
// The hooks every viewer and ruler uses (process-wide, set once by the main window).
OrvikViewerHooks& ViewerHooks();

// A crop rectangle in display-picture pixels (left, top inclusive; right, bottom exclusive).
struct OrvikCropBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const OrvikCropBox& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Drag handles of a crop: 0 none, 1 top-left, 2 bottom-right, 3 bottom-left, 4 top-right, 5 top,
// 6 bottom, 7 left, 8 right, 9 inside (move).
// Hit test of the crops of `frame` at image point (x, y): corner and edge handles in list order,
// else the smallest crop the point lies inside (handle 9); the crop's index goes to `crop` (-1 when
// none). Returns the handle.
int OrvikCropHitTest(const OrvikImage& frame, int x, int y, int* crop);
// The rubber band: `box` with the handle's edges replaced by `point` (handle 9: moved by
// point - press), normalised and kept inside a width x height picture (a moved box shifted back
// inside, a resized one clipped).
OrvikCropBox OrvikDragBox(const OrvikCropBox& box, int handle, wxPoint press, wxPoint point, int width, int height);
// The minimum size rule applied on release after the mouse moved (1/20 of the picture each way).
OrvikCropBox OrvikMinimumCropSize(const OrvikCropBox& box, int width, int height);

class OrvikViewer : public wxWindow {
public:
    OrvikViewer(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    ~OrvikViewer() override;

    // The live viewer, or null.
    static OrvikViewer* g_pMain;

    // The main window's scroll bars (either may be null: offset 0).
    void SetScrollBars(wxScrollBar* horizontal, wxScrollBar* vertical);
    // Scroll offsets in screen pixels.
    wxPoint ScrollOffsets() const;
    // Rebuilds the off-screen picture from the current frame and repaints.
    void Redraw();
    // Zoom level + 1 (not above 3) / - 1 (not below 1), the current frame rebuilt at that level,
    // redrawn. False when the level was already at its limit (nothing changes then).
    bool ZoomIn();
    bool ZoomOut();
    // The picture fills the viewer (enlarged or reduced, aspect kept) until the next zoom step; it
    // is fitted again when the viewer's size changes. False when it was fitted already.
    bool ZoomToFit();

    // The drag in progress: handle (0 none) and crop index.
    int DragHandle() const { return m_nHandle; }
    int DragCrop() const { return m_nDragCrop; }
    // The rubber band of the drag in progress (display-picture pixels).
    OrvikCropBox RubberBand() const;
    // Ends a drag as the viewer's timer does when the button was released outside the window.
    void EndDrag();

    // The six cursors (0 arrow, 1 nwse, 2 nesw, 3 move, 4 ns, 5 we) and the one for a handle.
    const wxCursor& CropCursor(int index) const { return m_cursors[index]; }
    static int CursorIndexOfHandle(int handle);
    // Index of the cursor shown now (0 outside every crop).
    int ShownCursor() const { return m_nShownCursor; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void Compose();
    void DrawRubberBand(wxDC& dc);
    void SetShownCursor(int index);
    void Release(wxPoint imagePoint);
    void DeleteSelectedCrop();
    bool Zoom(int step);
    void CancelDrag();
    void ShowColour(int r, int g, int b);
    void ShowMouse(int x, int y);
    // The drag's frame is still the current one and the zoom has not changed.
    bool DragStillValid() const;

    wxScrollBar* m_pScrollH = nullptr;
    wxScrollBar* m_pScrollV = nullptr;
    wxBitmap m_bmpOffscreen;
    // Bitmaps drawn at the last composition, by the frame record's screen bitmap they came from.
    struct CachedBitmap {
        std::weak_ptr<OrvikScreenBitmap> source;
        wxBitmap bitmap;
    };
    std::vector<CachedBitmap> m_cache;
    int m_nHandle = 0;
    int m_nDragCrop = -1;
    bool m_bNewCrop = false;    // the drag draws a new crop
    bool m_bMoved = false;
    OrvikImage* m_pDragFrame = nullptr;  // the frame the drag started on
    int m_nDragZoom = 1;                  // and the zoom level then
    int m_nDragDisplayWidth = 0;          // and the width of its display picture
    wxSize m_fittedSize;                  // the viewer size the fitted picture was made for
    wxPoint m_ptPress;          // image coordinates
    wxPoint m_ptMouse;          // image coordinates
    wxCursor m_cursors[6];
    int m_nShownCursor = 0;
    int m_nSpacePresses = 0;
    wxTimer m_timer;
};
