// The worker threads on which the KZPL live-stream receivers cut and demultiplex their streams. Each worker
// runs its tasks in turn, a step of each per pass, for as long as any of them has data; it sleeps only when a
// whole pass found nothing to do, and a task that gets data wakes it. So one silent receiver never holds up
// the others of its worker. A new task goes to the worker with the fewest.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime/DeliveryGate.h"
#include "xenolink/Semaphore.h"
#include "xenolink/Thread.h"

namespace RPC::KZPL {

class Worker;

// One unit of work: a name that is unique within its pool and a step that answers whether it found anything
// to do. The pool and its workers share the task with its creator, so a task removed from inside its own step
// lives until that step has returned.
class CWorkerTask {
public:
    using Step = std::function<bool()>;

    CWorkerTask(std::string name, Step step) : m_name(std::move(name)), m_step(std::move(step)) {}
    CWorkerTask(const CWorkerTask&) = delete;
    CWorkerTask& operator=(const CWorkerTask&) = delete;

    const std::string& name() const { return m_name; }
    bool run() { return m_step(); }
    // Tells the task's worker that it has data; nothing while the task is on no worker. Any thread.
    void notify();

private:
    friend class Worker;

    const std::string m_name;
    const Step m_step;
    std::mutex m_workerMutex;
    Worker* m_worker = nullptr;             // the worker that holds the task; under m_workerMutex
    Quelto::Bascor::CDeliveryGate m_steps;  // the step under way, for a removal to wait for
};

class Worker {
public:
    explicit Worker(std::string name);
    // Ends the thread; the tasks it still holds are let go.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    const std::string& name() const { return m_name; }
    void addTask(const std::shared_ptr<CWorkerTask>& task);
    // Once this returns the task's step is neither running nor run again: from another thread it waits for a
    // step under way; from inside the task's own step (a stream stopped from its frame callback) it cannot,
    // and the step simply finishes; under CUnwaitedCloses (a stop from inside another stream's callback) it
    // leaves that wait (CUnwaitedCloses::leave).
    void removeTask(const std::shared_ptr<CWorkerTask>& task);
    int taskCount() const { return m_count.load(); }
    // Wakes the worker when it sleeps; a worker in a pass looks again before it sleeps.
    void wake();

private:
    void run(Quelto::Bascor::CThreadLite& thread);
    // One step of each task, in the order they came; whether any found work.
    bool pass();

    const std::string m_name;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_woken{false};
    Quelto::Bascor::CSemaphore m_wake;

    std::mutex m_mutex;
    std::vector<std::shared_ptr<CWorkerTask>> m_tasks;  // under m_mutex
    std::vector<std::shared_ptr<CWorkerTask>> m_pass;   // the worker's own copy of the list for one pass

    Quelto::Bascor::CThreadLite m_threadRunner;
};

class CWorkerThreadPool {
public:
    // Starts `workers` threads, named "worker_0" and on.
    explicit CWorkerThreadPool(int workers);
    ~CWorkerThreadPool();
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;

    // Gives the task to the worker with the fewest tasks (the first of them, among equals). False when the pool
    // has no worker.
    bool addTask(const std::shared_ptr<CWorkerTask>& task);
    // Takes the task from its worker, as Worker::removeTask does. False for a name the pool does not hold.
    bool removeTask(const std::shared_ptr<CWorkerTask>& task);

    // The workers' names and task counts, least loaded first.
    std::vector<std::pair<std::string, int>> load() const;

private:
    void sortWorkers();

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Worker>> m_workers;  // sorted by task count, the order of equals kept
    std::map<std::string, Worker*> m_byTask;
};

}  // namespace RPC::KZPL
