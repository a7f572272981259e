#include "kzpl/KZPLWorkerThreadPool.h"

#include <algorithm>
#include <cstdio>

#include "base/Log.h"

namespace RPC::KZPL {

namespace {

// How long an idle worker sleeps before it looks at its tasks again of its own accord; data and new tasks
// wake it sooner.
constexpr uint32_t kIdleWaitMs = 2000;

}  // namespace

void CWorkerTask::notify() {
    std::lock_guard lock(m_workerMutex);
    if (m_worker != nullptr)
        m_worker->wake();
}

Worker::Worker(std::string name)
    : m_name(std::move(name)),
      m_threadRunner(Quelto::Bascor::CThreadLite::Procedure(&Worker::run, this), m_name.c_str(), 64, 0, 0) {
    if (!m_threadRunner.createThread())
        XL_LOG(kLogError, "%s: createThread failed\n", m_name.c_str());
}

Worker::~Worker() {
    {
        std::lock_guard lock(m_mutex);
        for (const auto& task : m_tasks) {
            std::lock_guard taskLock(task->m_workerMutex);
            task->m_worker = nullptr;
        }
        m_tasks.clear();
    }
    m_woken.store(true);
    m_wake.post();
    m_threadRunner.destroyThread();
}

void Worker::addTask(const std::shared_ptr<CWorkerTask>& task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(task);
        m_count.store(static_cast<int>(m_tasks.size()));
    }
    {
        std::lock_guard taskLock(task->m_workerMutex);
        task->m_worker = this;
    }
    wake();
}

void Worker::removeTask(const std::shared_ptr<CWorkerTask>& task) {
    {
        std::lock_guard taskLock(task->m_workerMutex);
        if (task->m_worker == this)
            task->m_worker = nullptr;
    }
    {
        std::lock_guard lock(m_mutex);
        m_tasks.erase(std::remove(m_tasks.begin(), m_tasks.end(), task), m_tasks.end());
        m_count.store(static_cast<int>(m_tasks.size()));
    }
    // A stop from inside a frame callback waits for no other worker, whose step may be a callback stopping this
    // one's caller in turn: the step under way ends on its own, in the task that its pass holds, and the wait is
    // left to the stream source's end.
    if (Quelto::Bascor::CUnwaitedCloses::active()) {
        Quelto::Bascor::CUnwaitedCloses::leave([task](bool wait) {
            if (wait)
                task->m_steps.drain();
            return !task->m_steps.busy();
        });
        return;
    }
    task->m_steps.drain();
}

void Worker::wake() {
    if (!m_woken.exchange(true))
        m_wake.post();
}

bool Worker::pass() {
    {
        std::lock_guard lock(m_mutex);
        m_pass = m_tasks;
    }
    bool busy = false;
    for (auto& task : m_pass) {
        // Entered before the task is looked for, so that a removal that took it out first is not missed.
        const Quelto::Bascor::CDeliveryGate::Pass step = task->m_steps.enter();
        {
            std::lock_guard lock(m_mutex);
            // A task removed since the pass began is skipped.
            if (std::find(m_tasks.begin(), m_tasks.end(), task) == m_tasks.end())
                continue;
        }
        busy = task->run() || busy;
    }
    // The worker's copy lets go of the tasks, so that one removed meanwhile can go now.
    m_pass.clear();
    return busy;
}

void Worker::run(Quelto::Bascor::CThreadLite& thread) {
    while (thread.looping()) {
        // Cleared before the pass, so that data arriving during it wakes the wait that follows.
        m_woken.store(false);
        if (!pass())
            m_wake.pend(kIdleWaitMs);
    }
}

CWorkerThreadPool::CWorkerThreadPool(int workers) {
    for (int i = 0; i < workers; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "worker_%d", i);
        m_workers.push_back(std::make_unique<Worker>(name));
    }
}

CWorkerThreadPool::~CWorkerThreadPool() = default;

void CWorkerThreadPool::sortWorkers() {
    std::stable_sort(m_workers.begin(), m_workers.end(),
                     [](const auto& a, const auto& b) { return a->taskCount() < b->taskCount(); });
}

bool CWorkerThreadPool::addTask(const std::shared_ptr<CWorkerTask>& task) {
    if (!task)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_workers.empty())
        return false;
    Worker* worker = m_workers.front().get();
    if (const auto held = m_byTask.find(task->name()); held != m_byTask.end())
        XL_LOG(kLogWarning, "task %s was held by %s already\n", task->name().c_str(), held->second->name().c_str());
    m_byTask[task->name()] = worker;
    worker->addTask(task);
    sortWorkers();
    return true;
}

bool CWorkerThreadPool::removeTask(const std::shared_ptr<CWorkerTask>& task) {
    if (!task)
        return false;
    Worker* worker = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto held = m_byTask.find(task->name());
        if (held == m_byTask.end())
            return false;
        worker = held->second;
        m_byTask.erase(held);
    }
    // Outside the pool's lock: the wait for a step under way holds up no other receiver's start or stop.
    worker->removeTask(task);
    std::lock_guard lock(m_mutex);
    sortWorkers();
    return true;
}

std::vector<std::pair<std::string, int>> CWorkerThreadPool::load() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::string, int>> out;
    for (const auto& worker : m_workers)
        out.emplace_back(worker->name(), worker->taskCount());
    return out;
}

}  // namespace RPC::KZPL
