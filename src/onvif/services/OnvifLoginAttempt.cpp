#include "onvif/services/OnvifLoginAttempt.h"

#include <algorithm>

namespace RPC::Onvif {

namespace {

// A login runs on its caller's thread, with every request it makes; other threads go on as before.
thread_local COnvifLoginAttempt* t_attempt = nullptr;

// One unanswered request is a busy camera or a slow link; the second in a row is a camera that hangs.
constexpr int kSilentRequestsThatEnd = 2;

}  // namespace

COnvifLoginAttempt::COnvifLoginAttempt()
    : m_outer(t_attempt),
      m_silentInARow(t_attempt != nullptr ? t_attempt->m_silentInARow : 0),
      m_silence(t_attempt != nullptr ? t_attempt->m_silence : std::chrono::milliseconds{0}) {
    t_attempt = this;
}

COnvifLoginAttempt::~COnvifLoginAttempt() {
    // A refusal or a silence inside a nested attempt is the outer attempt's too: the camera is the same.
    if (m_outer != nullptr) {
        m_outer->m_refused |= m_refused;
        m_outer->m_unanswered |= m_unanswered;
        m_outer->m_silentInARow = m_silentInARow;
        m_outer->m_silence = m_silence;
        if (!m_failure.empty())
            m_outer->m_failure = m_failure;
    }
    t_attempt = m_outer;
}

bool COnvifLoginAttempt::mayAsk() { return t_attempt == nullptr || !(t_attempt->m_refused || t_attempt->m_unanswered); }

void COnvifLoginAttempt::noteRefusal() {
    if (t_attempt != nullptr)
        t_attempt->m_refused = true;
}

int COnvifLoginAttempt::waitLimitMs(int wanted) {
    if (t_attempt == nullptr)
        return wanted;
    const auto left = std::max(kSilenceThatEnds - t_attempt->m_silence, std::chrono::milliseconds{0});
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wanted, left.count()));
}

void COnvifLoginAttempt::noteNoAnswer(std::chrono::milliseconds waited) {
    if (t_attempt == nullptr)
        return;
    t_attempt->m_silence += waited;
    if (++t_attempt->m_silentInARow >= kSilentRequestsThatEnd || t_attempt->m_silence >= kSilenceThatEnds)
        t_attempt->m_unanswered = true;
}

void COnvifLoginAttempt::noteFailure(std::string_view request, std::string_view how) {
    if (t_attempt != nullptr)
        t_attempt->m_failure = std::string(request) + ": " + std::string(how);
}

void COnvifLoginAttempt::noteAnswer() {
    if (t_attempt != nullptr) {
        t_attempt->m_silentInARow = 0;
        t_attempt->m_silence = std::chrono::milliseconds{0};
    }
}

}  // namespace RPC::Onvif
