// Signals: one callback source serving many receivers. A stream source emits each frame to every attached
// frame callback, an event manager each event to every attached event procedure.
//
//     Quelto::Bascor::TSignal1<const CMediaFrame&> frames(32);
//     frames.attach(Quelto::Bascor::TFunction1<void, const CMediaFrame&>(&CRecorder::onFrame, &recorder));
//     frames(frame);                    // calls every receiver in slot order, on this thread
//     frames.detach(proc, true);        // from another thread: returns once a running call of proc has ended
//
// The signal's lock guards only its slot table; receivers run outside it, so a receiver may attach, detach,
// or destroy the signal that is calling it.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "xenolink/Function.h"

namespace Quelto::Bascor {

namespace Detail {
// The calls of receivers under way on this thread, of every signal; counted by the signals as they call.
XL_PLATFORM_API void enterReceiver();
XL_PLATFORM_API void leaveReceiver();
struct ReceiverCall {
    ReceiverCall() { enterReceiver(); }
    ~ReceiverCall() { leaveReceiver(); }
    ReceiverCall(const ReceiverCall&) = delete;
    ReceiverCall& operator=(const ReceiverCall&) = delete;
};
// Whether the closes this thread makes wait for no other thread now: a detach that the host makes from inside a
// callback (the runtime's CUnwaitedCloses).
XL_PLATFORM_API bool closesUnwaited();
// Such a detach leaves its wait to the one who keeps those (the runtime's CUnwaitedCloses::leave): it answers whether
// the calls have ended, once they have when its argument is true.
XL_PLATFORM_API void leaveUnwaited(std::function<bool(bool)> unwaited);
}  // namespace Detail

// Whether this thread is inside a call of a receiver of any signal: a callback, delivered on one of the
// library's threads.
XL_PLATFORM_API bool insideReceiver();

// Where attach puts a receiver. Receivers are called in slot order.
enum SlotPosition : int {
    kSlotFirstFree = 0,  // the first free slot: in order of attachment while no slot was freed in between
    kSlotBack = 1,       // the last slot: called after every receiver attached so far
    kSlotFront = 2,      // the first slot: called before every receiver attached so far
};

// The failures of attach and detach; a success answers the number of receivers attached afterwards.
enum SignalResult : int {
    kSignalNotAttached = -1,      // detach: no attached receiver is equal to the one given
    kSignalAlreadyAttached = -2,  // attach: an equal receiver is attached already
    kSignalNoSlot = -3,           // attach: every slot is taken, or the position is none of SlotPosition
    kSignalEmptyProc = -4,        // an empty function object
    kSignalInvalidKind = -5,      // attach: a function object that calls nothing (the all-ones pattern, 3 to 15)
};

template <class... Args>
class TSignal {
public:
    using Proc = Detail::TFunction<void, Args...>;

    explicit TSignal(int capacity) : m_state(std::make_shared<State>(capacity)) {}
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    // Emissions under way on other threads finish the call they are in and call nobody else; one under way on
    // this thread (the signal destroyed from inside a receiver) returns once that receiver has.
    ~TSignal() {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        std::fill(m_state->slots.begin(), m_state->slots.end(), nullptr);
        m_state->count = 0;
    }

    int capacity() const { return static_cast<int>(m_state->slots.size()); }
    int count() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->count;
    }

    int attach(const Proc& proc, int position = kSlotFirstFree) {
        if (proc.empty())
            return kSignalEmptyProc;
        if (!isCallableKind(proc.kind()))
            return kSignalInvalidKind;
        auto receiver = std::make_shared<Receiver>(proc);

        State& s = *m_state;
        std::lock_guard lock(s.mutex);
        if (s.find(proc) != s.slots.end())
            return kSignalAlreadyAttached;
        auto& slots = s.slots;
        switch (position) {
            case kSlotFirstFree: {
                auto freeSlot = std::find(slots.begin(), slots.end(), nullptr);
                if (freeSlot == slots.end())
                    return kSignalNoSlot;
                *freeSlot = std::move(receiver);
                break;
            }
            case kSlotBack: {
                auto lastFree = std::find(slots.rbegin(), slots.rend(), nullptr);
                if (lastFree == slots.rend())
                    return kSignalNoSlot;
                // The slots behind the last free one move one place towards the front.
                std::rotate(lastFree.base() - 1, lastFree.base(), slots.end());
                slots.back() = std::move(receiver);
                break;
            }
            case kSlotFront: {
                auto firstFree = std::find(slots.begin(), slots.end(), nullptr);
                if (firstFree == slots.end())
                    return kSignalNoSlot;
                // The slots before the first free one move one place towards the back.
                std::rotate(slots.begin(), firstFree, firstFree + 1);
                slots.front() = std::move(receiver);
                break;
            }
            default:
                return kSignalNoSlot;
        }
        return ++s.count;
    }

