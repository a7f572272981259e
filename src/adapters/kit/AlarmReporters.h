// How a brand's readings become the host's starts and stops. Every reporter emits through the function it is
// given, on the thread that reports, under no lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "xenolink/IEventManager.h"
#include "xenolink/Timer.h"

namespace RPC::HttpRtsp::Kit {

using Action = Quelto::Manager::IEventManager::Action;
using EmitProc = std::function<void(const std::string& code, int index, Action action)>;

// A start when an alarm becomes active, a stop when it ends.
class EdgeReporter {
public:
    explicit EdgeReporter(EmitProc emit) : m_emit(std::move(emit)) {}
    void report(const std::string& code, int index, bool active);
    // Forgets every state, without emitting.
    void reset();

private:
    EmitProc m_emit;
    std::mutex m_mutex;
    std::map<std::pair<std::string, int>, bool> m_active;
};

// A start at every reading while the alarm is active, a stop at the first reading after that finds it ended.
class RepeatReporter {
public:
    explicit RepeatReporter(EmitProc emit) : m_emit(std::move(emit)) {}
    void report(const std::string& code, int index, bool active);
    void reset();

private:
    EmitProc m_emit;
    std::mutex m_mutex;
    std::map<std::pair<std::string, int>, bool> m_active;
};

// A start at a push and a stop `holdMs` later, from a timer rather than the pushing thread. A push of the
// same code and index during the pulse prolongs it, so that starts and stops alternate.
class PulseReporter {
public:
    PulseReporter(EmitProc emit, uint32_t holdMs, const char* timerName = "HttpRtsp_AlarmPulse");
    // Ends the timer; pulses under way get no stop.
    ~PulseReporter();
    void pulse(const std::string& code, int index);
    // Ends every pulse under way with its stop, now.
    void flush();

private:
    void onTimer(unsigned long);
    void arm();  // with m_mutex held

    EmitProc m_emit;
    uint32_t m_holdMs;
    std::mutex m_mutex;
    std::map<std::pair<std::string, int>, uint64_t> m_ends;  // monotonic milliseconds
    Quelto::Bascor::CTimer m_timer;
};

}  // namespace RPC::HttpRtsp::Kit
