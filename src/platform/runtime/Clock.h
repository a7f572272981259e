// The monotonic clock behind every duration of the runtime, and the waits on it that advancing the clock in a
// test must wake.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Quelto::Bascor::Detail {

// Microseconds of the system's steady clock plus whatever Testing::advanceClock added.
uint64_t monotonicMicroseconds();

// Makes advancing the clock notify `wakeup` (after taking `mutex`, so that no wait misses it) for as long as
// this object lives. Create and destroy it while not holding `mutex`.
void wakeClockWaiters();  // what advancing the clock does

class ClockWaiter {
public:
    ClockWaiter(std::mutex& mutex, std::condition_variable& wakeup);
    ClockWaiter(const ClockWaiter&) = delete;
    ClockWaiter& operator=(const ClockWaiter&) = delete;
    ~ClockWaiter();

private:
    friend void wakeClockWaiters();
    std::mutex& m_mutex;
    std::condition_variable& m_wakeup;
    ClockWaiter* m_previous = nullptr;  // the registry is a list through the waiters themselves
    ClockWaiter* m_next = nullptr;
};

// Waits on `wakeup` (holding `lock`, under a live ClockWaiter) until it is notified or the monotonic clock
// reaches `deadline`; answers whether the deadline has passed.
bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup, uint64_t deadline);

}  // namespace Quelto::Bascor::Detail
