#include "app/orvik_thread.h"

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "app/log.h"

namespace {
// The nice value found at start-up; on Linux each thread has its own.
const int g_nStartNice = [] {
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? value : 0;
}();
}  // namespace

void RaiseProcessPriority()
{
    setpriority(PRIO_PROCESS, 0, g_nStartNice - 5);  // refused without privileges: ignored
}

void RestoreProcessPriority()
{
    setpriority(PRIO_PROCESS, 0, g_nStartNice);
}

void OrvikSleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

OrvikThread::OrvikThread()
{
    std::thread([this] { Body(); }).detach();
}

OrvikThread::~OrvikThread() = default;

void OrvikThread::Body()
{
    RaiseProcessPriority();  // this worker thread only: Linux keeps a nice value per thread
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
