#include "platform/runtime/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "xenolink/Time.h"

namespace Quelto::Bascor {

namespace Detail {

namespace {

std::atomic<uint64_t> g_advancedMicroseconds{0};

// The waits that an advance of the clock must wake. Never destroyed: waits may still end while the process
// runs its exit handlers.
struct Waiters {
    std::mutex mutex;
    std::vector<std::pair<std::mutex*, std::condition_variable*>> list;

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
    waiters.list.emplace_back(&m_mutex, &m_wakeup);
}

ClockWaiter::~ClockWaiter() {
    auto& waiters = Waiters::instance();
    std::lock_guard guard(waiters.mutex);
    const auto found = std::find(waiters.list.begin(), waiters.list.end(), std::pair{&m_mutex, &m_wakeup});
    if (found != waiters.list.end())
        waiters.list.erase(found);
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
    auto& waiters = Detail::Waiters::instance();
    std::lock_guard guard(waiters.mutex);
    for (auto [mutex, wakeup] : waiters.list) {
        // A waiter that has read the clock holds its mutex until it waits, so taking it here orders the
        // notification after that wait began.
        { std::lock_guard waiterGuard(*mutex); }
        wakeup->notify_all();
    }
}

}  // namespace Testing

}  // namespace Quelto::Bascor
