// What the scan and its upload step need from outside the program (free disk space, a helper
// program started from an argument vector, the internet test, opening a folder, the host-mode
// hand-shake wait), as one table of replaceable functions. Empty functions mean the real thing;
// tests fill them in.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Seams for tests: replace what the job asks of the system. Empty functions mean the real thing.
struct OrvikScanHooks {
    // Free space in bytes of the disk holding `folder` (the disk-space test); default statvfs.
    std::function<uint64_t(const wxString& folder)> freeSpace;
    // Starts a helper program with an argument vector, not waited for; default posix_spawn of the
    // program beside the executable. Returns false when it could not be started.
    std::function<bool(const std::vector<std::string>& argv)> startProgram;
    // The upload's internet test; default InternetReachable() of the update logic.
    std::function<bool()> internetTest;
    // Opens a folder in the file browser; default xdg-open with the folder as one argument.
    std::function<void(const wxString& folder)> openFolder;
    // The host-mode hand-shake wait: 100 ms steps until "image_exit.tmp" exists or "image_ok.tmp"
    // was removed; `stepMs` shortens the steps in tests, `maxWaitMs` (0: no limit) ends the wait.
    int hostStepMs = 100;
    int hostMaxWaitMs = 0;
    // Called on the scan thread after each selection is finished (its number from 0); tests use it
    // to stop a job between selections.
    std::function<void(int selection)> selectionDone;
    // Called on the scan thread of a frame of a series once the device has delivered every picture
    // of the frame (its 0-based index), before the frame is handed over for processing; tests use it
    // to stop a frame while its device part is still running.
    std::function<void(int frame)> frameDelivered;
};
OrvikScanHooks& ScanHooks();
// Free bytes on the disk of `folder`, through the hook when one is set.
uint64_t ScanFreeSpace(const wxString& folder);
void ResetScanHooks();
