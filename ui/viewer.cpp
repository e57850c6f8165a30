#include "ui/viewer.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/scrolbar.h>
#include <wx/utils.h>

#include <algorithm>

#include "app/log.h"
#include "image/image_state.h"
#include "image/modify_crop.h"
#include "image/orvik_image.h"
#include "ui/art.h"
#include "ui/meter.h"
#include "ui/picture_wx.h"

uint8_t g_bCropEditing = 1;

OrvikViewerHooks& ViewerHooks()
{
    static OrvikViewerHooks hooks;
    return hooks;
}

namespace {

OrvikCropBox BoxOf(const OrvikSelection& s) { return {s.m_nLeft, s.m_nTop, s.m_nRight, s.m_nBottom}; }

int Square(int v) { return v * v; }

// Size of the picture the crops refer to (the display picture), 0 x 0 before the first refresh.
wxSize PictureSize(const OrvikImage* frame)
{
    if (!frame || !frame->m_bRefreshed || !frame->m_imgDisplay.IsOk())
        return wxSize(0, 0);
    return wxSize(frame->m_imgDisplay.GetWidth(), frame->m_imgDisplay.GetHeight());
}

// Picture pixels per inch of film for a new crop: that of the frame's first crop (all crops refer
// to the same display picture), else the preview resolution scaled to the display picture.
int32_t NewCropResolution(const OrvikImage& frame, int width)
{
    if (!frame.m_lstSelections.empty() && frame.m_lstSelections.front()->m_nRefWidth == width)
        return frame.m_lstSelections.front()->m_nResolution;
    const int base = frame.m_imgCorrected.IsOk() ? frame.m_imgCorrected.GetWidth() : width;
    return base > 0 ? static_cast<int32_t>(static_cast<double>(frame.m_nPreviewDPI) * width / base) : frame.m_nPreviewDPI;
}

}  // namespace

int OrvikCropHitTest(const OrvikImage& frame, int x, int y, int* crop)
{
    if (crop)
        *crop = -1;
    // Corners and edges win in list order; inside, the smallest crop under the point wins, so a crop
    // lying inside another can still be picked.
    int inside = -1;
    int64_t insideArea = 0;
    for (size_t i = 0; i < frame.m_lstSelections.size(); ++i) {
        const OrvikSelection& s = *frame.m_lstSelections[i];
        const int L = s.m_nLeft, T = s.m_nTop, R = s.m_nRight, B = s.m_nBottom;
        int handle = 0;
        if (Square(x - L) + Square(y - T) <= 9)
            handle = 1;
        else if (Square(x - (R - 1)) + Square(y - (B - 1)) <= 9)
            handle = 2;
        else if (Square(x - L) + Square(y - (B - 1)) <= 9)
            handle = 3;
        else if (Square(x - (R - 1)) + Square(y - T) <= 9)
            handle = 4;
        else if (x > L && x < R && Square(y - T) <= 3)
            handle = 5;
        else if (x > L && x < R && Square(y - (B - 1)) <= 3)
            handle = 6;
        else if (y > T && y < B && Square(x - L) <= 3)
            handle = 7;
        else if (y > T && y < B && Square(x - (R - 1)) <= 3)
            handle = 8;
        if (handle) {
            if (crop)
                *crop = static_cast<int>(i);
            return handle;
        }
        if (x >= L && x < R && y >= T && y < B) {
            const int64_t area = static_cast<int64_t>(R - L) * (B - T);
            if (inside < 0 || area < insideArea)
                inside = static_cast<int>(i), insideArea = area;
        }
    }
    if (inside < 0)
        return 0;
    if (crop)
        *crop = inside;
    return 9;
}

