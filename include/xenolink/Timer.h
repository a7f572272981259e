// Named timers. Their procedures run on the runtime's timer pool, never on the caller's thread: the pool grows
// when every thread of it is busy, so a procedure that blocks on a dead camera delays no other timer, and the
// calls of one timer never overlap. Timers follow the monotonic clock, which tests may advance.
#pragma once

#include <cstdint>
#include <memory>

#include "xenolink/Export.h"
#include "xenolink/Function.h"

namespace Quelto::Bascor {

class XL_PLATFORM_API CTimer {
public:
    using Procedure = TFunction1<void, unsigned long>;

    explicit CTimer(const char* name);
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;
    // Stops the timer and waits for a call in progress, unless it is that call which destroys the timer.
    ~CTimer();

    // Calls `procedure` with `parameter` once `delayMs` has passed, and then every `periodMs` (down to 1 ms);
    // with a period of 0 only once. Period boundaries that pass while a call still runs, or in one advance of
    // the clock, are not made up: the next call is at the first boundary after the end of the previous one.
    // Started again, the timer drops its old schedule and begins the new one, after a call in progress has
    // ended. `timeoutMs` aborts nothing; a call that takes longer is reported in the log. False for an empty
    // procedure, or once the process is exiting.
    bool start(Procedure procedure, uint32_t delayMs, uint32_t periodMs, unsigned long parameter = 0,
               uint32_t timeoutMs = 0);
    // After either stop no further call begins. stop returns at once; stopAndWait also waits until a call in
    // progress has returned, unless it is called from that call, or from a detach made inside a callback of
    // the library (which waits for no other thread; the destructor, or a later stopAndWait, waits then). Both
    // may be called from the timer's own procedure, as may start.
    void stop();
    void stopAndWait();
    // Both true from start until a stop, or until the end of the single call of a period-0 timer.
    bool isStarted() const;
    bool isRunning() const;

    const char* getName() const;

    struct State;  // the timer service's record of this timer

private:
    std::shared_ptr<State> m_state;
};

}  // namespace Quelto::Bascor