    // Detaches the receiver equal to proc; a function object of the all-ones kind detaches every receiver it
    // matches. With wait set, returns only once every call of such receivers under way has ended, those that an
    // earlier detach let go of included (one from inside a callback, which waited for nothing), also when none is
    // attached now and the answer is kSignalNotAttached: a host that detaches with wait may free what its
    // procedure uses, however the procedure was detached before. Unless this thread is inside an emission of this
    // signal (a receiver detaching itself or another), or its closes wait for no other thread
    // (Detail::closesUnwaited: a host's detach from inside any callback, since the call under way on another
    // thread may be a callback waiting in turn for this one); then the wait is left for later
    // (Detail::leaveUnwaited). A detached receiver is never called again, also while detach waits.
    int detach(const Proc& proc, bool wait = false) {
        if (proc.empty())
            return kSignalEmptyProc;
        const std::shared_ptr<State> state = m_state;  // a receiver on another thread may destroy the signal
        State& s = *state;
        std::unique_lock lock(s.mutex);

        const bool every = proc.kind() == kFunctionAnyReuse;
        int found = 0;
        std::vector<std::shared_ptr<Receiver>> detached;  // kept to wait for their running calls
        for (auto slot = s.find(proc); slot != s.slots.end(); slot = s.find(proc, slot + 1)) {
            (*slot)->attached = false;
            if ((*slot)->running > 0)
                s.draining.push_back(*slot);
            if (wait)
                detached.push_back(*slot);
            *slot = nullptr;
            --s.count;
            ++found;
            if (!every)
                break;
        }
        if (wait)
            for (const auto& earlier : s.draining)
                if (earlier->proc == proc && std::find(detached.begin(), detached.end(), earlier) == detached.end())
                    detached.push_back(earlier);
        const int remaining = found == 0 ? static_cast<int>(kSignalNotAttached) : s.count;
        if (detached.empty() || s.isEmitting(std::this_thread::get_id()))
            return remaining;
        if (Detail::closesUnwaited()) {
            // The calls under way end on their own; whoever may wait later can, with what they run in held.
            lock.unlock();
            Detail::leaveUnwaited([state, detached = std::move(detached)](bool later) {
                std::unique_lock waitLock(state->mutex);
                // Not for a call of this thread's own, which ends once the caller returns.
                if (later && !state->isEmitting(std::this_thread::get_id()))
                    state->awaitIdle(waitLock, detached);
                return State::ended(detached);
            });
            return remaining;
        }
        s.awaitIdle(lock, detached);
        return remaining;
    }

    bool isAttached(const Proc& proc) const {
        if (proc.empty())
            return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->find(proc) != m_state->slots.end();
    }

    // Calls every receiver attached when the emission starts, in slot order, on this thread, outside the lock.
    // Arguments taken by value are copied for each call. A receiver detached meanwhile is skipped; one attached
    // meanwhile waits for the next emission. A receiver that throws ends the emission, and the exception goes on
    // to the emitter; its call and the emission count as over, so that a detach waiting for them returns.
    void operator()(Args... args) {
        const std::shared_ptr<State> state = m_state;  // survives a receiver destroying the signal
        State& s = *state;
        Snapshot receivers;
        {
            std::lock_guard lock(s.mutex);
            if (s.closed)
                return;
            for (const auto& slot : s.slots)
                if (slot != nullptr)
                    receivers.push_back(slot);
            s.emitters.push_back(std::this_thread::get_id());
        }
        const Emission emission(s);
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            Receiver& r = *receivers[i];
            {
                std::lock_guard lock(s.mutex);
                if (s.closed)
                    break;
                if (!r.attached)
                    continue;
                ++r.running;
            }
            const RunningCall running(s, r);
            const Detail::ReceiverCall call;
            r.proc(args...);
        }
    }

