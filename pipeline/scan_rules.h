// The scan's pure rules: resolution clamps and interpolation factors, the mapping of a
// selection back to device coordinates, the nearest prescan crop, the start-number advance, the
// disk-space rule, the orientation change read off the grid and the file names of a selection.
// No device, no files: the job (pipeline/scan.cpp) calls these and tests check them directly.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/crop_record.h"
#include "image/image_modify.h"
#include "image/selection.h"

// (The model groups are flags of the model table, imageproc/model_facts.h: NativeResolution, Cap5000,
// the Interpolate... flags and the base resolution.)

// R clamped to the first and last entry of the scanner's resolution list (unchanged when the list
// is empty).
int ScanClampResolution(int dpi, const std::vector<int>& list);
// ScanParam resolution: 5000 on the 5000-dpi-cap models when R exceeds 5000, else the DPI setting.
int ScanDeviceResolution(int model, int scanDpi, int dpiSetting);

// Interpolation factors of step 25 for models that are neither native-resolution models nor the
// model with its own interpolation above 3600 dpi (Interpolate3600); both 1.0 (and false) when no
// interpolation applies (base resolution not below R).
bool ScanInterpolationFactors(int model, int scanDpi, double& fx, double& fy);

// The selection's rectangle mapped back through the frame's geometric edits (kind 1, newest first)
// and, on rotating models outside holder kind 3, turned a quarter to the left. `edits` is the frame's
// edit history (oldest first).
OrvikSelection ScanMapSelection(const OrvikSelection& sel,
                                const std::vector<std::unique_ptr<OrvikImageModify>>& edits, bool turnLeft);
// The area of a mapped selection in inches (ScanParam left, top, right, bottom).
struct ScanArea {
    float left = 0, top = 0, right = 0, bottom = 0;
};
ScanArea ScanAreaInches(const OrvikSelection& mapped, int selectionResolution);

// Index of the prescan crop whose scaled top-left corner is nearest the selection's (each crop
// scaled by the selection's reference width / the crop's prescan width); -1 without crops.
int ScanNearestCrop(const OrvikSelection& sel, const std::vector<OrvikCropRecord>& crops);

// StartNumber after a job: +1 while below the largest value of Digits + 1 digits, else 1; Digits
// above 5 always +1; negative numbers (-1: use the frame index) are kept.
int ScanAdvanceStartNumber(int startNumber, int digits);

// The disk-space rule: free MiB at least twice width x height x 6 bytes in MiB.
bool ScanDiskSpaceEnough(uint64_t freeBytes, int64_t width, int64_t height);

// The change that brings the file in line with the orientation grid (top-middle, middle-right).
enum class ScanOrientation {
    None,
    TurnRight,          // quarter turn clockwise
    HalfTurn,
    TurnLeft,           // quarter turn counter-clockwise
    MirrorLeftRight,
    MirrorTopBottom,
    TurnLeftMirrorLeftRight,
    TurnLeftMirrorTopBottom,
};
ScanOrientation ScanOrientationFromGrid(const OrvikOrientationGrid& grid);
// The start grid 6 1 8 / 7 5 3 / 2 9 4.
OrvikOrientationGrid ScanStartGrid();

// File stem of the report and the debug images: ImageName + the number part (when TrailingIndex is
// on) + "_".
wxString ScanFileStem(const wxString& imageName, bool trailingIndex, int digits, int startNumber, int filmIndex);
