#include "ui/adjust_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvik_adjust {

ViewLayout LayoutView(int picW, int picH, int viewW, int viewH, int zoom)
{
    ViewLayout l;
    if (picW <= 0 || picH <= 0 || viewW <= 0 || viewH <= 0)
        return l;
    const bool fits = picW <= viewW && picH <= viewH;
    if (zoom <= 0) {
        if (fits) {
            l.shownW = picW;
            l.shownH = picH;
        } else {
            l.shownW = viewW;
            l.shownH = static_cast<int>(static_cast<int64_t>(picH) * viewW / picW);
            if (l.shownH > viewH) {
                l.shownH = viewH;
                l.shownW = static_cast<int>(static_cast<int64_t>(picW) * viewH / picH);
            }
        }
        l.shownW = std::max(l.shownW, 1);
        l.shownH = std::max(l.shownH, 1);
        return l;
    }
    const int factor = fits ? zoom + 1 : zoom;
    l.shownW = picW * factor;
    l.shownH = picH * factor;
    l.hScroll = l.shownW > viewW;
    l.vScroll = l.shownH > viewH;
    l.hRange = l.hScroll ? l.shownW - viewW : 0;
    l.vRange = l.vScroll ? l.shownH - viewH : 0;
    return l;
}

void ShownOrigin(const ViewLayout& l, int viewW, int viewH, int zoom, int scrollX, int scrollY, int& x0, int& y0)
{
    x0 = (viewW - l.shownW) / 2;
    y0 = (viewH - l.shownH) / 2;
    if (zoom > 0 && l.shownW > viewW)
        x0 = -scrollX;
    if (zoom > 0 && l.shownH > viewH)
        y0 = -scrollY;
}

bool ViewToPicture(const ViewLayout& l, int picW, int picH, int viewW, int viewH, int zoom, int scrollX, int scrollY,
                   int mx, int my, int& px, int& py)
{
    px = py = 0;
    if (l.shownW <= 0 || l.shownH <= 0 || picW <= 0 || picH <= 0)
        return false;
    int x0 = 0, y0 = 0;
    ShownOrigin(l, viewW, viewH, zoom, scrollX, scrollY, x0, y0);
    const int64_t dx = mx - x0, dy = my - y0;
    if (dx < 0 || dy < 0 || dx >= l.shownW || dy >= l.shownH)
        return false;
    px = std::clamp(static_cast<int>(dx * picW / l.shownW), 0, picW - 1);
    py = std::clamp(static_cast<int>(dy * picH / l.shownH), 0, picH - 1);
    return true;
}

void ShrinkToFit(int w, int h, int areaW, int areaH, int& outW, int& outH)
{
    while (!(w <= areaW && h <= areaH)) {
        if (w <= 0 || h <= 0) {  // nothing fits an empty (or negative) area
            w = h = 0;
            break;
        }
        w = static_cast<int>(w * 0.9);
        h = static_cast<int>(h * 0.9);
    }
    outW = std::max(w, 0);
    outH = std::max(h, 0);
}

// ---- Curve view ----------------------------------------------------------------------------------

