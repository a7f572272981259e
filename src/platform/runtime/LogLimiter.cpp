#include "platform/runtime/LogLimiter.h"

#include "platform/runtime/Clock.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Bascor {

CLogLimiter::CLogLimiter(const char* kind, Limits limits) : m_kind(kind), m_limits(limits) {}

CLogLimiter::Verdict CLogLimiter::admit(std::string_view address) {
    const uint64_t now = Detail::monotonicMicroseconds();
    const auto intervalUs = static_cast<uint64_t>(m_limits.interval.count()) * 1000;
    std::lock_guard lock(m_mutex);
    if (!m_started || now - m_intervalStartUs >= intervalUs) {
        m_started = true;
        m_intervalStartUs = now;
        m_written = 0;
        m_writers.clear();
        m_heldBefore += m_heldNow;
        m_heldNow = 0;
    }
    auto writer = m_writers.find(std::string(address));
    if (m_written >= m_limits.inAll || (writer != m_writers.end() && writer->second >= m_limits.perAddress)) {
        ++m_heldNow;
        return {m_kind, false, 0};
    }
    if (writer == m_writers.end())
        writer = m_writers.emplace(std::string(address), 0).first;
    ++writer->second;
    ++m_written;
    const uint64_t held = m_heldBefore;
    m_heldBefore = 0;
    return {m_kind, true, held};
}

void CLogLimiter::Verdict::tell(const char* file, int line, const char* function) const {
    if (m_held != 0)
        logWarn(file, line, function, "%s: %llu lines like this suppressed\n", m_kind,
                static_cast<unsigned long long>(m_held));
}

}  // namespace Quelto::Bascor
