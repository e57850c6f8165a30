/*
 * Pure calculations for the scan job: resolution limits and interpolation factors, mapping a
 * selection into device inches, choosing a prescan crop, numbering and naming output, the
 * disk-space rule and the orientation change. No function keeps state; results depend only on the
 * arguments and the model table.
 */
#include "pipeline/scan_rules.h"

#include <algorithm>
#include <cmath>

#include "image/modify_geometry.h"
#include "imageproc/model_facts.h"

int ScanClampResolution(int dpi, const std::vector<int>& list)
{
    if (list.empty())
        return dpi;
    // Front is taken as the lowest and back as the highest entry: with {300, 600, 4800}, 7200
    // gives 4800 and 100 gives 300.
    return std::max(list.front(), std::min(dpi, list.back()));
}

int ScanDeviceResolution(int model, int scanDpi, int dpiSetting)
{
    return IPModelHas(model, IPModelFacts::Cap5000) && scanDpi > 5000 ? 5000 : dpiSetting;
}

bool ScanInterpolationFactors(int model, int scanDpi, double& fx, double& fy)
{
    fx = fy = 1.0;
    const IPModelFacts& m = IPModelFor(model);
    const int base = m.baseResolution;
    // Models with their own or native resolution, no base resolution, or a base that already
    // reaches the asked resolution stay at 1.0.
    if (m.Has(IPModelFacts::Interpolate3600) || m.Has(IPModelFacts::NativeResolution) || base <= 0 || base >= scanDpi)
        return false;
    // Example: base 2400 and 7200 dpi give f = 3.0; a width-only model with InterpolateWidthMax2
    // then gets fx 2.0 and fy 1.0.
    const double f = static_cast<double>(scanDpi) / base;
    if (m.Has(IPModelFacts::InterpolateVertical)) {
        fy = f;
    } else if (m.Has(IPModelFacts::Cap5000)) {
        fx = fy = f;
    } else {
        fx = f;
        if (m.Has(IPModelFacts::InterpolateWidthMax2))
            fx = std::min(fx, 2.0);
    }
    return true;
}

OrvikSelection ScanMapSelection(const OrvikSelection& sel,
                                const std::vector<std::unique_ptr<OrvikImageModify>>& edits, bool turnLeft)
{
    OrvikSelection out = sel.CopyGeometry();
    // Newest edit first, so the geometric edits (kind 1) are undone in reverse order; null entries
    // and other kinds are skipped.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        if (*it && (*it)->m_nKind == 1)
            out = (*it)->MapSelection(out);
    }
    // The device of a rotating model delivers the picture turned; the preview was turned back to
    // the left, so the rectangle goes the way the left-rotation edit maps rectangles back.
    if (turnLeft)
        out = OrvikImageModify_RotateL().MapSelection(out);
    return out;
}

ScanArea ScanAreaInches(const OrvikSelection& mapped, int resolution)
{
    ScanArea a;
    // A non-positive resolution yields an all-zero area.
    if (resolution <= 0)
        return a;
    const float r = static_cast<float>(resolution);
    a.left = mapped.m_nLeft / r;
    a.top = mapped.m_nTop / r;
    a.right = mapped.m_nRight / r;
    a.bottom = mapped.m_nBottom / r;
    return a;
}

int ScanNearestCrop(const OrvikSelection& sel, const std::vector<OrvikCropRecord>& crops)
{
    int best = -1;
    // Ties keep the earlier crop.
    double bestDistance = 1000000.0;
    for (size_t i = 0; i < crops.size(); ++i) {
        const OrvikCropRecord& c = crops[i];
        // Example: reference width 2000, prescan width 1000 and crop left 100 are compared as 200
        // against the selection's left.
        const double scale = c.prescanWidth > 0 ? static_cast<double>(sel.m_nRefWidth) / c.prescanWidth : 1.0;
        const double dx = c.left * scale - sel.m_nLeft;
        const double dy = c.top * scale - sel.m_nTop;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int ScanAdvanceStartNumber(int n, int digits)
{
    if (n < 0)
        return n;
    if (digits > 5)
        return n + 1;
    // largest is digits+1 nines: digits 2 gives 999, so 998 becomes 999 and 999 wraps to 1.
    int largest = 9;
    for (int d = 0; d < std::max(digits, 0); ++d)
        largest = largest * 10 + 9;
    return n < largest ? n + 1 : 1;
}

bool ScanDiskSpaceEnough(uint64_t freeBytes, int64_t width, int64_t height)
{
    // Free space is floored to whole MiB. Example: 4000 x 3000 pixels is about 68.7 MiB, so 138
    // MiB must be free.
    const double freeMiB = static_cast<double>(freeBytes / (1024 * 1024));
    const double imageMiB = static_cast<double>(std::max<int64_t>(width, 0)) * std::max<int64_t>(height, 0) * 6.0 /
                            (1024.0 * 1024.0);
    return freeMiB >= 2.0 * imageMiB;
}

OrvikOrientationGrid ScanStartGrid() { return {{{6, 1, 8}, {7, 5, 3}, {2, 9, 4}}}; }

ScanOrientation ScanOrientationFromGrid(const OrvikOrientationGrid& g)
{
    // Only the top-middle and middle-right cells decide; the start grid's 1 and 3 mean no change,
    // and any unmatched pair gives the last case.
    const int a = g[0][1], b = g[1][2];
    if (a == 1 && b == 3) return ScanOrientation::None;
    if (a == 7 && b == 1) return ScanOrientation::TurnRight;
    if (a == 9 && b == 7) return ScanOrientation::HalfTurn;
    if (a == 3 && b == 9) return ScanOrientation::TurnLeft;
    if (a == 1 && b == 7) return ScanOrientation::MirrorLeftRight;
    if (a == 9 && b == 3) return ScanOrientation::MirrorTopBottom;
    if (a == 3 && b == 1) return ScanOrientation::TurnLeftMirrorLeftRight;
    return ScanOrientation::TurnLeftMirrorTopBottom;
}

wxString ScanFileStem(const wxString& imageName, bool trailingIndex, int digits, int startNumber, int filmIndex)
{
    wxString stem = imageName;
    if (trailingIndex) {
        // Start number -1 numbers by frame, 1-based; the width is digits+1 with zero padding, so
        // digits 2 makes 7 into 007.
        const int number = startNumber == -1 ? filmIndex + 1 : startNumber;
        const wxString format = wxString::Format("%%0%dd", std::max(digits, 0) + 1);
        stem += wxString::Format(format, number);
    }
    return stem + "_";
}
