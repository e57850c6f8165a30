// Locks between the Quorin programs that share one working folder.
//
// The job lock is held by the window program for its whole life and by every quorin-cli verb that
// opens the scanner (prescan, scan, device verbs): two jobs on one working folder would overwrite
// each other's working files and drive one scanner at once, so a second job is refused with a clear
// message. The settings lock is held only around a read-modify-write of a settings file and around
// the start-up clean-up, so one settings change never loses another's key; it is waited for.
//
// Both are flock(2) locks on files beside the working folder ("Quorin.lock" and
// "Quorin.settings.lock" next to "Quorin/"), which the working folder's clean-up never touches; the
// kernel drops them when the process ends, however it ends.
#pragma once

#include <wx/string.h>

#include <memory>
#include <string>

class OrvikFileLock {
public:
    ~OrvikFileLock();
    OrvikFileLock(const OrvikFileLock&) = delete;
    OrvikFileLock& operator=(const OrvikFileLock&) = delete;

    // Takes the lock file `path` (created when missing), trying for up to `waitMs` milliseconds
    // (0: once). Null when another process holds it (then `holder` is the process id it wrote, or 0)
    // or the file cannot be made (then `error` says why).
    static std::unique_ptr<OrvikFileLock> Take(const std::string& path, int waitMs, long* holder = nullptr,
                                               std::string* error = nullptr);

private:
    explicit OrvikFileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// The lock file of kind `suffix` (".lock", ".settings.lock") of the working folder `workDir`.
std::string WorkFolderLockPath(const wxString& workDir, const char* suffix);

// The job lock of g_strWorkDir, taken at once or not at all. Null when another job holds it; then
// `message` says so in a sentence that names the folder and the other process.
std::unique_ptr<OrvikFileLock> TakeJobLock(std::string& message);

// Holds the settings lock of g_strWorkDir for its life (waits up to `waitMs` for it). Nested guards
// in one process share the outermost one. Locked() is false when the lock could not be had in time.
class OrvikSettingsLock {
public:
    explicit OrvikSettingsLock(int waitMs = 20000);
    ~OrvikSettingsLock();
    OrvikSettingsLock(const OrvikSettingsLock&) = delete;
    OrvikSettingsLock& operator=(const OrvikSettingsLock&) = delete;
    bool Locked() const { return m_bLocked; }

private:
    bool m_bLocked = false;
};
