// The rules of the image adjustment dialog that need no window, so they are tested directly: the
// preview views' shown size and pointer mapping, the variations' shrinking, the curve view's point
// rules, the levels bar's marker rules and the histogram view's counting and scaling.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imageproc/ip_curve.h"

namespace orvik_adjust {

// ---- Preview views -------------------------------------------------------------------------------

// How a picture of picW x picH is shown in a view of viewW x viewH at zoom level 0..4.
struct ViewLayout {
    int shownW = 0, shownH = 0;
    bool hScroll = false, vScroll = false;  // scroll bar enabled
    int hRange = 0, vRange = 0;             // shown size minus view size when enabled
};
// Level 0: own size when it fits, else scaled to the view's width (aspect kept) and, if then too tall,
// to its height; no scrolling. Level k: (k + 1) times when the picture fits the view, k times when it
// does not; a scroll bar wherever the shown picture is larger than the view.
ViewLayout LayoutView(int picW, int picH, int viewW, int viewH, int zoom);
// Where the shown picture starts in the view: centred, or at minus the scroll position when the zoom
// is above 0 and the picture is larger than the view (per axis).
void ShownOrigin(const ViewLayout& layout, int viewW, int viewH, int zoom, int scrollX, int scrollY, int& x0,
                 int& y0);
// The picture pixel under view position (mx, my); false when the position is outside the shown picture.
bool ViewToPicture(const ViewLayout& layout, int picW, int picH, int viewW, int viewH, int zoom, int scrollX,
                   int scrollY, int mx, int my, int& px, int& py);

// Variations: width and height multiplied by 0.9 (integer sizes) again and again until they fit
// areaW x areaH. A size that would reach 0 stops at 0 x 0 (nothing fits an empty area).
void ShrinkToFit(int w, int h, int areaW, int areaH, int& outW, int& outH);

// ---- Curve view ----------------------------------------------------------------------------------

constexpr int kCurveMaxPoints = 6;
constexpr int kCurveCatch = 20;  // pixels in x within which a click or drag catches a point

// Back to the two end points (0, 0) and (w, h).
void ResetCurve(IP_Curve& curve, int w, int h);
// Left button down at view position (x, y) in a w x h view. Returns true when the list changed.
bool CurveClick(IP_Curve& curve, int w, int h, int x, int y);
// Moving with the left button down at (x, y). Returns true when the list changed.
bool CurveDrag(IP_Curve& curve, int w, int h, int x, int y);
// The curve's value drawn at x: the Lagrange value, limited above by h.
double CurveSample(const IP_Curve& curve, int x, int h);
// The read-outs at pointer x: input = trunc(x / w x 100); output = trunc(curve(x) / h x 100) in 0..100.
int CurveInputPercent(int x, int w);
int CurveOutputPercent(const IP_Curve& curve, int x, int h);

// ---- Levels bar ----------------------------------------------------------------------------------

struct LevelsChannel {
    float outBlack = 0, outWhite = 1, inBlack = 0, inMid = 0.5f, inWhite = 1;
};
enum class LevelMarker { None, InBlack, InMid, InWhite, OutBlack, OutWhite };

constexpr int kLevelsMargin = 10;
constexpr int kLevelsCatch = 5;

// x of a fraction: 10 + f x (W - 20). Fraction of a pointer x: (x - 10) / (W - 20) limited to 0..1.
int LevelX(float f, int barW);
float LevelFraction(int x, int barW);
// The marker a left button down at (x, y) picks: input markers in the upper half (y < H / 2),
// output markers in the lower half.
LevelMarker PickLevelMarker(const LevelsChannel& c, int barW, int barH, int x, int y);
// Moves the picked marker to fraction f: input black stops at the input white and input white at the
// input black, the midtone keeping its relative place between them; the midtone stays between them;
// the output markers are not limited against each other.
void MoveLevelMarker(LevelsChannel& c, LevelMarker marker, float f);

// ---- Histogram view ------------------------------------------------------------------------------

// Counts of an 8-bit RGB buffer: [0] all (trunc(0.3 R + 0.59 G + 0.11 B) limited to 255), [1] red,
// [2] green, [3] blue.
using Histograms = std::array<std::array<uint32_t, 256>, 4>;
Histograms CountHistograms(const uint8_t* rgb, int64_t pixels);
// Bar heights 0..100: (count - smallest) / ((largest - smallest) x 1.2) x 100.
std::array<double, 256> ScaleHistogram(const std::array<uint32_t, 256>& counts);

}  // namespace orvik_adjust
