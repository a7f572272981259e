#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "platform/runtime/Clock.h"
#include "platform/runtime/DeliveryGate.h"
#include "platform/runtime/RuntimeLog.h"
#include "platform/runtime/ThreadName.h"
#include "xenolink/Thread.h"

namespace Quelto::Bascor {

namespace Detail {

void nameCurrentThread(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace Detail

// One started thread. The thread holds it too, so that it stays valid however the thread ends: joined, or
// released by a destroyThread from inside and still returning.
struct CThread::Run {
    std::mutex starting;  // held by createThread until `thread` is stored
    std::thread thread;
    std::thread::id id;  // kept after a destroyThread from inside has let `thread` go
    std::atomic<bool> looping{true};
    std::atomic<bool> over{false};
};

CThread::CThread(const char* name, [[maybe_unused]] int priority, [[maybe_unused]] int policy,
                 [[maybe_unused]] int stackSize)
    : m_name(name != nullptr ? name : "") {}

// Waits also under CUnwaitedCloses: the object goes next.
CThread::~CThread() { endThread(true); }

bool CThread::createThread() {
    if (m_run != nullptr) {
        if (!m_run->over.load(std::memory_order_acquire))
            return false;
        if (m_run->thread.joinable())
            m_run->thread.join();
    }
    auto run = std::make_shared<Run>();
    std::lock_guard starting(run->starting);
    m_run = run;
    try {
        run->thread = std::thread([this, run, name = m_name] {
            { std::lock_guard started(run->starting); }
            Detail::nameCurrentThread(name);
            try {
                threadProc();
            } catch (const std::exception& e) {
                logWarn(__FILE__, __LINE__, "CThread::threadProc", "thread %s ended by an exception: %s\n",
                        name.c_str(), e.what());
            } catch (...) {
                logWarn(__FILE__, __LINE__, "CThread::threadProc", "thread %s ended by an exception\n", name.c_str());
            }
            run->over.store(true, std::memory_order_release);
            run->over.notify_all();
        });
        run->id = run->thread.get_id();
    } catch (const std::system_error& e) {
        logWarn(__FILE__, __LINE__, __func__, "cannot start thread %s: %s\n", m_name.c_str(), e.what());
        m_run.reset();
        return false;
    }
    return true;
}

bool CThread::destroyThread() { return endThread(!CUnwaitedCloses::active()); }

bool CThread::endThread(bool wait) {
    if (m_run == nullptr)
        return true;
    Run& run = *m_run;
    run.looping.store(false, std::memory_order_release);
    const bool inside = run.id == std::this_thread::get_id();
    // A detach from inside a callback waits for no other thread (CUnwaitedCloses): the thread is let go as from
    // inside, and a later call from outside, the destructor's, waits for its end.
    if (run.thread.joinable()) {
        if (inside || !wait)
            run.thread.detach();
        else
            run.thread.join();
    } else if (!inside && wait) {
        // The thread let itself go earlier and may still be on its way out of threadProc.
        run.over.wait(false, std::memory_order_acquire);
    }
    return true;
}

bool CThread::isThreadOver() const { return m_run == nullptr || m_run->over.load(std::memory_order_acquire); }

bool CThread::looping() const { return m_run != nullptr && m_run->looping.load(std::memory_order_acquire); }

void CThread::sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    struct Sleeper {
        std::mutex mutex;
        std::condition_variable wakeup;
    };
    thread_local Sleeper sleeper;
    const uint64_t deadline = Detail::monotonicMicroseconds() + uint64_t{milliseconds} * 1000;
    Detail::ClockWaiter waiter(sleeper.mutex, sleeper.wakeup);
    std::unique_lock lock(sleeper.mutex);
    while (!Detail::waitUntil(lock, sleeper.wakeup, deadline)) {
    }
}

unsigned long CThread::getCurrentThreadID() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

CThreadLite::CThreadLite(Procedure procedure, const char* name, int priority, int policy, int stackSize)
    : CThread(name, priority, policy, stackSize), m_procedure(procedure) {}

CThreadLite::~CThreadLite() { endThread(true); }

void CThreadLite::threadProc() { m_procedure(*this); }

}  // namespace Quelto::Bascor