OrvikCropBox OrvikDragBox(const OrvikCropBox& box, int handle, wxPoint press, wxPoint point, int width, int height)
{
    OrvikCropBox b = box;
    switch (handle) {
    case 1: b.left = point.x, b.top = point.y; break;
    case 2: b.right = point.x, b.bottom = point.y; break;
    case 3: b.left = point.x, b.bottom = point.y; break;
    case 4: b.right = point.x, b.top = point.y; break;
    case 5: b.top = point.y; break;
    case 6: b.bottom = point.y; break;
    case 7: b.left = point.x; break;
    case 8: b.right = point.x; break;
    case 9: {
        const int dx = point.x - press.x, dy = point.y - press.y;
        b.left += dx, b.right += dx, b.top += dy, b.bottom += dy;
        break;
    }
    default: break;
    }
    if (b.left > b.right)
        std::swap(b.left, b.right);
    if (b.top > b.bottom)
        std::swap(b.top, b.bottom);
    if (handle == 9) {
        // A moved box keeps its size and is shifted back inside.
        if (b.right > width)
            b.left -= b.right - width, b.right = width;
        if (b.left < 0)
            b.right = std::min(width, b.right - b.left), b.left = 0;
        if (b.bottom > height)
            b.top -= b.bottom - height, b.bottom = height;
        if (b.top < 0)
            b.bottom = std::min(height, b.bottom - b.top), b.top = 0;
    } else {
        b.left = std::clamp(b.left, 0, std::max(width, 0));
        b.right = std::clamp(b.right, 0, std::max(width, 0));
        b.top = std::clamp(b.top, 0, std::max(height, 0));
        b.bottom = std::clamp(b.bottom, 0, std::max(height, 0));
    }
    return b;
}

OrvikCropBox OrvikMinimumCropSize(const OrvikCropBox& box, int width, int height)
{
    OrvikCropBox b = box;
    const int minW = width / 20, minH = height / 20;
    if (b.right - b.left < minW) {
        b.right = b.left + minW;
        if (b.right > width)
            b.left = width - minW, b.right = width;
    }
    if (b.bottom - b.top < minH) {
        b.bottom = b.top + minH;
        if (b.bottom > height)
            b.bottom = height, b.top = height - height / 10;
    }
    return b;
}

// ---- OrvikViewer

OrvikViewer* OrvikViewer::g_pMain = nullptr;

OrvikViewer::OrvikViewer(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE), m_timer(this)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_cursors[0] = OrvikArtCursor("3dwarro.cur", wxCURSOR_ARROW);
    m_cursors[1] = OrvikArtCursor("3dwnwse.cur", wxCURSOR_SIZENWSE);
    m_cursors[2] = OrvikArtCursor("3dwnesw.cur", wxCURSOR_SIZENESW);
    m_cursors[3] = OrvikArtCursor("3dwmove.cur", wxCURSOR_SIZING);
    m_cursors[4] = OrvikArtCursor("3dwns.cur", wxCURSOR_SIZENS);
    m_cursors[5] = OrvikArtCursor("3dwwe.cur", wxCURSOR_SIZEWE);
    Bind(wxEVT_PAINT, &OrvikViewer::OnPaint, this);
    Bind(wxEVT_SIZE, &OrvikViewer::OnSize, this);
    Bind(wxEVT_CHAR, &OrvikViewer::OnChar, this);
    Bind(wxEVT_TIMER, &OrvikViewer::OnTimer, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &OrvikViewer::OnCaptureLost, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
        Bind(type, &OrvikViewer::OnMouse, this);
    const wxSize client = GetClientSize();
    g_nViewerWidth = client.x;
    g_nViewerHeight = client.y;
    g_pMain = this;
}

OrvikViewer::~OrvikViewer()
{
    m_timer.Stop();
    if (HasCapture())
        ReleaseMouse();
    if (g_pMain == this)
        g_pMain = nullptr;
}

void OrvikViewer::SetScrollBars(wxScrollBar* horizontal, wxScrollBar* vertical)
{
    m_pScrollH = horizontal;
    m_pScrollV = vertical;
    Redraw();
}

wxPoint OrvikViewer::ScrollOffsets() const
{
    return wxPoint(m_pScrollH ? m_pScrollH->GetThumbPosition() : 0, m_pScrollV ? m_pScrollV->GetThumbPosition() : 0);
}

