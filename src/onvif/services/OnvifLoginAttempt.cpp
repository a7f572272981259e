#include "onvif/services/OnvifLoginAttempt.h"

#include <algorithm>

namespace RPC::Onvif {

namespace {

// A login runs on its caller's thread, with every request it makes; other threads go on as before.
thread_local COnvifLoginAttempt* t_attempt = nullptr;

}  // namespace

void CLoginSilence::note(Answer answer, std::chrono::milliseconds waited) {
    switch (answer) {
        case Answer::message:
            *this = CLoginSilence();
            break;
        case Answer::otherThanAMessage:
            break;
        case Answer::nothing:
            ++m_silentInARow;
            m_silence += waited;
            break;
    }
}

bool CLoginSilence::ended() const {
    // One unanswered request is a busy camera or a slow link; the second in a row is a camera that hangs.
    constexpr int kSilentRequestsThatEnd = 2;
    return m_silentInARow >= kSilentRequestsThatEnd || m_silence >= kEnds;
}

std::chrono::milliseconds CLoginSilence::waitLimit(std::chrono::milliseconds wanted) const {
    return std::clamp(kEnds - m_silence, std::chrono::milliseconds{0}, wanted);
}

COnvifLoginAttempt::COnvifLoginAttempt()
    : m_outer(t_attempt), m_silence(t_attempt != nullptr ? t_attempt->m_silence : CLoginSilence()) {
    t_attempt = this;
}

COnvifLoginAttempt::~COnvifLoginAttempt() {
    // A refusal or a silence inside a nested attempt is the outer attempt's too: the camera is the same.
    if (m_outer != nullptr) {
        m_outer->m_refused |= m_refused;
        m_outer->m_silence = m_silence;
        if (!m_failure.empty())
            m_outer->m_failure = m_failure;
    }
    t_attempt = m_outer;
}

bool COnvifLoginAttempt::mayAsk() {
    return t_attempt == nullptr || !(t_attempt->m_refused || t_attempt->m_silence.ended());
}

void COnvifLoginAttempt::noteRefusal() {
    if (t_attempt != nullptr)
        t_attempt->m_refused = true;
}

int COnvifLoginAttempt::waitLimitMs(int wanted) {
    if (t_attempt == nullptr || wanted <= 0)
        return wanted;
    return static_cast<int>(t_attempt->m_silence.waitLimit(std::chrono::milliseconds{wanted}).count());
}

void COnvifLoginAttempt::noteNoAnswer(std::chrono::milliseconds waited) {
    if (t_attempt != nullptr)
        t_attempt->m_silence.note(CLoginSilence::Answer::nothing, waited);
}

void COnvifLoginAttempt::noteMessage() {
    if (t_attempt != nullptr)
        t_attempt->m_silence.note(CLoginSilence::Answer::message, {});
}

void COnvifLoginAttempt::noteOtherAnswer() {
    if (t_attempt != nullptr)
        t_attempt->m_silence.note(CLoginSilence::Answer::otherThanAMessage, {});
}

void COnvifLoginAttempt::noteFailure(std::string_view request, std::string_view how) {
    if (t_attempt != nullptr)
        t_attempt->m_failure = std::string(request) + ": " + std::string(how);
}

}  // namespace RPC::Onvif
