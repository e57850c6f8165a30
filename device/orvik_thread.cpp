/*
 * Starts each worker on a detached thread that polls a start flag, runs Entry, logs any exception
 * and then deletes its own object; creating one also lowers the process nice value by 5.
 */
#include "device/orvik_thread.h"

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>

#include "app/log.h"

namespace {
std::mutex g_priorityLock;
bool g_bPrioritySaved = false;
int g_nSavedPriority = 0;
}  // namespace

void RaiseProcessPriority()
{
    std::lock_guard<std::mutex> lock(g_priorityLock);
    if (!g_bPrioritySaved) {
        // getpriority can validly return -1, so only errno tells a failed read.
        errno = 0;
        const int current = getpriority(PRIO_PROCESS, 0);
        if (errno != 0)
            return;
        g_nSavedPriority = current;
        g_bPrioritySaved = true;
    }
    // Works from the first saved value, so repeated calls stay at saved minus 5 (0 gives -5)
    // instead of sinking further.
    setpriority(PRIO_PROCESS, 0, g_nSavedPriority - 5);  // refused without privileges: ignored
}

void RestoreProcessPriority()
{
    std::lock_guard<std::mutex> lock(g_priorityLock);
    if (g_bPrioritySaved)
        setpriority(PRIO_PROCESS, 0, g_nSavedPriority);
}

void OrvikSleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

OrvikThread::OrvikThread()
{
    RaiseProcessPriority();
    // The thread ends with delete this, so the object must be heap-allocated.
    std::thread([this] { Body(); }).detach();
}

OrvikThread::~OrvikThread() = default;

void OrvikThread::Body()
{
    // Entry waits, checking every 100 ms, until m_bStart is set.
    while (!m_bStart.load())
        OrvikSleep(100);
    try {
        Entry();
    } catch (const std::exception& e) {
        ORVIK_LOG(wxString("worker thread ended by an exception: ") + e.what(), LOG_ERROR);
    } catch (...) {
        ORVIK_LOG("worker thread ended by an exception", LOG_ERROR);
    }
    delete this;
}
