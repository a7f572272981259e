#include "adapters/kit/UnansweredRequests.h"

namespace RPC::HttpRtsp::Kit {

namespace {

// The innermost pass that this thread has open. A pass is the thread's own: a stream's or an alarm's requests
// to the same camera from other threads are sent as ever.
thread_local const UnansweredRequests::Scope* t_innermost = nullptr;

}  // namespace

UnansweredRequests::Scope::Scope(UnansweredRequests& pass, const Camera& camera)
    : m_pass(pass), m_http(&camera.http()), m_outer(t_innermost) {
    t_innermost = this;
}

UnansweredRequests::Scope::~Scope() { t_innermost = m_outer; }

UnansweredRequests* UnansweredRequests::current(const Camera& camera) {
    for (const Scope* scope = t_innermost; scope != nullptr; scope = scope->m_outer)
        if (scope->m_http == &camera.http())
            return &scope->m_pass;
    return nullptr;
}

bool UnansweredRequests::refuses(const std::string& request, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    return rememberedAt(now) && (m_inARow >= kUnansweredThatEnd || m_unanswered.count(request) > 0);
}

void UnansweredRequests::note(const std::string& request, bool unanswered, Clock::time_point now) {
    const std::lock_guard lock(m_mutex);
    if (!rememberedAt(now)) {
        m_unanswered.clear();
        m_inARow = 0;
    }
    m_inARow = unanswered ? m_inARow + 1 : 0;
    if (unanswered) {
        m_unanswered.insert(request);
        m_lastUnanswered = now;
    }
}

bool UnansweredRequests::silent(Clock::time_point now) const {
    const std::lock_guard lock(m_mutex);
    return rememberedAt(now) && m_inARow >= kUnansweredThatEnd;
}

}  // namespace RPC::HttpRtsp::Kit
