// The timer service behind CTimer: one scheduler thread keeps the timers in order of their due times and hands
// each due call to a pool of threads that grows whenever all of them are busy and shrinks when they idle.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/runtime/Clock.h"
#include "platform/runtime/DeliveryGate.h"
#include "platform/runtime/RuntimeLog.h"
#include "platform/runtime/ThreadName.h"
#include "xenolink/Timer.h"

namespace Quelto::Bascor {

// What the service knows of one timer. All but the name is guarded by the service's mutex.
struct CTimer::State : std::enable_shared_from_this<CTimer::State> {
    explicit State(std::string timerName) : name(std::move(timerName)) {}

    const std::string name;
    Procedure procedure;
    unsigned long parameter = 0;
    uint64_t period = 0;   // microseconds; 0 runs once
    uint32_t timeout = 0;  // milliseconds
    uint64_t due = 0;      // monotonic microseconds of the next call
    // Counts starts and stops: a call handed out under an older schedule neither runs nor reschedules.
    uint64_t schedule = 0;
    uint64_t calls = 0;  // calls handed out
    bool started = false;
    bool queued = false;   // waiting in the service's queue for `due`
    uint64_t order = 0;    // its place among timers queued for the same time
    bool calling = false;  // a call is handed out, waiting for a pool thread or running
    std::thread::id caller;
};

namespace {

constexpr auto kIdleThreadLife = std::chrono::seconds(30);
constexpr const char* kPoolThreadName = "TimerPool";

class TimerService {
public:
    using State = CTimer::State;

    // Made on first use and never destroyed, so that timers that outlive the exit handlers still find it; its
    // threads end in shutdown(), which runs when the runtime is unloaded or the process exits.
    static TimerService& instance() {
        static TimerService* service = [] {
            auto* made = new TimerService;
            s_instance.store(made, std::memory_order_release);
            return made;
        }();
        return *service;
    }
    static void shutdownIfMade() {
        if (TimerService* service = s_instance.load(std::memory_order_acquire))
            service->shutdown();
    }

    bool start(State& state, const CTimer::Procedure& procedure, uint32_t delayMs, uint32_t periodMs,
               unsigned long parameter, uint32_t timeoutMs) {
        std::lock_guard guard(m_mutex);
        if (m_exiting || !startScheduler())
            return false;
        dequeue(state);
        state.procedure = procedure;
        state.parameter = parameter;
        state.period = uint64_t{periodMs} * 1000;
        state.timeout = timeoutMs;
        state.due = Detail::monotonicMicroseconds() + uint64_t{delayMs} * 1000;
        ++state.schedule;
        state.started = true;
        // A call in progress queues the new schedule when it ends, so that calls never overlap.
        if (!state.calling)
            enqueue(state);
        return true;
    }

    // With `wait`, returns once a call in progress on another thread has ended: the one pool thread that runs
    // it is all this waits for.
    void stop(State& state, bool wait) {
        std::unique_lock lock(m_mutex);
        ++state.schedule;
        state.started = false;
        dequeue(state);
        if (!wait || !state.calling || state.caller == std::this_thread::get_id())
            return;
        const uint64_t calls = state.calls;
        m_callEnded.wait(lock, [&] { return !state.calling || state.calls != calls; });
    }

    bool isStarted(const State& state) {
        std::lock_guard guard(m_mutex);
        return state.started;
    }

private:
    struct Call {
        std::shared_ptr<State> state;
        CTimer::Procedure procedure;
        unsigned long parameter;
        uint64_t schedule;
        uint64_t due;
        uint32_t timeout;
    };

    TimerService() = default;

    bool startScheduler() {
        if (m_scheduler.joinable())
            return true;
        try {
            m_scheduler = std::thread([this] { schedule(); });
            return true;
        } catch (const std::system_error& e) {
            logWarn(__FILE__, __LINE__, __func__, "cannot start the timer thread: %s\n", e.what());
            return false;
        }
    }

    void enqueue(State& state) {
        const bool first = m_queue.empty() || state.due < std::get<0>(*m_queue.begin());
        state.order = m_order++;
        m_queue.emplace(state.due, state.order, &state);
        state.queued = true;
        if (first)
            m_wakeScheduler.notify_one();
    }

