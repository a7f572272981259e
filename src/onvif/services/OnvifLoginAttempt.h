// A login's guard against locking the camera's account. Cameras that lock an account after a few failed
// logins would lock it within one login if every operation that the login tries were signed with the same
// wrong password. While a COnvifLoginAttempt lives on a thread, the first signed request that the camera
// refuses for its credentials (a NotAuthorized fault, or HTTP 401) ends the attempt: no further request goes
// out from that thread until the attempt is over. So do two requests in a row that get no answer at all within
// their time, or a silence in a row as long as kSilenceThatEnds: a camera that takes the connection and then
// hangs would otherwise cost every request its full wait (the profile list's the longest), while a busy camera
// or a slow link may leave one request unanswered and answer the next at once. Each request of the attempt
// waits at most what is left of that silence, so that the attempt ends in time wherever the camera stops.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace RPC::Onvif {

class COnvifLoginAttempt {
public:
    COnvifLoginAttempt();
    ~COnvifLoginAttempt();
    COnvifLoginAttempt(const COnvifLoginAttempt&) = delete;
    COnvifLoginAttempt& operator=(const COnvifLoginAttempt&) = delete;

    // The camera refused the credentials during this attempt.
    bool refused() const { return m_refused; }
    // Two requests of this attempt in a row, or a silence as long as kSilenceThatEnds, waited for an answer in
    // vain.
    bool unanswered() const { return m_unanswered; }
    // The last request of this attempt that failed otherwise, and how: "GetProfiles: its reply cannot be read";
    // empty when none did.
    const std::string& failure() const { return m_failure; }

    static constexpr std::chrono::milliseconds kSilenceThatEnds{10000};

    // For the exchange: whether a request may still go out from this thread, and that the camera has refused.
    static bool mayAsk();
    // The longest that a request from this thread may wait for its answer, `wanted` outside an attempt.
    static int waitLimitMs(int wanted);
    static void noteRefusal();
    static void noteNoAnswer(std::chrono::milliseconds waited);
    static void noteAnswer();  // anything came back: the camera is there
    // A request that got an answer, or none that could be read, but not the one asked for.
    static void noteFailure(std::string_view request, std::string_view how);

private:
    COnvifLoginAttempt* m_outer;
    bool m_refused = false;
    bool m_unanswered = false;
    std::string m_failure;
    int m_silentInARow = 0;                  // requests left wholly unanswered since the last that was not
    std::chrono::milliseconds m_silence{0};  // how long those requests waited, together
};

}  // namespace RPC::Onvif
