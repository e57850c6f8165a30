#include "pipeline/scan_rules.h"

#include <algorithm>
#include <cmath>

#include "image/modify_geometry.h"

bool ScanIsNativeResolutionModel(int m)
{
    if (m == 48 || m == 49 || m == 58 || m == 61 || m == 77)
        return false;
    if ((m >= 64 && m <= 67) || (m >= 70 && m <= 72) || (m >= 83 && m <= 93))
        return false;
    return true;
}

int ScanBaseResolution(int m)
{
    switch (m) {
    case 48: case 65: case 87: case 92: return 3600;
    case 58: case 70: case 71: case 72: case 77: case 83: case 84: case 85: case 89: case 90: case 91: case 93:
        return 5000;
    case 61: case 64: case 66: case 67: case 86: return 3200;
    case 88: return 1800;
    default: return 0;
    }
}

bool ScanIs5000CapModel(int m) { return m == 77 || m == 83 || m == 84; }

int ScanClampResolution(int dpi, const std::vector<int>& list)
{
    if (list.empty())
        return dpi;
    return std::max(list.front(), std::min(dpi, list.back()));
}

int ScanDeviceResolution(int model, int scanDpi, int dpiSetting)
{
    return ScanIs5000CapModel(model) && scanDpi > 5000 ? 5000 : dpiSetting;
}

bool ScanInterpolationFactors(int model, int scanDpi, double& fx, double& fy)
{
    fx = fy = 1.0;
    const int base = ScanBaseResolution(model);
    if (model == 49 || ScanIsNativeResolutionModel(model) || base <= 0 || base >= scanDpi)
        return false;
    const double f = static_cast<double>(scanDpi) / base;
    if (model == 58 || model == 85 || model == 89) {
        fy = f;
    } else if (ScanIs5000CapModel(model)) {
        fx = fy = f;
    } else {
        fx = f;
        if (model == 90 || model == 91 || model == 93)
            fx = std::min(fx, 2.0);
    }
    return true;
}

OrvikSelection ScanMapSelection(const OrvikSelection& sel,
                                const std::vector<std::unique_ptr<OrvikImageModify>>& edits, bool turnLeft)
{
    OrvikSelection out = sel.CopyGeometry();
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
    double bestDistance = 1000000.0;
    for (size_t i = 0; i < crops.size(); ++i) {
        const OrvikCropRecord& c = crops[i];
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
    int largest = 9;
    for (int d = 0; d < std::max(digits, 0); ++d)
        largest = largest * 10 + 9;
    return n < largest ? n + 1 : 1;
}

bool ScanDiskSpaceEnough(uint64_t freeBytes, int64_t width, int64_t height)
{
    const double freeMiB = static_cast<double>(freeBytes / (1024 * 1024));
    const double imageMiB = static_cast<double>(std::max<int64_t>(width, 0)) * std::max<int64_t>(height, 0) * 6.0 /
                            (1024.0 * 1024.0);
    return freeMiB >= 2.0 * imageMiB;
}

OrvikOrientationGrid ScanStartGrid() { return {{{6, 1, 8}, {7, 5, 3}, {2, 9, 4}}}; }

ScanOrientation ScanOrientationFromGrid(const OrvikOrientationGrid& g)
{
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
        const int number = startNumber == -1 ? filmIndex + 1 : startNumber;
        const wxString format = wxString::Format("%%0%dd", std::max(digits, 0) + 1);
        stem += wxString::Format(format, number);
    }
    return stem + "_";
}
