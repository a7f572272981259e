/*
 * Keeps a queue of tasks for each key and a list of keys ready to be served, both under one mutex.
 * A key stands in the ready list at most once, and not while a worker runs its task, which is what
 * keeps the tasks of one key in order. A worker takes a single task, runs it unlocked, then lists
 * the key again if more are waiting.
 */
#include "platform/runtime/KeyedExecutor.h"

#include <exception>

#include "platform/runtime/ThreadName.h"

namespace Quelto::Bascor {

CKeyedExecutor::CKeyedExecutor(const char* name, unsigned threads, size_t perKeyLimit)
    : m_name(name ? name : "executor"), m_limit(perKeyLimit) {
    for (unsigned i = 0; i < (threads ? threads : 1); ++i)
        m_threads.emplace_back([this] { run(); });
}

CKeyedExecutor::~CKeyedExecutor() {
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

bool CKeyedExecutor::post(const std::string& key, std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_ending)
            return false;
        Queue& queue = m_queues[key];
        if (queue.tasks.size() >= m_limit)
            return false;
        queue.tasks.push_back(std::move(task));
        // A busy key, or one with earlier tasks, is not listed again: its worker or its present
        // entry will bring the new task up.
        if (!queue.busy && queue.tasks.size() == 1)
            m_ready.push_back(key);
    }
    m_wake.notify_one();
    return true;
}

void CKeyedExecutor::drain() {
    std::unique_lock lock(m_mutex);
    size_t own = onWorker() ? 1 : 0;
    m_idle.wait(lock, [&] { return m_ready.empty() && m_running <= own; });
}

bool CKeyedExecutor::onWorker() const {
    for (const auto& thread : m_threads)
        if (thread.get_id() == std::this_thread::get_id())
            return true;
    return false;
}

void CKeyedExecutor::run() {
    Detail::nameCurrentThread(m_name);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_ending || !m_ready.empty(); });
        // Ending counts only once no key is ready, so tasks already queued still run.
        if (m_ready.empty()) {
            if (m_ending)
                return;
            continue;
        }
        std::string key = std::move(m_ready.front());
        m_ready.pop_front();
        auto found = m_queues.find(key);
        if (found == m_queues.end() || found->second.tasks.empty())
            continue;
        std::function<void()> task = std::move(found->second.tasks.front());
        found->second.tasks.pop_front();
        found->second.busy = true;
        ++m_running;
        lock.unlock();
        try {
            task();
        } catch (const std::exception&) {
            // A task's failure stays its own; the worker goes on with the next.
        } catch (...) {
        }
        // Destroyed unlocked, since what it captured may call post as it goes, and before the
        // count falls, so that drain waits for this too.
        task = nullptr;
        lock.lock();
        --m_running;
        found = m_queues.find(key);
        if (found != m_queues.end()) {
            found->second.busy = false;
            // An idle key leaves the map; one with more tasks goes to the back, so that other keys
            // get their turn.
            if (found->second.tasks.empty())
                m_queues.erase(found);
            else
                m_ready.push_back(key);
        }
        if (m_ready.empty())
            m_idle.notify_all();
    }
}

}  // namespace Quelto::Bascor
