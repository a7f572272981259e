/*
 * Decides for each line whether it may be written, counting by address within an interval that
 * starts with the first line to arrive after the previous one has run out. Held lines are counted
 * meanwhile, and the verdict of a line written in a later interval carries that count to its tell.
 * One mutex guards all the counters.
 */
#include "platform/runtime/LogLimiter.h"

#include "platform/runtime/Clock.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Bascor {

CLogLimiter::CLogLimiter(const char* kind, Limits limits) : m_kind(kind), m_limits(limits) {}

CLogLimiter::Verdict CLogLimiter::admit(std::string_view address, Speaker speaker) {
    return admit(address, speaker, Detail::monotonicMicroseconds());
}

CLogLimiter::Verdict CLogLimiter::admit(std::string_view address, Speaker speaker, uint64_t nowUs) {
    const auto intervalUs = static_cast<uint64_t>(m_limits.interval.count()) * 1000;
    std::lock_guard lock(m_mutex);
    if (!m_started || nowUs - m_intervalStartUs >= intervalUs) {
        m_started = true;
        m_intervalStartUs = nowUs;
        m_written = 0;
        m_writers.clear();
        m_known.clear();
        // Held lines are reported only from the next interval on: with 30 in all, 40 strangers
        // with one line each get 30 written and 10 held, and the first line written later reports
        // 10.
        m_heldBefore += m_heldNow;
        m_heldNow = 0;
    }
    const auto hold = [this] {
        ++m_heldNow;
        return Verdict(m_kind, false, 0);
    };
    const auto write = [this] {
        const uint64_t held = m_heldBefore;
        // Zeroed as it is handed over, so that a single verdict carries the count.
        m_heldBefore = 0;
        return Verdict(m_kind, true, held);
    };
    const std::string key(address);
    // A known address is held to its own lines alone, and what strangers wrote does not count against it.
    if (speaker == Speaker::known) {
        auto known = m_known.find(key);
        if (known == m_known.end() && m_known.size() < m_limits.knownAddresses)
            known = m_known.emplace(key, 0).first;
        if (known != m_known.end()) {
            if (known->second >= m_limits.perAddress)
                return hold();
            ++known->second;
            return write();
        }
    }
    auto writer = m_writers.find(key);
    // Checked before the address is entered, so refused strangers add nothing to the map, however
    // many they are.
    if (m_written >= m_limits.inAll || (writer != m_writers.end() && writer->second >= m_limits.perAddress))
        return hold();
    if (writer == m_writers.end())
        writer = m_writers.emplace(key, 0).first;
    ++writer->second;
    ++m_written;
    return write();
}

void CLogLimiter::Verdict::tell(const char* file, int line, const char* function) const {
    if (m_held != 0)
        logWarn(file, line, function, "%s: %llu lines like this suppressed\n", m_kind,
                static_cast<unsigned long long>(m_held));
}

}  // namespace Quelto::Bascor
