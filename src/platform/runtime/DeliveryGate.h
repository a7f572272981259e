// What lets a receiver be closed while deliveries to it may be running on other threads: once close has
// returned, no delivery to it runs and none starts. A receiver may also be closed from inside a delivery to it
// (a callback that detaches itself); close then stops further deliveries and returns at once, without waiting
// for itself or for deliveries on other threads, which could be waiting for it in turn. A gate that stays open
// can still be drained: a receiver taken out of a list that deliveries read is no longer reached once drain
// has returned.
//
//     if (const Quelto::Bascor::CDeliveryGate::Pass pass = gate.enter())
//         procedure(...);
//     ...
//     gate.close();  // from anywhere, the procedure's own call included
//
// Entering and leaving take no lock while nobody closes or drains: one atomic operation each, so that a
// gate can guard every packet.
//
// A close made while CUnwaitedCloses lives on the closing thread waits for nobody: see there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

class XL_PLATFORM_API CDeliveryGate {
public:
    // One delivery, from enter to the end of the pass; an empty pass lets nothing through. A pass stays where
    // enter made it, on its thread's stack, which lists the passes the thread holds.
    class XL_PLATFORM_API Pass {
    public:
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass();

        explicit operator bool() const { return m_gate != nullptr; }

    private:
        friend class CDeliveryGate;
        explicit Pass(CDeliveryGate& gate);

        CDeliveryGate* m_gate = nullptr;
        mutable const Pass* m_outer = nullptr;  // the pass this thread held before this one
    };

    CDeliveryGate() = default;
    CDeliveryGate(const CDeliveryGate&) = delete;
    CDeliveryGate& operator=(const CDeliveryGate&) = delete;
    // Closes the gate: its owner may go once it returns.
    ~CDeliveryGate();

    // A pass for one delivery; an empty one once the gate is closed.
    [[nodiscard]] Pass enter() { return Pass(*this); }

    // Lets no delivery start from now on. From a thread that is not delivering through this gate, it returns
    // once the deliveries under way have ended; from inside a delivery, or under CUnwaitedCloses, at once. A
    // later close outside both waits for what is still under way.
    void close();
    // Lets deliveries go on, but, from a thread that is not delivering through this gate, returns once each
    // delivery under way when it was called has ended; from inside a delivery, at once.
    void drain();

    bool closed() const { return (m_state.load(std::memory_order_relaxed) & kClosed) != 0; }
    // Whether a delivery is under way, on any thread: once the gate is closed and none is, none comes.
    bool busy() const { return (m_state.load(std::memory_order_acquire) & kCount) != 0; }

private:
    static constexpr uint32_t kClosed = 1u << 31;
    static constexpr uint32_t kWaited = 1u << 30;  // a close or a drain waits: the last to leave wakes it
    static constexpr uint32_t kCount = kWaited - 1;

    // Whether this thread holds a pass of this gate.
    bool inside() const;
    void leave();
    void close(bool wait);
    void waitForDeliveries(std::unique_lock<std::mutex>& lock);

    // The flags above and the number of passes held, on any thread.
    std::atomic<uint32_t> m_state{0};
    std::mutex m_mutex;  // taken only to close, to drain, and to leave while one of those waits
    std::condition_variable m_idle;
    int m_waiters = 0;
    uint64_t m_idleRounds = 0;  // the times the count fell to nothing while waited for
};

// While one lives on a thread, the closes it makes there wait for no delivery, timer call or thread on another thread:
// a gate closes, a timer stops, a thread is asked to end and a signal's waiting detach returns, and what is under way
// elsewhere ends on its own. A host's callback runs on one of the library's threads, and may let go of another camera
// whose own callback, on another of them, is letting go of the first: were either to wait, both would. So the closes of
// a detach made from inside a callback (Quelto::Bascor::insideReceiver(), xenolink/Signal.h) run under one, and the
// owner makes the waits that its destruction needs later, with a close of its own outside one; destructors of gates,
// timers and threads always wait. Closes from any other thread wait as ever, so that once one has returned nothing of
// what it closed runs.
//
//     const Quelto::Bascor::CUnwaitedCloses unwaited(Quelto::Bascor::insideReceiver());
//
// A close that did not wait, and holds what it would have waited for jointly with the thread still inside it, may
// leave that wait here; the innermost one that keeps them takes it, for its owner to make once it may wait (a stream
// source's destruction after a stop from inside a callback).
class XL_PLATFORM_API CUnwaitedCloses {
public:
    // A wait that a close did not make: it answers whether what it waits for has ended, once that has ended when
    // `wait` is true. It holds what it reads.
    using Unwaited = std::function<bool(bool wait)>;
    enum class Keep : bool { no, yes };

    // One that counts only when `applies`; with Keep::yes (and `applies`) it keeps the waits left under it.
    explicit CUnwaitedCloses(bool applies = true, Keep keep = Keep::no);
    ~CUnwaitedCloses();
    CUnwaitedCloses(const CUnwaitedCloses&) = delete;
    CUnwaitedCloses& operator=(const CUnwaitedCloses&) = delete;

    // Whether one that counts lives on this thread.
    static bool active();
    // For a close under one that skipped a wait: the innermost one of this thread that keeps takes it; without one
    // it is dropped, and what it holds is let go.
    static void leave(Unwaited unwaited);
    // The waits left under this one so far.
    std::vector<Unwaited> take() { return std::move(m_left); }

private:
    const bool m_applies;
    CUnwaitedCloses* m_outerKeeper = nullptr;
    bool m_keeps = false;
    std::vector<Unwaited> m_left;
};

}  // namespace Quelto::Bascor
