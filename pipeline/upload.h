// The scan's hand-over of finished files: the upload step (a copy of the file handed to the
// uploader helper programs, started and not waited for), opening the output folder in the file
// browser, and the one way the scan starts a helper program (an argument vector, never a shell).
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

class OrvikJobMonitor;

// Starts `argv[0]` with the arguments that follow, not waited for (the child is reaped in the
// background). A bare program name is looked up beside the running executable first, then on the
// PATH. False when it could not be started. Goes through ScanHooks().startProgram when set.
bool StartHelperProgram(const std::vector<std::string>& argv);

// The command line of an uploader: program, "Velmora", "uploader", the copy's path,
// "ShowSuccessMsg" or "NoShowSuccessMsg", the language.
std::vector<std::string> UploaderCommand(const std::string& program, const wxString& copyPath, bool showSuccess,
                                         const wxString& lang);

// The upload step after a saved file: only in the sharing edition, with Sharing or CloudStorage on,
// not in host mode, with the controller's cancel flag clear and the internet found reachable by the
// scan dialog. Tests the internet (a failure shows "Dialog_Internet_WarningMsg" through `monitor`
// and skips the upload), copies the file into the working folder as ImageName + number + extension,
// and starts OrvikFacebook (Sharing) and OrvikDropBox (CloudStorage) on the copy. `last`: this is the
// job's last selection (the success message is asked for only then, and only when the scan command
// asked for it). True when at least one uploader was started.
bool UploadScannedFile(const wxString& outputPath, bool last, OrvikJobMonitor* monitor);

// Opens `folder` in the desktop's file browser (xdg-open with the folder as its one argument).
// False when the browser could not be started (no xdg-open).
bool OpenOutputFolder(const wxString& folder);
