#include "xenolink/Semaphore.h"
#include "platform/runtime/Clock.h"

namespace Quelto::Bascor {

bool CSemaphore::pend(uint32_t milliseconds) {
    {
        std::lock_guard guard(m_mutex);
        if (m_count > 0) {
            --m_count;
            return true;
        }
        if (milliseconds == 0)
            return false;
    }
    const uint64_t deadline = Detail::monotonicMicroseconds() + uint64_t{milliseconds} * 1000;
    Detail::ClockWaiter waiter(m_mutex, m_posted);
    std::unique_lock lock(m_mutex);
    while (m_count == 0) {
        if (Detail::waitUntil(lock, m_posted, deadline) && m_count == 0)
            return false;
    }
    --m_count;
    return true;
}

void CSemaphore::pend() {
    std::unique_lock lock(m_mutex);
    m_posted.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

void CSemaphore::post() {
    {
        std::lock_guard guard(m_mutex);
        ++m_count;
    }
    m_posted.notify_one();
}

}  // namespace Quelto::Bascor
