// Named threads of the runtime. A subclass of CThread gives the thread's procedure; CThreadLite runs a
// function object instead. Either can be started again once its thread has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "xenolink/Export.h"
#include "xenolink/Function.h"

namespace Quelto::Bascor {

// The owner starts and ends the thread; createThread and destroyThread are not called at the same time from
// two threads (the thread itself may call destroyThread).
class XL_PLATFORM_API CThread {
public:
    // The name is given to the system thread, cut to its 15 characters. Priority, policy and stack size are
    // accepted for the callers that pass them; threads run with the system's default scheduling and stack.
    explicit CThread(const char* name, int priority = 64, int policy = 0, int stackSize = 0);
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    // Ends the thread as destroyThread does. A subclass whose threadProc uses its own members must call
    // destroyThread in its own destructor, before those members go.
    virtual ~CThread();

    // Starts a thread that runs threadProc. False when the system refuses one, or while a thread of this
    // object still runs (also one that destroyThread has released from inside itself and that has not
    // returned yet).
    bool createThread();
    // Asks the thread to end (looping() turns false) and waits until threadProc has returned. Called from the
    // thread itself, or from a detach made inside a callback of the library (which waits for no other thread),
    // it only asks and returns at once; the destructor waits then. True also when no thread runs.
    bool destroyThread();
    // True when no thread of this object runs.
    bool isThreadOver() const;
    // True from createThread until the thread is asked to end.
    bool looping() const;

    const std::string& getName() const { return m_name; }

    // Sleeps on the monotonic clock, so that a test that advances it wakes the sleeper.
    static void sleep(uint32_t milliseconds);
    // The system's ID of the calling thread.
    static unsigned long getCurrentThreadID();

protected:
    // The thread's work; it returns when looping() turns false.
    virtual void threadProc() = 0;

    // Ends the thread as destroyThread does; with `wait` it waits for its end also under CUnwaitedCloses, as a
    // destructor must.
    bool endThread(bool wait);

private:
    struct Run;
    std::string m_name;
    std::shared_ptr<Run> m_run;  // the current or last thread
};

// A thread whose procedure is a function object; the procedure is given the thread, to ask looping().
class XL_PLATFORM_API CThreadLite : public CThread {
public:
    using Procedure = TFunction1<void, CThreadLite&>;

    explicit CThreadLite(Procedure procedure, const char* name, int priority = 64, int policy = 0, int stackSize = 0);
    ~CThreadLite() override;

protected:
    void threadProc() override;

private:
    Procedure m_procedure;
};

}  // namespace Quelto::Bascor
