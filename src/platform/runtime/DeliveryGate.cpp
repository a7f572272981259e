#include "platform/runtime/DeliveryGate.h"

#include <utility>

namespace Quelto::Bascor {

namespace {

// The innermost pass this thread holds, of any gate; each links to the one it was taken inside.
thread_local const CDeliveryGate::Pass* t_innermost = nullptr;

thread_local int t_unwaitedCloses = 0;
thread_local CUnwaitedCloses* t_keeper = nullptr;  // the innermost that keeps what closes leave

}  // namespace

CDeliveryGate::Pass::Pass(CDeliveryGate& gate) {
    // Sequentially consistent, like the reads of what the delivery then looks up: a drain that took a
    // receiver out first either sees this pass counted or is not seen by it.
    uint32_t state = gate.m_state.load(std::memory_order_relaxed);
    do {
        if ((state & kClosed) != 0)
            return;
    } while (
        !gate.m_state.compare_exchange_weak(state, state + 1, std::memory_order_seq_cst, std::memory_order_relaxed));
    m_gate = &gate;
    m_outer = t_innermost;
    t_innermost = this;
}

CDeliveryGate::Pass::~Pass() {
    if (m_gate == nullptr)
        return;
    if (t_innermost == this) {
        t_innermost = m_outer;
    } else {
        // Passes of one thread mostly end in the reverse order of their making, but need not.
        for (const Pass* pass = t_innermost; pass != nullptr; pass = pass->m_outer) {
            if (pass->m_outer == this) {
                pass->m_outer = m_outer;
                break;
            }
        }
    }
    m_gate->leave();
}

// Whatever the thread: the owner goes next.
CDeliveryGate::~CDeliveryGate() { close(true); }

bool CDeliveryGate::inside() const {
    for (const Pass* pass = t_innermost; pass != nullptr; pass = pass->m_outer) {
        if (pass->m_gate == this)
            return true;
    }
    return false;
}

void CDeliveryGate::leave() {
    uint32_t state = m_state.load(std::memory_order_relaxed);
    while ((state & kWaited) == 0) {
        if (m_state.compare_exchange_weak(state, state - 1, std::memory_order_release, std::memory_order_relaxed))
            return;
    }
    // Someone waits, and set the mark under the lock before it looked at the count: the count falls under the
    // lock too, so that the waiter cannot miss it nor return, and let the gate go, before this is done with it.
    std::lock_guard lock(m_mutex);
    if (((m_state.fetch_sub(1, std::memory_order_acq_rel) - 1) & kCount) == 0) {
        ++m_idleRounds;
        m_idle.notify_all();
    }
}

void CDeliveryGate::waitForDeliveries(std::unique_lock<std::mutex>& lock) {
    if (inside())
        return;
    ++m_waiters;
    const uint64_t round = m_idleRounds;
    const uint32_t state = m_state.fetch_or(kWaited, std::memory_order_seq_cst);
    if ((state & kCount) != 0)
        m_idle.wait(lock, [&] { return m_idleRounds != round; });
    if (--m_waiters == 0)
        m_state.fetch_and(~kWaited, std::memory_order_relaxed);
}

void CDeliveryGate::close() { close(!CUnwaitedCloses::active()); }

void CDeliveryGate::close(bool wait) {
    std::unique_lock lock(m_mutex);
    m_state.fetch_or(kClosed, std::memory_order_seq_cst);
    if (wait)
        waitForDeliveries(lock);
}

void CDeliveryGate::drain() {
    std::unique_lock lock(m_mutex);
    waitForDeliveries(lock);
}

CUnwaitedCloses::CUnwaitedCloses(bool applies, Keep keep) : m_applies(applies) {
    if (!m_applies)
        return;
    ++t_unwaitedCloses;
    if (keep == Keep::yes) {
        m_keeps = true;
        m_outerKeeper = std::exchange(t_keeper, this);
    }
}

CUnwaitedCloses::~CUnwaitedCloses() {
    if (!m_applies)
        return;
    --t_unwaitedCloses;
    if (m_keeps)
        t_keeper = m_outerKeeper;
}

bool CUnwaitedCloses::active() { return t_unwaitedCloses > 0; }

void CUnwaitedCloses::leave(Unwaited unwaited) {
    if (t_keeper != nullptr && unwaited)
        t_keeper->m_left.push_back(std::move(unwaited));
}

}  // namespace Quelto::Bascor