void OrvikViewer::Redraw()
{
    Refresh(false);
}

bool OrvikViewer::Zoom(int step)
{
    if (!StepZoom(step))
        return false;
    CancelDrag();  // its points would refer to the old zoom
    Redraw();
    return true;
}

void OrvikViewer::CancelDrag()
{
    m_nHandle = 0;
    m_nDragCrop = -1;
    m_bNewCrop = false;
    m_pDragFrame = nullptr;
    m_timer.Stop();
    if (HasCapture())
        ReleaseMouse();
}

bool OrvikViewer::ZoomIn() { return Zoom(1); }
bool OrvikViewer::ZoomOut() { return Zoom(-1); }
bool OrvikViewer::ZoomToFit() { return Zoom(0); }

int OrvikViewer::CursorIndexOfHandle(int handle)
{
    switch (handle) {
    case 1:
    case 2: return 1;
    case 3:
    case 4: return 2;
    case 5:
    case 6: return 4;
    case 7:
    case 8: return 5;
    case 9: return 3;
    default: return 0;
    }
}

void OrvikViewer::SetShownCursor(int index)
{
    m_nShownCursor = index;
    // Outside every crop the standard arrow.
    SetCursor(index == 0 ? wxNullCursor : m_cursors[index]);
}

bool OrvikViewer::DragStillValid() const
{
    return m_nHandle != 0 && CurrentFrame() == m_pDragFrame && g_nZoomLevel == m_nDragZoom &&
           m_pDragFrame->m_imgDisplay.GetWidth() == m_nDragDisplayWidth;
}

OrvikCropBox OrvikViewer::RubberBand() const
{
    const OrvikImage* frame = CurrentFrame();
    const wxSize size = PictureSize(frame);
    if (!DragStillValid() || size.x <= 0)
        return {};
    OrvikCropBox base{m_ptPress.x, m_ptPress.y, m_ptPress.x, m_ptPress.y};
    if (!m_bNewCrop) {
        if (m_nDragCrop < 0 || static_cast<size_t>(m_nDragCrop) >= frame->m_lstSelections.size())
            return {};
        base = BoxOf(*frame->m_lstSelections[static_cast<size_t>(m_nDragCrop)]);
    }
    return OrvikDragBox(base, m_nHandle, m_ptPress, m_ptMouse, size.x, size.y);
}

void OrvikViewer::OnMouse(wxMouseEvent& event)
{
    if (event.Leaving()) {
        if (m_nHandle == 0)
            SetShownCursor(0);
        return;
    }
    if (!g_bCropEditing && m_nHandle == 0)
        return;
    if (m_nHandle != 0 && !DragStillValid()) {
        CancelDrag();
        Redraw();
    }
    OrvikImage* frame = CurrentFrame();
    const wxSize size = PictureSize(frame);
    if (size.x <= 0) {
        SetShownCursor(0);
        return;
    }
    const wxPoint p = event.GetPosition() + ScrollOffsets();
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < size.x && p.y < size.y;

    if (event.LeftDown() || event.LeftDClick()) {
        SetFocus();
        if (m_nHandle != 0)
            return;
        if (!inside) {
            SetShownCursor(0);
            SetCursor(m_cursors[0]);
            return;
        }
        int crop = -1;
        const int handle = OrvikCropHitTest(*frame, p.x, p.y, &crop);
        // A press on no crop draws a new one from that point. So does a press inside the only crop:
        // its release adds a crop anyway, and that crop is the rectangle the user drew, not a
        // moved copy of the whole first crop.
        m_bNewCrop = handle == 0 || (handle == 9 && frame->m_lstSelections.size() < 2);
        m_nHandle = m_bNewCrop ? 2 : handle;
        m_nDragCrop = crop;
        if (crop >= 0)
            frame->m_nCurrentSelection = crop;
        m_ptPress = m_ptMouse = p;
        m_bMoved = false;
        m_pDragFrame = frame;
        m_nDragZoom = g_nZoomLevel;
        m_nDragDisplayWidth = frame->m_imgDisplay.GetWidth();
        if (!HasCapture())
            CaptureMouse();
        m_timer.Start(100);
        Refresh(false);
        return;
    }
    if (event.LeftUp()) {
        if (m_nHandle != 0)
            Release(p);
        return;
    }
    if (!event.Moving() && !event.Dragging())
        return;
    if (m_nHandle != 0) {
        m_ptMouse = p;
        if (m_ptMouse != m_ptPress)
            m_bMoved = true;
        Refresh(false);
        return;
    }
    // Hover: cursor by the crop part under the mouse and the read-out.
    SetShownCursor(inside ? CursorIndexOfHandle(OrvikCropHitTest(*frame, p.x, p.y, nullptr)) : 0);
    // The read-out: colour and position of the pixel under the mouse; off the picture the colour
    // field shows 0, 0, 0 and the position stays.
    const OrvikPicture& pic = frame->m_imgDisplay;
    if (inside)
        ShowColour(pic.GetRed(p.x, p.y), pic.GetGreen(p.x, p.y), pic.GetBlue(p.x, p.y));
    else
        ShowColour(0, 0, 0);
    if (inside) {
        const double zoom = DisplayZoom();
        ShowMouse(static_cast<int>(p.x / zoom), static_cast<int>(p.y / zoom));
    }
}