namespace {
// Rebuilds the list with point `index` moved to (x, y). Callers never move a point onto the x of
// another one (IP_Curve keeps one point per x), so no point is lost.
void MovePoint(IP_Curve& curve, size_t index, double x, double y)
{
    std::vector<IP_Curve::Point> pts = curve.Points();
    pts.erase(pts.begin() + static_cast<long>(index));
    curve.Clear();
    for (const auto& p : pts)
        curve.AddPoint(p.x, p.y);
    curve.AddPoint(x, y);
}

// The interior point at exactly x, or 0 (an end point is never interior).
size_t InteriorAt(const IP_Curve& curve, int x)
{
    const auto& pts = curve.Points();
    for (size_t i = 1; i + 1 < pts.size(); ++i)
        if (pts[i].x == x)
            return i;
    return 0;
}

// The interior point nearest in x to `x`; of two equally near, the later one.
size_t NearestInterior(const IP_Curve& curve, int x)
{
    const auto& pts = curve.Points();
    size_t best = 1;
    double bestDist = std::abs(pts[1].x - x);
    for (size_t i = 2; i + 1 < pts.size(); ++i) {
        const double d = std::abs(pts[i].x - x);
        if (d <= bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}
}  // namespace

void ResetCurve(IP_Curve& curve, int w, int h)
{
    curve.Clear();
    curve.AddPoint(0, 0);
    curve.AddPoint(w, h);
}

bool CurveClick(IP_Curve& curve, int w, int h, int x, int y)
{
    if (x <= 0 || x >= w || y < 0)
        return false;
    const double py = h - y;
    const size_t n = curve.Points().size();
    if (n < 2)
        ResetCurve(curve, w, h);
    if (n >= static_cast<size_t>(kCurveMaxPoints)) {
        MovePoint(curve, NearestInterior(curve, x), x, py);
        return true;
    }
    // A click on a point's own x moves that point: moving the first point in reach there instead
    // would put two points on one x and one of them would be lost.
    if (const size_t at = InteriorAt(curve, x)) {
        MovePoint(curve, at, x, py);
        return true;
    }
    const auto& pts = curve.Points();
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        if (std::abs(pts[i].x - x) <= kCurveCatch) {
            MovePoint(curve, i, x, py);
            return true;
        }
    }
    curve.AddPoint(x, py);
    return true;
}

bool CurveDrag(IP_Curve& curve, int w, int h, int x, int y)
{
    // The end points never move: the pointer has to stay strictly inside in x. Above the view the
    // point is held at the top (an output above h would only make the curve overshoot).
    if (x <= 0 || x >= w || y >= w)
        return false;
    const double py = h - std::max(y, 0);
    if (curve.Points().size() < 2)
        ResetCurve(curve, w, h);
    if (curve.Points().size() >= static_cast<size_t>(kCurveMaxPoints)) {
        MovePoint(curve, NearestInterior(curve, x), x, py);
        return true;
    }
    // The interior point within reach goes to the pointer (a new point when none is in reach). When
    // the pointer reaches two points, both cannot go there (one x holds one point): the nearest one
    // moves, of two equally near the later one, and the other keeps its place.
    const auto& pts = curve.Points();
    size_t caught = 0;
    double caughtDist = 0;
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        const double d = std::abs(pts[i].x - x);
        if (d <= kCurveCatch && (caught == 0 || d <= caughtDist)) {
            caught = i;
            caughtDist = d;
        }
    }
    if (caught != 0)
        MovePoint(curve, caught, x, py);
    else
        curve.AddPoint(x, py);
    return true;
}

double CurveSample(const IP_Curve& curve, int x, int h) { return std::min(curve.Evaluate(x), static_cast<double>(h)); }

int CurveInputPercent(int x, int w) { return w > 0 ? static_cast<int>(static_cast<double>(x) / w * 100) : 0; }

int CurveOutputPercent(const IP_Curve& curve, int x, int h)
{
    if (h <= 0)
        return 0;
    const double v = curve.Evaluate(x) / h * 100;
    if (!(v > 0))  // also NaN
        return 0;
    return v >= 100 ? 100 : static_cast<int>(v);
}

// ---- Levels bar ----------------------------------------------------------------------------------

int LevelX(float f, int barW) { return kLevelsMargin + static_cast<int>(f * (barW - 2 * kLevelsMargin)); }

float LevelFraction(int x, int barW)
{
    const int span = barW - 2 * kLevelsMargin;
    if (span <= 0)
        return 0.0f;
    return std::clamp(static_cast<float>(x - kLevelsMargin) / static_cast<float>(span), 0.0f, 1.0f);
}

