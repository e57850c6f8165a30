// Process-wide values of the prescan and scan pipelines: the current crop list, the holder format
// and start frame given to the library, the run-long "done" flags of focus, alignment and film-base
// measurement, the multiple-exposure-used flag read by the scan, and the levels handed on to the
// displayed image. ResetPipelineState puts these, the job flags (pipeline/job_monitor.h) and the
// scan's state and hooks (ResetScanState, pipeline/scan.h) back to their start values.
#pragma once

#include <cstdint>
#include <vector>

#include "image/crop_record.h"

// The current crop list: one record per picture found by the last prescan (or copied from the
// displayed image by the scan).
extern std::vector<OrvikCropRecord> g_lstCurrentCrops;

// Holder format code of the library: 1 for holder kind 2, 2 for holder kind 3, else 0; for 1 and 2
// the FilmIndex setting is the start frame.
extern int32_t g_nHolderFormatCode;
extern int32_t g_nStartFrame;

// Focus marks, one per holder class: [0] holder kind 1, [1] every other kind. Set once AutoFocus
// ran for that class (by a prescan or by the focus command); a prescan focuses only while the mark
// of the inserted holder's class is clear.
extern uint8_t g_abFocusDone[2];
// The focus mark index of a holder kind.
inline int FocusMarkIndex(int32_t holderKind) { return holderKind == 1 ? 0 : 1; }

// Film-base alignment and film-base (Dmin) measurement, each at most once per program run.
extern uint8_t g_bAlignmentDone;
extern uint8_t g_bDminDone;

// Set when a prescan scanned with multiple exposure (the scan reads it).
extern uint8_t g_bMultipleExposureUsed;

// GEM and ROC levels of the last prescan (handed on to the displayed image).
extern int32_t g_nPrescanGEMLevel;
extern int32_t g_nPrescanROCLevel;

// The film type the Preferences dialog shows and last showed (0 positive, 1 negative, 2 black and
// white; -1: not opened yet, the current film type is used). The resampling after the scan
// (ResampleAfterScan models) takes PrescanDPI of this film type.
extern int32_t g_nPreferencesFilmType;

// The pause after each film-term stage of the prescan, in ms (1000; tests shorten it).
extern int32_t g_nFilmTermWaitMs;

// Back to the start values.
void ResetPipelineState();