    void dequeue(State& state) {
        if (!state.queued)
            return;
        m_queue.erase({state.due, state.order, &state});
        state.queued = false;
    }

    // The scheduler thread: hands out each timer's call when its due time comes.
    void schedule() {
        Detail::nameCurrentThread("TimerService");
        Detail::ClockWaiter waiter(m_mutex, m_wakeScheduler);
        std::unique_lock lock(m_mutex);
        while (!m_exiting) {
            if (m_queue.empty()) {
                m_wakeScheduler.wait(lock);
                continue;
            }
            const auto [due, order, state] = *m_queue.begin();
            if (Detail::monotonicMicroseconds() < due) {
                Detail::waitUntil(lock, m_wakeScheduler, due);
                continue;
            }
            m_queue.erase(m_queue.begin());
            state->queued = false;
            handOut(*state);
        }
    }

    void handOut(State& state) {
        state.calling = true;
        ++state.calls;
        m_calls.push_back(
            Call{state.shared_from_this(), state.procedure, state.parameter, state.schedule, state.due, state.timeout});
        // Idle threads that no earlier call has claimed yet take it; otherwise the pool grows.
        if (m_idle >= m_calls.size())
            m_wakeWorkers.notify_one();
        else
            addWorker();
    }

    void addWorker() {
        for (auto& retired : m_retired)
            retired.join();
        m_retired.clear();
        try {
            std::thread worker([this] { work(); });
            const auto id = worker.get_id();
            m_workers.emplace(id, std::move(worker));
        } catch (const std::system_error& e) {
            // The call waits for a thread of the pool to come free.
            logWarn(__FILE__, __LINE__, __func__, "cannot add a timer thread: %s\n", e.what());
        }
    }

    // A thread of the pool: runs calls until it has idled too long or the service shuts down.
    void work() {
        Detail::nameCurrentThread(kPoolThreadName);
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_calls.empty()) {
                Call call = std::move(m_calls.front());
                m_calls.pop_front();
                run(call, lock);
                continue;
            }
            if (m_exiting)
                return;
            ++m_idle;
            const bool woken =
                m_wakeWorkers.wait_for(lock, kIdleThreadLife, [this] { return m_exiting || !m_calls.empty(); });
            --m_idle;
            if (!woken)
                break;
        }
        // Idled out: leave the handle to be joined by whoever next grows the pool, or by shutdown.
        const auto self = m_workers.find(std::this_thread::get_id());
        if (self != m_workers.end()) {
            m_retired.push_back(std::move(self->second));
            m_workers.erase(self);
        }
    }

    void run(Call& call, std::unique_lock<std::mutex>& lock) {
        State& state = *call.state;
        if (state.started && state.schedule == call.schedule) {
            state.caller = std::this_thread::get_id();
            lock.unlock();
            Detail::nameCurrentThread(state.name);
            const uint64_t began = Detail::monotonicMicroseconds();
            try {
                call.procedure(call.parameter);
            } catch (const std::exception& e) {
                logWarn(__FILE__, __LINE__, __func__, "timer %s: its procedure threw: %s\n", state.name.c_str(),
                        e.what());
            } catch (...) {
                logWarn(__FILE__, __LINE__, __func__, "timer %s: its procedure threw\n", state.name.c_str());
            }
            const uint64_t tookMs = (Detail::monotonicMicroseconds() - began) / 1000;
            if (call.timeout != 0 && tookMs > call.timeout)
                logWarn(__FILE__, __LINE__, __func__, "timer %s: a call took %llu ms, more than its %u ms\n",
                        state.name.c_str(), static_cast<unsigned long long>(tookMs), call.timeout);
            Detail::nameCurrentThread(kPoolThreadName);
            lock.lock();
        }
        finish(call);
    }

