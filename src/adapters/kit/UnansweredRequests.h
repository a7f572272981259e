// What a camera left unanswered in one pass of reads: the start-up reads of its configuration and the login
// that follows them. A camera that takes each request and never answers would make every read of the pass
// wait its full time again, for a page that it was just asked in vain or after it had plainly stopped
// answering. While a pass is open on a thread, that thread's CGI calls to the camera
//  - are not sent, and fail at once, when the same request went unanswered earlier in the pass;
//  - are not sent, and fail at once, once two requests in a row went unanswered.
// One request left unanswered alone is a busy camera or a slow link, and is no reason to give up on the rest.
// A pass forgets what went unanswered kRemembered after the last such request: a login that follows the
// start-up reads at once is spared their silence, one that comes long after asks a camera that may have come
// back. Outside a pass every request is sent, so a camera that comes back is read again in full.
//
//     const Kit::UnansweredRequests::Scope pass(m_startUp, camera());
//     getConfig("Base", base);  // its requests are judged, and noted, in the pass
#pragma once

#include <chrono>
#include <mutex>
#include <set>
#include <string>

#include "adapters/kit/Camera.h"

namespace RPC::HttpRtsp::Kit {

class UnansweredRequests {
public:
    // Opens the pass for the calling thread's calls to `camera` until the scope ends. Scopes nest: the inner
    // one holds until it ends.
    class Scope {
    public:
        Scope(UnansweredRequests& pass, const Camera& camera);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        UnansweredRequests& m_pass;
        const CHttpClient* m_http;
        const Scope* m_outer;

        friend class UnansweredRequests;
    };

    // The pass that the calling thread has open for `camera`; nothing outside one.
    static UnansweredRequests* current(const Camera& camera);

    using Clock = std::chrono::steady_clock;

    // Two of a request's waits (5 s each), so that a pass remembers a silence across the request that follows.
    static constexpr std::chrono::seconds kRemembered{10};

    // Whether `request` is not to be sent at `now`: it went unanswered earlier in the pass, or the camera has
    // stopped answering.
    bool refuses(const std::string& request, Clock::time_point now);
    // Notes how a request that was sent ended, at `now`.
    void note(const std::string& request, bool unanswered, Clock::time_point now);

    // Whether two requests in a row went unanswered, and the last of them not longer than kRemembered ago.
    bool silent(Clock::time_point now) const;

private:
    static constexpr int kUnansweredThatEnd = 2;

    bool rememberedAt(Clock::time_point now) const { return now - m_lastUnanswered <= kRemembered; }

    // Held only while a request is looked up or noted, never across the request itself: it waits for no
    // other thread's network I/O.
    mutable std::mutex m_mutex;
    std::set<std::string> m_unanswered;
    int m_inARow = 0;  // sent requests left unanswered since the last that was answered
    Clock::time_point m_lastUnanswered{};
};

}  // namespace RPC::HttpRtsp::Kit
