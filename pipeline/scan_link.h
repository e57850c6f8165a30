// The scan's one door to the prescan pipeline: the current crop list and the multiple-exposure-used
// flag the prescan leaves behind, the levels it hands to the frame record, its preparation steps,
// the model-89 frame-position check and the preview re-analysis that the scan runs when the frame's
// analysis does not match the settings. Everything the scan needs from the prescan goes through
// these few functions.
#pragma once

#include <wx/string.h>

#include <cstdio>
#include <vector>

#include "image/crop_record.h"

class OrvikJobMonitor;
class OrvikScan;

// The process-wide current crop list (written by the prescan and its re-analysis).
std::vector<OrvikCropRecord>& ScanCurrentCropList();
// The multiple-exposure-used flag of the last prescan.
bool ScanMultipleExposureUsed();
// GEM and ROC levels as the prescan computes them for the frame record.
void ScanCurrentLevels(int& gemLevel, int& rocLevel);
// The prescan's preparation steps 2 to 6 (film type, catalogue film, holder format, progress,
// cancelled flag, film terms); messages through `monitor`.
void ScanPrescanPreparation(OrvikJobMonitor* monitor);
// Model 89 frame-position check on a colour file of the current RawGeometry; true when it passes.
bool ScanFramePositionCheck(const wxString& path);
// Repeats the prescan analysis on the scan thread with the report lines going to `report`. False
// when the job must end (a failed device scan: the cancelled flag is then set).
bool ScanPreviewReanalysis(OrvikJobMonitor* monitor, FILE* report);
