/*
 * Puts every subsystem's program-wide state back to its start values by calling each subsystem's
 * own reset, one after another.
 */
#include "pipeline/program_state.h"

#include "app/globals.h"
#include "device/device_state.h"
#include "image/image_state.h"
#include "imageproc/image_process.h"
#include "pipeline/pipeline_state.h"
#include "settings/settings.h"
#include "update/update_settings.h"

void ResetAllProgramState()
{
    ResetProgramState();
    ResetSettingsState();
    ResetUpdateSettings();
    ResetImageState();
    IPResetAnalysis();
    ResetDeviceState();
    ResetPipelineState();
}
