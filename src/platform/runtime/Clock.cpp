#include "platform/runtime/Clock.h"

#include <atomic>
#include <chrono>

#include "xenolink/Time.h"

namespace Quelto::Bascor {

namespace Detail {

namespace {

std::atomic<uint64_t> g_advancedMicroseconds{0};

// The waits that an advance of the clock must wake, as a list through the waiters. Never destroyed: waits may
// still end while the process runs its exit handlers.
struct Waiters {
    std::mutex mutex;
    ClockWaiter* first = nullptr;

    static Waiters& instance() {
        static auto* waiters = new Waiters;
        return *waiters;
    }
};

}  // namespace

uint64_t monotonicMicroseconds() {
    const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(sinceBoot).count()) +
           g_advancedMicroseconds.load(std::memory_order_acquire);
}

ClockWaiter::ClockWaiter(std::mutex& mutex, std::condition_variable& wakeup) : m_mutex(mutex), m_wakeup(wakeup) {
    auto& waiters = Waiters::instance();
    std::lock_guard guard(waiters.mutex);
    m_next = waiters.first;
    if (m_next != nullptr)
        m_next->m_previous = this;
    waiters.first = this;
}

ClockWaiter::~ClockWaiter() {
    auto& waiters = Waiters::instance();
    std::lock_guard guard(waiters.mutex);
    (m_previous != nullptr ? m_previous->m_next : waiters.first) = m_next;
    if (m_next != nullptr)
        m_next->m_previous = m_previous;
}

void wakeClockWaiters() {
    auto& waiters = Waiters::instance();
    std::lock_guard guard(waiters.mutex);
    for (ClockWaiter* waiter = waiters.first; waiter != nullptr; waiter = waiter->m_next) {
        // A waiter that has read the clock holds its mutex until it waits, so taking it here orders the
        // notification after that wait began.
        { std::lock_guard waiterGuard(waiter->m_mutex); }
        waiter->m_wakeup.notify_all();
    }
}

bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup, uint64_t deadline) {
    const uint64_t now = monotonicMicroseconds();
    if (now >= deadline)
        return true;
    wakeup.wait_for(lock, std::chrono::microseconds(deadline - now));
    return monotonicMicroseconds() >= deadline;
}

}  // namespace Detail

namespace Testing {

void advanceClock(uint64_t milliseconds) {
    Detail::g_advancedMicroseconds.fetch_add(milliseconds * 1000, std::memory_order_acq_rel);
    Detail::wakeClockWaiters();
}

}  // namespace Testing

}  // namespace Quelto::Bascor