// To the status panel through the hooks the main window set (nothing without them).
void OrvikViewer::ShowColour(int r, int g, int b)
{
    if (ViewerHooks().showColour)
        ViewerHooks().showColour(r, g, b);
}

void OrvikViewer::ShowMouse(int x, int y)
{
    if (ViewerHooks().showMouse)
        ViewerHooks().showMouse(x, y);
}

void OrvikViewer::EndDrag()
{
    if (m_nHandle != 0)
        Release(m_ptMouse);
}

void OrvikViewer::Release(wxPoint imagePoint)
{
    m_ptMouse = imagePoint;
    if (m_ptMouse != m_ptPress)
        m_bMoved = true;
    const OrvikCropBox band = RubberBand();
    const bool newCrop = m_bNewCrop;
    const bool valid = DragStillValid();
    CancelDrag();
    OrvikImage* frame = CurrentFrame();
    const wxSize size = PictureSize(frame);
    // A click without a move only selects the crop under it; a drag whose frame is no longer the
    // current one or whose zoom changed meanwhile is dropped (its points refer to another picture).
    if (!m_bMoved || size.x <= 0 || !valid) {
        Redraw();
        return;
    }
    const OrvikCropBox box = OrvikMinimumCropSize(band, size.x, size.y);
    ORVIK_LOG(wxString::Format("After Crop %d %d %d %d", box.left, box.top, box.right, box.bottom), 2);
    const bool newCropAdded = newCrop || frame->m_lstSelections.size() < 2;
    if (newCropAdded) {
        frame->m_lstSelections.push_back(
            std::make_unique<OrvikSelection>(size.x, size.y, NewCropResolution(*frame, size.x)));
        frame->m_nCurrentSelection = static_cast<int32_t>(frame->m_lstSelections.size()) - 1;
        frame->AddEdit(std::make_unique<OrvikImageModify_CropAdd>());
    }
    // A new crop and its rectangle are one step to undo.
    frame->AddEdit(std::make_unique<OrvikImageModify_CropRect>(), newCropAdded);
    if (OrvikSelection* sel = frame->CurrentSelection()) {
        sel->m_nLeft = box.left;
        sel->m_nTop = box.top;
        sel->m_nRight = box.right;
        sel->m_nBottom = box.bottom;
        sel->m_nRefWidth = size.x;
        sel->m_nRefHeight = size.y;
        frame->UpdateSelectionPictures(frame->m_nCurrentSelection);
    }
    Redraw();
    if (ViewerHooks().cropsChanged)
        ViewerHooks().cropsChanged();
}

