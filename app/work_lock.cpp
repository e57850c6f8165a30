/*
 * Implements the flock(2) locks between Quorin programs. OrvikFileLock::Take opens or creates the
 * lock file and retries a non-blocking exclusive flock every 20 ms until the wait runs out. It
 * then writes its process id into the file so a refused process can name the holder. TakeJobLock
 * tries once and turns a refusal into a message. OrvikSettingsLock keeps one file lock per
 * process, counted under a mutex: nested guards take the file only at the outermost level and
 * release it when the last guard ends.
 */
#include "app/work_lock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/globals.h"
#include "app/log.h"

OrvikFileLock::~OrvikFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);  // closing the only descriptor releases the lock
}

std::unique_ptr<OrvikFileLock> OrvikFileLock::Take(const std::string& path, int waitMs, long* holder,
                                                   std::string* error)
{
    if (holder)
        *holder = 0;
    // O_NOFOLLOW refuses a symlink at the path, O_CLOEXEC keeps the descriptor out of child
    // processes, and a new file gets mode 0600.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // With waitMs 0 the deadline is already reached, so a busy lock gives up after one try.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK and EINTR are retried; any other error gives null with `error` set.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            if (error)
                *error = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= until) {
            if (holder) {
                char text[32] = {0};
                // Reads at most 31 bytes of the holder's text; an empty file, as when the holder
                // has not written yet, yields 0.
                const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
                *holder = n > 0 ? std::strtol(text, nullptr, 10) : 0;
            }
            ::close(fd);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The holder's process id, for the message another process shows.
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    // Truncating first keeps a shorter id from leaving digits of an older one; a failed write is
    // ignored.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // only informative
    }
    return std::unique_ptr<OrvikFileLock>(new OrvikFileLock(fd));
}

std::string WorkFolderLockPath(const wxString& workDir, const char* suffix)
{
    std::string dir = NarrowPath(workDir);
    // Trailing slashes are dropped so the suffix lands beside the folder: "/data/Quorin/" with
    // ".lock" gives "/data/Quorin.lock". A lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir + suffix;
}

namespace {
void MakeParent(const std::string& lockPath)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(lockPath).parent_path(), ec);
}
}  // namespace

std::unique_ptr<OrvikFileLock> TakeJobLock(std::string& message)
{
    const std::string path = WorkFolderLockPath(g_strWorkDir, ".lock");
    MakeParent(path);
    long holder = 0;
    std::string error;
    auto lock = OrvikFileLock::Take(path, 0, &holder, &error);
    if (lock)
        return lock;
    // An error text means open or flock failed; an empty one means another process holds the lock.
    if (!error.empty()) {
        message = error;
    } else {
        message = "the working folder " + NarrowPath(g_strWorkDir) + " is in use by another Quorin program";
        if (holder > 0)
            message += " (process " + std::to_string(holder) + ")";
        message += "; try again when it has finished";
    }
    return nullptr;
}

namespace {
std::mutex g_settingsLockGuard;
int g_nSettingsLockDepth = 0;
std::unique_ptr<OrvikFileLock> g_pSettingsLock;
}  // namespace

OrvikSettingsLock::OrvikSettingsLock(int waitMs)
{
    std::lock_guard<std::mutex> guard(g_settingsLockGuard);
    // Only the outermost guard takes the file lock; inner guards only raise the depth.
    if (g_nSettingsLockDepth == 0) {
        const std::string path = WorkFolderLockPath(g_strWorkDir, ".settings.lock");
        MakeParent(path);
        std::string error;
        g_pSettingsLock = OrvikFileLock::Take(path, waitMs, nullptr, &error);
        if (!g_pSettingsLock) {
            ORVIK_LOG(wxString::FromUTF8((error.empty() ? "settings lock busy: " + path : error).c_str()),
                      LOG_WARNING);
            // On failure the depth is not raised and m_bLocked stays false, so the destructor does
            // nothing.
            return;
        }
    }
    ++g_nSettingsLockDepth;
    m_bLocked = true;
}

OrvikSettingsLock::~OrvikSettingsLock()
{
    if (!m_bLocked)
        return;
    std::lock_guard<std::mutex> guard(g_settingsLockGuard);
    // The file lock is released only when the last guard of the process ends.
    if (--g_nSettingsLockDepth == 0)
        g_pSettingsLock.reset();
}
