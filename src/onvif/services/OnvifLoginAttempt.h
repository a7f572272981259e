// A login's guard against locking the camera's account. Cameras that lock an account after a few failed
// logins would lock it within one login if every operation that the login tries were signed with the same
// wrong password. While a COnvifLoginAttempt lives on a thread, the first signed request that the camera
// refuses for its credentials (a NotAuthorized fault, or HTTP 401) ends the attempt: no further request goes
// out from that thread until the attempt is over.
#pragma once

namespace RPC::Onvif {

class COnvifLoginAttempt {
public:
    COnvifLoginAttempt();
    ~COnvifLoginAttempt();
    COnvifLoginAttempt(const COnvifLoginAttempt&) = delete;
    COnvifLoginAttempt& operator=(const COnvifLoginAttempt&) = delete;

    // The camera refused the credentials during this attempt.
    bool refused() const { return m_refused; }

    // For the exchange: whether a request may still go out from this thread, and that the camera has refused.
    static bool mayAsk();
    static void noteRefusal();

private:
    COnvifLoginAttempt* m_outer;
    bool m_refused = false;
};

}  // namespace RPC::Onvif
