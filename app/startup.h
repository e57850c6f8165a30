// Start-up and exit steps of the application that need no window: folders, the version marker,
// host-mode files, the single-instance check and the shared work buffer. The GUI application object
// (ui/) and tests call these.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <wx/defs.h>

constexpr uint16_t kVersionMarkerValue = 10075;

// $XDG_DATA_HOME (default ~/.local/share) with a trailing "/".
wxString LocalDataDir();
// An XDG user folder ("PICTURES", "DOCUMENTS") from $XDG_CONFIG_HOME/user-dirs.dirs, default
// $HOME/Pictures or $HOME/Documents; no trailing "/". The folder may not exist.
wxString XdgUserDir(const wxString& name);

// Step 1 of start-up: working and output folders, the version marker and its first-start clean-up.
// Sets g_strWorkDir and g_strSaveDir. Returns the marker value that was found (50000 when the
// marker was missing).
int PrepareFolders();

// Set by the application when PrepareFolders found no marker of this version: a first start (or a
// start after another version), whose working folder and settings begin afresh. The main window then
// tells once that Quorin looks for updates and where that is turned off.
extern bool g_bAnnounceUpdateCheck;

// The system's name, release and machine ("Linux 6.1.0-18-amd64 x86_64"), asked of the kernel with
// uname(2): the reports and the About box show it, and no shell is started for it.
wxString OsDescription();

// True when the command line (argc counts the program name) makes this a host-mode start.
bool IsHostModeCommandLine(int argc);

// Creates the empty file "image_ok.tmp" in the working folder (the host waits for it).
void CreateHostOkFile();
// True when the host asked this program to end ("image_exit.tmp" exists in the working folder).
bool HostExitRequested();

// Allocates the shared work buffer (300 MiB unless told otherwise). False when it cannot.
bool AllocateWorkBuffer(int64_t bytes = 314572800);
void FreeWorkBuffer();

// Deletes every regular file directly in `folder` (no sub-folders, no shell); with a non-empty
// `extension` (".raw") only files ending in it. Returns the number deleted.
int DeleteFilesIn(const wxString& folder, const wxString& extension = wxString());

// Finds the program folder (given by --program-dir, $QUORIN_PROGRAM_DIR, or the executable's folder)
// and makes it the current directory. False when it does not exist.
bool EnterProgramDir(const wxString& option, const wxString& argv0);

// Output files are written as "<name>.part" beside the final name and renamed when complete. Each
// part file's path is noted in "output_parts.txt" in the working folder before the file is made, so
// one left behind by a killed program is removed at the next start or job (which calls
// RemoveLeftoverOutputParts while it holds the working folder's job lock; it returns how many it
// removed). OutputPartDone tells that a noted part file was renamed or removed; the list goes when
// none is left open.
void NoteOutputPart(const std::string& path);
void OutputPartDone();
int RemoveLeftoverOutputParts();

// Exit steps that need no window; the checker is released by the caller before this runs. In
// engineer mode the working folder is shown by `openFolder` (the desktop's file manager, which the
// windows reach; null: not shown).
void RunExitSteps(const std::function<void(const wxString& folder)>& openFolder = nullptr);
