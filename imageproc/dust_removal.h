// Infrared dust removal: finds defects (dark in the infrared plane) and fills them from their
// neighbours. IrDustRemoval reads an RGB and an infrared raw file band by band and writes a new RGB
// file; MergeIsdr works on one band in memory (it changes the RGB band and writes the output band).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "imageproc/image_process.h"
#include "imageproc/raw_image.h"

// Result codes of the dust removal phases and of MergeIsdr.
enum IPIsdrResult : int {
    IP_ISDR_CANCELLED = -1,      // the dust-removal cancel flag was set
    IP_ISDR_NOT_ONE_CHANNEL = 803,
    IP_ISDR_ODD_PAIRED = 805,    // paired-sample images with an odd width
    IP_ISDR_FAILED = 1003,       // MergeIsdr: a phase failed
};

// The parameter block, process-wide, set before each run (see MergeIsdr and ScanIrCrop).
struct IPIsdrParams {
    int32_t filmClass = 2;            // 1 positive, 2 negative, 4 black-and-white
    int32_t resolution = 0;           // dots per inch
    int32_t insetLeft = 0, insetTop = 0, insetRight = 0, insetBottom = 0;
    float areaLeft = 0, areaTop = 0, areaRight = 100, areaBottom = 100;  // percent
    float defectFactor = 0.99f;
    float areaThreshold = 8.0f;       // percent
    int32_t baseMarginNormal = 0;
    int32_t baseMarginOpaque = 1;
    int32_t edgeBandH = 150, edgeBandV = 150;    // thousandths of the rectangle
    int32_t edgeLevelH = 980, edgeLevelV = 980;  // thousandths
    float sparseShare = 0.1f;         // percent of the rectangle's area

    // Results of the statistics phase (sample scale).
    int32_t thresholdLevel = 0;
    int32_t visibleHigh = 0, visibleLow = 0;
    int32_t irHigh = 0, irLow = 0;
    bool dyeOpaque = false;
    int32_t margin = 0;
    int32_t irPeak = 0;

    IPRect processing;                // the infrared area moved in by the insets (inclusive)

    // Results of the detection phase.
    int32_t baseThreshold = 0;
    int32_t spreadCount = 0;
};

extern IPIsdrParams g_IsdrParams;
// The film class the analysis object holds; the caller sets it before ScanIrCrop and IrDustRemoval.
extern std::atomic<int32_t> g_nIsdrFilmClass;
// Set by the GUI thread to cancel a running dust removal (MergeIsdr then returns 1003).
extern std::atomic<bool> g_bIsdrCancel;
// When set, IrDustRemoval writes every band's RGB, infrared and result to "<prefix>RGB_%02d.raw",
// "<prefix>IR_%02d.raw" and "<prefix>ISDR_%02d.raw".
extern std::atomic<bool> g_bIsdrDebugDump;

// Puts the parameter block, film class and both flags back to their start values.
void IsdrResetState();

// Sets the run's inputs in the parameter block (film class, resolution and the fixed values above);
// the statistics results stay as they are.
void IsdrSetRunInputs(int filmClass, int resolution);

// Margin by resolution and film kind (statistics phase, step i).
int IsdrMargin(int resolution, bool dyeOpaque, float defectFactor, int baseNormal, int baseOpaque);

// Constants of the repair: reach L, step count n, base weight b, samples per walk k.
struct IPIsdrRepairConstants {
    int reach = 0, steps = 0, baseWeight = 0, samples = 0;
};
IPIsdrRepairConstants IsdrRepairConstants(int resolution);

// First working level of the detection (60 % of full + 1; above 3600 dpi that x 0.8 + 1).
int IsdrFirstWorkingLevel(int bits, int resolution);

// Output raise of a repaired sample: c + c q / 3000 below 7 % of full, else c + c q / 1000, with
// q = 25 at 8 bits and 20 at 16 bits, limited to 0..full - 1 (200 -> 205 and 10 -> 10 at 8 bits).
int IsdrOutputRaise(int value, int bits);

// Phase 1 on an infrared image: the infrared area (inclusive), then the insets applied. An empty
// rectangle (right < left or bottom < top) when no usable column is found (an all-black or all-white
// plane). 803 when the image is not one-channel.
int IsdrFindInfraredArea(const CIP_RawImg& ir, float areaThreshold, IPRect& area);

// Phase 2 over `rect` of the band pair; stores its results in g_IsdrParams.
int IsdrStatistics(const CIP_RawImg& ir, const CIP_RawImg& rgb, const IPRect& rect);

// Phase 3: builds the defect mask (full - 1 clean, 0 defect) over g_IsdrParams.processing.
int IsdrDetect(const CIP_RawImg& ir, const CIP_RawImg& rgb, std::vector<uint16_t>& mask);

// Phase 4: repairs the mask's defects in `rgb` and writes the raised fills into `out`.
int IsdrRepair(const CIP_RawImg& ir, CIP_RawImg& rgb, std::vector<uint16_t>& mask, CIP_RawImg& out);

// One band: phases 1, 3 and 4 with the statistics already in the parameter block. `limit`, when it
// has an area, bounds the processing rectangle (band coordinates). 0, or 1003 when a phase failed
// (the output band then holds what it held before the failing phase).
int MergeIsdr(CIP_RawImg& ir, CIP_RawImg& rgb, CIP_RawImg& out, int resolution, const IPRect* limit = nullptr);

// The banded driver over files of the current geometry. `rect` (inclusive, image coordinates) bounds
// the area to clean; null for the whole infrared area. Pass the frame, not ScanIrCrop's rectangle:
// that one lies 3 % inside the frame (for steady statistics) and would leave the frame's edges dusty. Returns the number of bands processed, 0 when a file
// cannot be opened or the infrared file is shorter than the image.
int IrDustRemoval(const char* rgbFile, const char* prefix, const char* irFile, const char* output,
                  const IPRect* rect, int resolution);

// Finds the usable infrared area of a crop, runs the statistics on it and returns the crop record.
// The whole image when a file cannot be opened. `holder` is accepted for the caller's interface; the
// search does not depend on it.
IPCropRecord ScanIrCrop(const char* rgbFile, const char* irFile, int holder);