void OrvikViewer::DeleteSelectedCrop()
{
    OrvikImage* frame = CurrentFrame();
    if (!frame || frame->m_lstSelections.size() < 2 || m_nHandle != 0)
        return;
    frame->AddEdit(std::make_unique<OrvikImageModify_CropDel>());
    Redraw();
    if (ViewerHooks().cropsChanged)
        ViewerHooks().cropsChanged();
}

void OrvikViewer::OnChar(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case 8:
    case 127:
    case 'D':
    case 'd':
        DeleteSelectedCrop();
        return;
    case ' ':
        // Every third press from the first starts the space-key scan.
        if (m_nSpacePresses++ % 3 == 0 && ViewerHooks().spaceKeyScan)
            ViewerHooks().spaceKeyScan();
        return;
    default:
        event.Skip();
    }
}

void OrvikViewer::OnTimer(wxTimerEvent&)
{
    if (m_nHandle == 0) {
        m_timer.Stop();
        return;
    }
    // While the mouse is captured the release reaches the window wherever it happens; without the
    // capture a button released outside the window ends the drag here.
    if (HasCapture())
        return;
    const wxMouseState state = wxGetMouseState();
    const wxPoint local = ScreenToClient(state.GetPosition());
    if (!state.LeftIsDown() && !GetClientRect().Contains(local))
        EndDrag();
}

void OrvikViewer::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the mouse: the timer finishes the drag once the button is up.
}

void OrvikViewer::OnSize(wxSizeEvent& event)
{
    const wxSize client = GetClientSize();
    g_nViewerWidth = client.x;
    g_nViewerHeight = client.y;
    m_bmpOffscreen = wxBitmap();
    // A fitted picture is made again for the new size, once the sizes have settled.
    if (g_bZoomFit && client != m_fittedSize) {
        m_fittedSize = client;
        CallAfter([this] {
            if (!g_bZoomFit)
                return;
            CancelDrag();
            if (OrvikImage* frame = CurrentFrame())
                frame->Refresh(g_nZoomLevel);
            if (ViewerHooks().zoomChanged)
                ViewerHooks().zoomChanged();
            Redraw();
        });
    }
    Redraw();
    event.Skip();
}

void OrvikViewer::Compose()
{
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0)
        return;
    if (!m_bmpOffscreen.IsOk() || m_bmpOffscreen.GetSize() != client)
        m_bmpOffscreen = wxBitmap(client.x, client.y, 24);
    wxMemoryDC dc(m_bmpOffscreen);
    dc.SetBackground(wxBrush(wxColour(92, 97, 104)));
    dc.Clear();
    const OrvikImage* frame = CurrentFrame();
    if (!frame || !frame->m_bRefreshed) {
        m_cache.clear();
        return;
    }
    const wxPoint off = ScrollOffsets();
    // Screen bitmaps of the frame record, converted once each and kept while the record keeps them.
    std::vector<CachedBitmap> cache;
    const auto bitmapOf = [&](const std::shared_ptr<OrvikScreenBitmap>& source) -> wxBitmap {
        if (!source || !source->Picture().IsOk())
            return wxBitmap();
        for (const CachedBitmap& c : m_cache) {
            if (c.source.lock() == source) {
                cache.push_back(c);
                return c.bitmap;
            }
        }
        cache.push_back({source, ToWxBitmap(source->Picture())});
        return cache.back().bitmap;
    };
    const wxBitmap picture = bitmapOf(frame->m_pDisplayBitmap);
    if (picture.IsOk())
        dc.DrawBitmap(picture, -off.x, -off.y);
    // The crops' own pictures (with their colour edits) over the picture.
    for (const auto& sel : frame->m_lstSelections) {
        const wxBitmap bmp = bitmapOf(sel->m_pBitmap);
        if (bmp.IsOk())
            dc.DrawBitmap(bmp, sel->m_nLeft - off.x, sel->m_nTop - off.y);
    }
    m_cache = std::move(cache);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // The other crops get a thin outline so they can be found and grabbed.
    for (size_t i = 0; i < frame->m_lstSelections.size(); ++i) {
        if (static_cast<int32_t>(i) == frame->m_nCurrentSelection)
            continue;
        const OrvikSelection& s = *frame->m_lstSelections[i];
        dc.SetPen(wxPen(wxColour(255, 255, 255), 1, wxPENSTYLE_DOT));
        dc.DrawRectangle(s.m_nLeft - off.x, s.m_nTop - off.y, s.m_nRight - s.m_nLeft, s.m_nBottom - s.m_nTop);
    }
    if (const OrvikSelection* s = const_cast<OrvikImage*>(frame)->CurrentSelection()) {
        const int x = s->m_nLeft - off.x, y = s->m_nTop - off.y;
        const int w = s->m_nRight - s->m_nLeft, h = s->m_nBottom - s->m_nTop;
        // A red frame on a white one: visible on dark and light pictures alike.
        dc.SetPen(wxPen(wxColour(255, 255, 255), 4));
        dc.DrawRectangle(x, y, w, h);
        dc.SetPen(wxPen(wxColour(226, 52, 30), 2));
        dc.DrawRectangle(x, y, w, h);
    }
}

