/*
 * Defines the pipeline globals at their start values. ResetPipelineState writes the same values
 * back, then clears the job flags and the scan's state, so a new job or test starts from one known
 * state.
 */
#include "pipeline/pipeline_state.h"

#include "pipeline/job_monitor.h"
#include "pipeline/scan.h"

std::vector<OrvikCropRecord> g_lstCurrentCrops;
int32_t g_nHolderFormatCode = 0;
int32_t g_nStartFrame = 0;
uint8_t g_abFocusDone[2] = {0, 0};
uint8_t g_bAlignmentDone = 0;
uint8_t g_bDminDone = 0;
uint8_t g_bMultipleExposureUsed = 0;
int32_t g_nPrescanGEMLevel = 0;
int32_t g_nPrescanROCLevel = 0;
int32_t g_nPreferencesFilmType = -1;
int32_t g_nFilmTermWaitMs = 1000;

void ResetPipelineState()
{
    g_lstCurrentCrops.clear();
    g_nHolderFormatCode = 0;
    g_nStartFrame = 0;
    g_abFocusDone[0] = g_abFocusDone[1] = 0;
    g_bAlignmentDone = 0;
    g_bDminDone = 0;
    g_bMultipleExposureUsed = 0;
    g_nPrescanGEMLevel = 0;
    g_nPrescanROCLevel = 0;
    g_nPreferencesFilmType = -1;
    g_nFilmTermWaitMs = 1000;
    // The job flags and the scan state are reset by their own modules' functions.
    ResetJobFlags();
    ResetScanState();
}
