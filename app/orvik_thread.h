// OrvikThread: the base of every worker thread. Construction starts the thread at once; it waits in
// 100 ms sleeps until the creator sets the start flag (after filling in the subclass's fields), runs
// Entry, and then deletes its own object. Nothing thrown in Entry leaves the thread: it is logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class OrvikThread {
public:
    OrvikThread();
    virtual ~OrvikThread();
    OrvikThread(const OrvikThread&) = delete;
    OrvikThread& operator=(const OrvikThread&) = delete;

    // Lets the body run. The object may be gone as soon as this returns.
    void Start() { m_bStart.store(1); }

protected:
    virtual void Entry() = 0;

private:
    void Body();

    std::atomic<uint8_t> m_bStart{0};
    int32_t m_nReserved = 1;
};

// Priority, best effort (an unprivileged process may not raise it). Linux keeps a nice value per
// thread: Raise lifts the calling thread above the start value (every worker does it for itself),
// Restore puts the calling thread back to the start value.
void RaiseProcessPriority();
void RestoreProcessPriority();

// Sleeps in small steps so tests can shorten device waits; `ms` as given.
void OrvikSleep(int ms);
