// Runs tasks on a few worker threads, those of one key (a peer's address, a device) one after another in the
// order they were queued, those of other keys beside them. So one slow peer holds up only itself, and the
// messages of one peer are handled in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

class XL_PLATFORM_API CKeyedExecutor {
public:
    // `perKeyLimit` tasks may wait per key; more are refused, so that a flooding peer cannot grow the queue.
    CKeyedExecutor(const char* name, unsigned threads, size_t perKeyLimit = 1024);
    // Runs what is queued, then ends the threads.
    ~CKeyedExecutor();
    CKeyedExecutor(const CKeyedExecutor&) = delete;
    CKeyedExecutor& operator=(const CKeyedExecutor&) = delete;

    // False when the key's queue is full or the executor is ending.
    bool post(const std::string& key, std::function<void()> task);
    // Waits until nothing is queued or running (from a worker of its own: until nothing else is).
    void drain();
    // Whether the calling thread is one of the workers.
    bool onWorker() const;

private:
    void run();

    struct Queue {
        std::deque<std::function<void()>> tasks;
        bool busy = false;  // a worker runs one of its tasks
    };

    std::string m_name;
    size_t m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::map<std::string, Queue> m_queues;
    std::deque<std::string> m_ready;  // keys with tasks and no worker
    size_t m_running = 0;
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};

}  // namespace Quelto::Bascor