    // Decides what follows a call, run or dropped.
    void finish(const Call& call) {
        State& state = *call.state;
        state.calling = false;
        state.caller = {};
        if (state.started && !m_exiting) {
            if (state.schedule != call.schedule) {
                enqueue(state);  // started again meanwhile: the new schedule's first call
            } else if (state.period == 0) {
                state.started = false;  // the single call has ended
            } else {
                // The next period boundary after now; boundaries passed meanwhile are not made up.
                const uint64_t now = Detail::monotonicMicroseconds();
                uint64_t next = call.due + state.period;
                if (next <= now)
                    next += ((now - next) / state.period + 1) * state.period;
                state.due = next;
                enqueue(state);
            }
        }
        m_callEnded.notify_all();
    }

    void shutdown() {
        std::thread scheduler;
        std::map<std::thread::id, std::thread> workers;
        {
            std::lock_guard guard(m_mutex);
            if (m_exiting)
                return;
            m_exiting = true;
            for (const auto& entry : m_queue) {
                std::get<2>(entry)->queued = false;
                std::get<2>(entry)->started = false;
            }
            m_queue.clear();
            for (const Call& call : m_calls) {
                call.state->calling = false;
                call.state->started = false;
            }
            m_calls.clear();
            scheduler = std::move(m_scheduler);
        }
        m_wakeScheduler.notify_all();
        m_wakeWorkers.notify_all();
        m_callEnded.notify_all();
        if (scheduler.joinable())
            scheduler.join();
        // Calls in progress end first; no new thread is added once exiting is set.
        {
            std::lock_guard guard(m_mutex);
            workers = std::move(m_workers);
        }
        // A procedure that ends the process from a pool thread lands here on that thread.
        for (auto& [id, worker] : workers) {
            if (id == std::this_thread::get_id())
                worker.detach();
            else
                worker.join();
        }
        std::lock_guard guard(m_mutex);
        for (auto& retired : m_retired)
            retired.join();
        m_retired.clear();
    }

    static inline std::atomic<TimerService*> s_instance{nullptr};

    std::mutex m_mutex;
    std::condition_variable m_wakeScheduler;
    std::condition_variable m_wakeWorkers;
    std::condition_variable m_callEnded;
    bool m_exiting = false;
    std::set<std::tuple<uint64_t, uint64_t, State*>> m_queue;  // due, order of queueing, timer
    uint64_t m_order = 0;
    std::deque<Call> m_calls;  // handed out, waiting for a thread
    size_t m_idle = 0;
    std::thread m_scheduler;
    std::map<std::thread::id, std::thread> m_workers;
    std::vector<std::thread> m_retired;
};

// Ends the service's threads when the runtime is unloaded or the process leaves main. It is made when the
// runtime loads, before anything that uses a timer, and so is destroyed after it.
struct ServiceExit {
    ServiceExit() = default;
    ServiceExit(const ServiceExit&) = delete;
    ServiceExit& operator=(const ServiceExit&) = delete;
    ~ServiceExit() { TimerService::shutdownIfMade(); }
} g_serviceExit;

}  // namespace

CTimer::CTimer(const char* name) : m_state(std::make_shared<State>(name != nullptr ? name : "")) {}

// Waits also under CUnwaitedCloses: what the call uses goes next.
CTimer::~CTimer() { TimerService::instance().stop(*m_state, true); }

bool CTimer::start(Procedure procedure, uint32_t delayMs, uint32_t periodMs, unsigned long parameter,
                   uint32_t timeoutMs) {
    if (procedure.empty())
        return false;
    return TimerService::instance().start(*m_state, procedure, delayMs, periodMs, parameter, timeoutMs);
}

void CTimer::stop() { TimerService::instance().stop(*m_state, false); }

// Under CUnwaitedCloses (a detach from inside a callback) a call in progress ends on its own: it may be a callback
// waiting in turn for this thread. A later stopAndWait from outside, or the destructor, waits for it.
void CTimer::stopAndWait() { TimerService::instance().stop(*m_state, !CUnwaitedCloses::active()); }

bool CTimer::isStarted() const { return TimerService::instance().isStarted(*m_state); }

bool CTimer::isRunning() const { return isStarted(); }

const char* CTimer::getName() const { return m_state->name.c_str(); }

}  // namespace Quelto::Bascor
