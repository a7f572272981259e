#include "adapters/kit/AlarmReporters.h"

#include <vector>

#include "xenolink/Time.h"

namespace RPC::HttpRtsp::Kit {

void EdgeReporter::report(const std::string& code, int index, bool active) {
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        bool& state = m_active[{code, index}];
        changed = state != active;
        state = active;
    }
    if (changed)
        m_emit(code, index, active ? Action::kActionStart : Action::kActionStop);
}

void EdgeReporter::reset() {
    std::lock_guard lock(m_mutex);
    m_active.clear();
}

void RepeatReporter::report(const std::string& code, int index, bool active) {
    bool stopNow = false;
    {
        std::lock_guard lock(m_mutex);
        bool& state = m_active[{code, index}];
        stopNow = !active && state;
        state = active;
    }
    if (active)
        m_emit(code, index, Action::kActionStart);
    else if (stopNow)
        m_emit(code, index, Action::kActionStop);
}

void RepeatReporter::reset() {
    std::lock_guard lock(m_mutex);
    m_active.clear();
}

PulseReporter::PulseReporter(EmitProc emit, uint32_t holdMs, const char* timerName)
    : m_emit(std::move(emit)), m_holdMs(holdMs), m_timer(timerName) {}

PulseReporter::~PulseReporter() { m_timer.stopAndWait(); }

void PulseReporter::pulse(const std::string& code, int index) {
    bool starts = false;
    {
        std::lock_guard lock(m_mutex);
        auto& end = m_ends[{code, index}];
        starts = end == 0;
        end = Quelto::Bascor::CTime::getCurrentMilliSecond() + m_holdMs;
        arm();
    }
    if (starts)
        m_emit(code, index, Action::kActionStart);
}

void PulseReporter::flush() {
    std::map<std::pair<std::string, int>, uint64_t> ended;
    {
        std::lock_guard lock(m_mutex);
        ended.swap(m_ends);
        m_timer.stop();
    }
    for (const auto& [key, end] : ended)
        m_emit(key.first, key.second, Action::kActionStop);
}

void PulseReporter::arm() {
    if (m_ends.empty()) {
        m_timer.stop();
        return;
    }
    uint64_t earliest = UINT64_MAX;
    for (const auto& [key, end] : m_ends)
        earliest = std::min(earliest, end);
    const uint64_t now = Quelto::Bascor::CTime::getCurrentMilliSecond();
    const uint32_t delay = earliest > now ? static_cast<uint32_t>(earliest - now) : 0;
    m_timer.start(Quelto::Bascor::CTimer::Procedure(&PulseReporter::onTimer, this), delay, 0);
}

void PulseReporter::onTimer(unsigned long) {
    std::vector<std::pair<std::string, int>> ended;
    {
        std::lock_guard lock(m_mutex);
        const uint64_t now = Quelto::Bascor::CTime::getCurrentMilliSecond();
        for (auto it = m_ends.begin(); it != m_ends.end();) {
            if (it->second <= now) {
                ended.push_back(it->first);
                it = m_ends.erase(it);
            } else {
                ++it;
            }
        }
        arm();
    }
    for (const auto& [code, index] : ended)
        m_emit(code, index, Action::kActionStop);
}

}  // namespace RPC::HttpRtsp::Kit
