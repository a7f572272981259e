#include "base/AlarmTriger.h"

#include <algorithm>

#include "base/Log.h"
#include "xenolink/Thread.h"
#include "xenolink/Time.h"

using Quelto::Bascor::CTime;

namespace RPC {

CTriger::~CTriger() = default;

CAlarmTriger::~CAlarmTriger() {
    if (m_enabled)
        stop();
}

int CAlarmTriger::setAlarm(EventSignal* signal, const std::string& code) {
    m_signal = signal;
    m_code = code;
    return 0;
}

int CAlarmTriger::triger(uint64_t holdMs, const std::string& code) {
    const std::string& type = code.empty() ? m_code : code;
    if (!m_pending) {
        XL_LOG(kLogInfo, "New AlarmType\n");
        m_code = type;
        arm(holdMs);
    } else if (type == m_code) {
        extend(CTime::getCurrentMilliSecond(), holdMs);
    } else {  // another code: `type` is `code`
        XL_LOG(kLogInfo, "AlarmType Not Same\n");
        if (m_started)  // the host never saw an alarm that had not started
            edge(Action::kActionStop);
        m_pending = false;
        m_started = false;
        Quelto::Bascor::CThread::sleep(kChangePauseMs);
        m_code = code;
        arm(holdMs);
    }
    return 0;
}

void CAlarmTriger::arm(uint64_t holdMs) {
    m_startTime = CTime::getCurrentMilliSecond() + kStartDelayMs;
    extend(m_startTime, holdMs);
    m_pending = true;
}

void CAlarmTriger::extend(uint64_t from, uint64_t holdMs) {
    m_endTime = holdMs >= kUntilReleased - from ? kUntilReleased : from + holdMs;
}

void CAlarmTriger::release() {
    if (!m_pending)
        return;
    const uint64_t now = CTime::getCurrentMilliSecond();
    m_startTime = std::min(m_startTime, now);
    m_endTime = now;
}

void CAlarmTriger::onTimer() {
    if (!m_pending)
        return;
    if (CTime::getCurrentMilliSecond() >= m_startTime && !m_started) {
        edge(Action::kActionStart);
        m_started = true;
    }
    if (CTime::getCurrentMilliSecond() >= m_endTime && m_started) {
        edge(Action::kActionStop);
        m_started = false;
        m_pending = false;
    }
}

int CAlarmTriger::stop() {
    if (m_enabled) {
        m_enabled = false;
        if (m_started)
            edge(Action::kActionStop);
        m_started = false;
        m_pending = false;
    }
    m_signal = nullptr;
    return 0;
}

void CAlarmTriger::edge(Action action) {
    static const Json::Value kNone;
    if (m_signal != nullptr)
        (*m_signal)(m_code, 0, action, &kNone, &kNone);
}

}  // namespace RPC
