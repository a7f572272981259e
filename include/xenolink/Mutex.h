// Locks of the runtime. CMutex may be entered again by the thread that holds it, as CRecursiveMutex may.
#pragma once

#include <mutex>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

class XL_PLATFORM_API CMutex {
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    bool enter() {
        m_mutex.lock();
        return true;
    }
    bool leave() {
        m_mutex.unlock();
        return true;
    }
    // For std::lock_guard and std::unique_lock.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

using CRecursiveMutex = CMutex;

// Scoped lock: enters the mutex on construction, leaves it on destruction.
class CMutexGuard {
public:
    explicit CMutexGuard(CMutex& mutex) : m_mutex(mutex) { m_mutex.enter(); }
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;
    ~CMutexGuard() { m_mutex.leave(); }

private:
    CMutex& m_mutex;
};

}  // namespace Quelto::Bascor
