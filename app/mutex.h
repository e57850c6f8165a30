// OrvikMutex: an unnamed process-local mutex; OrvikAutoMutex: a guard that waits on it without time
// limit and releases it when destroyed.
#pragma once

#include <mutex>

class OrvikMutex {
public:
    OrvikMutex() = default;
    OrvikMutex(const OrvikMutex&) = delete;
    OrvikMutex& operator=(const OrvikMutex&) = delete;

    void Lock() { m_mutex.lock(); }
    bool TryLock() { return m_mutex.try_lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

class OrvikAutoMutex {
public:
    explicit OrvikAutoMutex(OrvikMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~OrvikAutoMutex() { m_mutex.Unlock(); }
    OrvikAutoMutex(const OrvikAutoMutex&) = delete;
    OrvikAutoMutex& operator=(const OrvikAutoMutex&) = delete;

private:
    OrvikMutex& m_mutex;
};
