// A login's guard against locking the camera's account. Cameras that lock an account after a few failed
// logins would lock it within one login if every operation that the login tries were signed with the same
// wrong password. While a COnvifLoginAttempt lives on a thread, the first signed request that the camera
// refuses for its credentials (a NotAuthorized fault, or HTTP 401) ends the attempt: no further request goes
// out from that thread until the attempt is over. So does a camera that takes the connection and then hangs,
// as CLoginSilence judges it: it would otherwise cost every request its full wait (the profile list's the
// longest), while a busy camera or a slow link may leave one request unanswered and answer the next at once.
// Each request of the attempt waits at most what is left of that silence, so that the attempt ends in time
// wherever the camera stops.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace RPC::Onvif {

// How much of a camera's silence a login bears: the rule alone, fed with what each request got and how long it
// waited. Two requests in a row that get no answer at all within their time end it, and so does a silence in a
// row as long as kEnds. Only a SOAP message (a reply or a fault) ends a silence: an error page or a body that
// cannot be read says that the camera is there, not that it serves, and leaves the silence as it stands, so
// that a refusal between two silent requests does not give the camera its whole patience again.
class CLoginSilence {
public:
    enum class Answer { message, otherThanAMessage, nothing };

    static constexpr std::chrono::milliseconds kEnds{10000};

    void note(Answer answer, std::chrono::milliseconds waited);
    bool ended() const;
    // The longest that the next request may wait: `wanted`, or what is left of the silence if less.
    std::chrono::milliseconds waitLimit(std::chrono::milliseconds wanted) const;

private:
    int m_silentInARow = 0;                  // requests left wholly unanswered since the last message
    std::chrono::milliseconds m_silence{0};  // how long those requests waited, together
};

class COnvifLoginAttempt {
public:
    COnvifLoginAttempt();
    ~COnvifLoginAttempt();
    COnvifLoginAttempt(const COnvifLoginAttempt&) = delete;
    COnvifLoginAttempt& operator=(const COnvifLoginAttempt&) = delete;

    // The camera refused the credentials during this attempt.
    bool refused() const { return m_refused; }
    // The camera's silence ended the attempt (see CLoginSilence).
    bool unanswered() const { return m_silence.ended(); }
    // The last request of this attempt that failed otherwise, and how: "GetProfiles: its reply cannot be read";
    // empty when none did.
    const std::string& failure() const { return m_failure; }

    // For the exchange: whether a request may still go out from this thread, and that the camera has refused.
    static bool mayAsk();
    // The longest that a request from this thread may wait for its answer, `wanted` outside an attempt.
    static int waitLimitMs(int wanted);
    static void noteRefusal();
    static void noteNoAnswer(std::chrono::milliseconds waited);
    static void noteMessage();      // a reply or a fault came back
    static void noteOtherAnswer();  // an answer came back, but no SOAP message
    // A request that got an answer, or none that could be read, but not the one asked for.
    static void noteFailure(std::string_view request, std::string_view how);

private:
    COnvifLoginAttempt* m_outer;
    bool m_refused = false;
    std::string m_failure;
    CLoginSilence m_silence;
};

}  // namespace RPC::Onvif
