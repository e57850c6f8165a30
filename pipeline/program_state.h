// Every subsystem's program-wide state back to its start values in one call. Each subsystem keeps
// one reset of its own: ResetProgramState (app/, with the image library's shared values),
// IPResetAnalysis (the analysis object), ResetSettingsState (settings and language tables),
// ResetUpdateSettings (update/), ResetDeviceState (model table, device choice, message sink),
// ResetImageState (frame list, edits) and ResetPipelineState (crops, run flags, job flags, scan
// state and hooks). A new subsystem adds its reset here. The tests' fresh start (FreshHome) runs it.
#pragma once

void ResetAllProgramState();
