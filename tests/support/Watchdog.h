// A guard for tests of closes and detaches made from inside callbacks: such a close that hangs hangs the library's
// thread that delivers for good, and nothing in the process would end, so the watchdog ends the process instead,
// naming what hung. Closes are counted in and out by the calls of the test.
//
//     xltest::Watchdog watchdog;
//     const auto took = watchdog.time("detach of B by A", [&] { b.detach(proc, false); });
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace xltest {

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    // The process ends once one call has been under way for `hung`.
    explicit Watchdog(Clock::duration hung = std::chrono::seconds(5)) : m_hung(hung), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Times `call`; answers how long it took.
    Clock::duration time(std::string what, const std::function<void()>& call) {
        const auto start = Clock::now();
        uint64_t id = 0;
        {
            std::lock_guard lock(m_mutex);
            id = m_next++;
            m_under[id] = {start, std::move(what)};
        }
        call();
        std::lock_guard lock(m_mutex);
        m_under.erase(id);
        return Clock::now() - start;
    }

private:
    void watch() {
        using namespace std::chrono_literals;
        std::unique_lock lock(m_mutex);
        while (!m_changed.wait_for(lock, 100ms, [&] { return m_over; })) {
            for (const auto& [id, under] : m_under) {
                if (Clock::now() - under.first > m_hung) {
                    std::fprintf(stderr, "%s from inside a callback has not returned for %lld s\n",
                                 under.second.c_str(), static_cast<long long>(m_hung / 1s));
                    std::_Exit(1);
                }
            }
        }
    }

    const Clock::duration m_hung;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint64_t, std::pair<Clock::time_point, std::string>> m_under;
    uint64_t m_next = 0;
    bool m_over = false;
    std::thread m_thread;
};

}  // namespace xltest