LevelMarker PickLevelMarker(const LevelsChannel& c, int barW, int barH, int x, int y)
{
    auto dist = [&](float f) { return std::abs(x - LevelX(f, barW)); };
    if (y < barH / 2) {
        const int db = dist(c.inBlack), dm = dist(c.inMid), dw = dist(c.inWhite);
        if (db == dw && db <= kLevelsCatch)
            return c.inWhite >= 0.5f ? LevelMarker::InBlack : LevelMarker::InWhite;
        if (dm <= kLevelsCatch && dm <= db && dm <= dw)
            return LevelMarker::InMid;
        if (db <= kLevelsCatch && db <= dw)
            return LevelMarker::InBlack;
        if (dw <= kLevelsCatch)
            return LevelMarker::InWhite;
        return LevelMarker::None;
    }
    const int db = dist(c.outBlack), dw = dist(c.outWhite);
    if (db == dw && db <= kLevelsCatch)
        return c.outWhite >= 0.5f ? LevelMarker::OutBlack : LevelMarker::OutWhite;
    if (db <= kLevelsCatch && db <= dw)
        return LevelMarker::OutBlack;
    if (dw <= kLevelsCatch)
        return LevelMarker::OutWhite;
    return LevelMarker::None;
}

void MoveLevelMarker(LevelsChannel& c, LevelMarker marker, float f)
{
    switch (marker) {
    case LevelMarker::InBlack: {
        f = std::min(f, c.inWhite);
        const float oldBlack = c.inBlack;
        if (c.inWhite != oldBlack) {
            const float mid = f + (c.inMid - oldBlack) / (c.inWhite - oldBlack) * (c.inWhite - f);
            c.inMid = std::min(std::max(mid, oldBlack), c.inWhite);
        } else {
            c.inMid = oldBlack;
        }
        c.inBlack = f;
        break;
    }
    case LevelMarker::InMid:
        c.inMid = std::min(std::max(f, c.inBlack), c.inWhite);
        break;
    case LevelMarker::InWhite: {
        f = std::max(f, c.inBlack);
        const float oldWhite = c.inWhite;
        if (oldWhite != c.inBlack) {
            const float mid = c.inBlack + (f - c.inBlack) * (c.inMid - c.inBlack) / (oldWhite - c.inBlack);
            c.inMid = std::min(std::max(mid, c.inBlack), oldWhite);
        } else {
            c.inMid = c.inBlack;
        }
        c.inWhite = f;
        break;
    }
    case LevelMarker::OutBlack:
        c.outBlack = f;
        break;
    case LevelMarker::OutWhite:
        c.outWhite = f;
        break;
    case LevelMarker::None:
        break;
    }
}

// ---- Histogram view ------------------------------------------------------------------------------

Histograms CountHistograms(const uint8_t* rgb, int64_t pixels)
{
    Histograms h{};
    for (int64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgb + i * 3;
        const int all = std::min(static_cast<int>(0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]), 255);
        ++h[0][static_cast<size_t>(all)];
        ++h[1][p[0]];
        ++h[2][p[1]];
        ++h[3][p[2]];
    }
    return h;
}

std::array<double, 256> ScaleHistogram(const std::array<uint32_t, 256>& counts)
{
    std::array<double, 256> out{};
    const uint32_t a = *std::max_element(counts.begin(), counts.end());
    const uint32_t b = *std::min_element(counts.begin(), counts.end());
    if (a == b) {
        // Every bin holds the same count (no picture, or a perfectly even one): the scale has no span.
        // An empty histogram draws nothing; an even one draws every bar at the height of a largest bin.
        out.fill(a == 0 ? 0.0 : 100.0 / 1.2);
        return out;
    }
    for (size_t i = 0; i < 256; ++i)
        out[i] = (static_cast<double>(counts[i]) - b) / ((static_cast<double>(a) - b) * 1.2) * 100;
    return out;
}

}  // namespace orvik_adjust