private:
    struct Receiver {
        explicit Receiver(const Proc& p) : proc(p) {}
        const Proc proc;
        bool attached = true;
        int running = 0;  // calls of proc under way; it travels with the receiver when slots move
    };

    struct State {
        explicit State(int capacity) : slots(static_cast<std::size_t>(std::max(capacity, 0))) { emitters.reserve(4); }
        using Slots = std::vector<std::shared_ptr<Receiver>>;

        typename Slots::iterator find(const Proc& proc) { return find(proc, slots.begin()); }
        typename Slots::iterator find(const Proc& proc, typename Slots::iterator from) {
            return std::find_if(from, slots.end(), [&](const auto& r) { return r != nullptr && r->proc == proc; });
        }
        typename Slots::const_iterator find(const Proc& proc) const {
            return std::find_if(slots.begin(), slots.end(),
                                [&](const auto& r) { return r != nullptr && r->proc == proc; });
        }
        using Detached = std::vector<std::shared_ptr<Receiver>>;
        static bool ended(const Detached& detached) {
            return std::all_of(detached.begin(), detached.end(), [](const auto& r) { return r->running == 0; });
        }
        // With the lock held: until no call of `detached` runs.
        void awaitIdle(std::unique_lock<std::mutex>& lock, const Detached& detached) {
            ++waiters;
            idle.wait(lock, [&] { return State::ended(detached); });
            --waiters;
        }
        bool isEmitting(std::thread::id thread) const {
            return std::find(emitters.begin(), emitters.end(), thread) != emitters.end();
        }

        mutable std::mutex mutex;
        std::condition_variable idle;  // a call ended while a detach waits
        Slots slots;                   // a free slot is null
        Slots draining;                // detached while a call of theirs ran, until their last call ends
        int count = 0;
        int waiters = 0;
        bool closed = false;
        std::vector<std::thread::id> emitters;  // the threads inside an emission, once per nesting
    };

    // This thread's emission, from its registration among the emitters to its end, however it ends.
    class Emission {
    public:
        explicit Emission(State& s) : m_s(s) {}
        ~Emission() {
            std::lock_guard lock(m_s.mutex);
            m_s.emitters.erase(std::find(m_s.emitters.begin(), m_s.emitters.end(), std::this_thread::get_id()));
        }
        Emission(const Emission&) = delete;
        Emission& operator=(const Emission&) = delete;

    private:
        State& m_s;
    };

    // One call of a receiver, counted as running from before it starts until it returns or throws.
    class RunningCall {
    public:
        RunningCall(State& s, Receiver& r) : m_s(s), m_r(r) {}
        ~RunningCall() {
            std::lock_guard lock(m_s.mutex);
            if (--m_r.running == 0 && !m_r.attached)
                std::erase_if(m_s.draining, [this](const auto& r) { return r.get() == &m_r; });
            if (m_s.waiters > 0)
                m_s.idle.notify_all();
        }
        RunningCall(const RunningCall&) = delete;
        RunningCall& operator=(const RunningCall&) = delete;

    private:
        State& m_s;
        Receiver& m_r;
    };

    // The receivers of one emission; kept on the stack for the usual signal sizes, so that emitting a frame
    // allocates nothing.
    class Snapshot {
    public:
        void push_back(const std::shared_ptr<Receiver>& r) {
            if (m_size < m_inline.size())
                m_inline[m_size] = r;
            else
                m_more.push_back(r);
            ++m_size;
        }
        std::size_t size() const { return m_size; }
        const std::shared_ptr<Receiver>& operator[](std::size_t i) const {
            return i < m_inline.size() ? m_inline[i] : m_more[i - m_inline.size()];
        }

    private:
        std::array<std::shared_ptr<Receiver>, 32> m_inline;
        std::vector<std::shared_ptr<Receiver>> m_more;
        std::size_t m_size = 0;
    };

    std::shared_ptr<State> m_state;
};

template <class A1>
using TSignal1 = TSignal<A1>;
template <class A1, class A2>
using TSignal2 = TSignal<A1, A2>;
template <class A1, class A2, class A3>
using TSignal3 = TSignal<A1, A2, A3>;
template <class A1, class A2, class A3, class A4>
using TSignal4 = TSignal<A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5>
using TSignal5 = TSignal<A1, A2, A3, A4, A5>;

}  // namespace Quelto::Bascor