// The rubber band is the exclusive-or of a long-dash outline with what is on screen: the pixels of
// the dashes are inverted, so it shows on any picture and leaves the off-screen bitmap untouched.
void OrvikViewer::DrawRubberBand(wxDC& dc)
{
    const OrvikCropBox band = RubberBand();
    const wxPoint off = ScrollOffsets();
    const wxRect r(band.left - off.x, band.top - off.y, std::max(1, band.right - band.left),
                   std::max(1, band.bottom - band.top));
    const wxRect bounds(wxPoint(0, 0), m_bmpOffscreen.GetSize());
    const auto invertStrip = [&](wxRect strip, bool horizontal) {
        const wxRect clipped = strip.Intersect(bounds);
        if (clipped.IsEmpty())
            return;
        wxImage img = m_bmpOffscreen.GetSubBitmap(clipped).ConvertToImage();
        const int len = horizontal ? clipped.width : clipped.height;
        const int start = horizontal ? clipped.x - r.x : clipped.y - r.y;
        for (int i = 0; i < len; ++i) {
            if ((start + i) % 16 >= 11)  // 11 on, 5 off
                continue;
            const int x = horizontal ? i : 0, y = horizontal ? 0 : i;
            img.SetRGB(x, y, 255 - img.GetRed(x, y), 255 - img.GetGreen(x, y), 255 - img.GetBlue(x, y));
        }
        dc.DrawBitmap(wxBitmap(img), clipped.x, clipped.y);
    };
    invertStrip(wxRect(r.x, r.y, r.width, 1), true);
    invertStrip(wxRect(r.x, r.y + r.height - 1, r.width, 1), true);
    invertStrip(wxRect(r.x, r.y + 1, 1, r.height - 2), false);
    invertStrip(wxRect(r.x + r.width - 1, r.y + 1, 1, r.height - 2), false);
}

void OrvikViewer::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // Composed on every paint: the frame, its crops, the zoom or the scroll bars may have changed
    // since (the picture bitmaps themselves are kept, so this is a few blits).
    Compose();
    if (!m_bmpOffscreen.IsOk())
        return;
    dc.DrawBitmap(m_bmpOffscreen, 0, 0);
    if (DragStillValid() && m_bMoved)
        DrawRubberBand(dc);
    const int mark = OrvikMeterX::AlignmentMark();
    if (mark >= 0) {
        // Across the picture only (marks exist at zoom 1, where picture and screen pixels agree).
        const wxPoint off = ScrollOffsets();
        const int x = mark - off.x;
        dc.SetPen(wxPen(wxColour(226, 62, 38), 2));
        dc.DrawLine(x, -off.y, x, PictureSize(CurrentFrame()).y - off.y);
    }
}
