// Answering an RTSP server's 401 (RFC 2617 as RFC 2326 uses it) with the library's one HTTP authentication:
// Digest where it is offered with a hash this side computes, else Basic; each later request is signed over its
// own method and its target exactly as it is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/HttpAuthentication.h"
#include "xenolink/Export.h"

namespace Quelto::Rivosvr {

class XL_PLATFORM_API RtspCredentials {
public:
    RtspCredentials() = default;
    RtspCredentials(std::string user, std::string password)
        : m_user(std::move(user)), m_password(std::move(password)) {}

    // Takes the challenge to answer from now on out of a reply's WWW-Authenticate values. False when none is
    // one this side can answer, or when there is no user name.
    bool accept(const std::vector<std::string_view>& challengeValues);
    bool ready() const { return m_digest.has_value() || m_basic; }

    // The Authorization value for one request; empty before a challenge was accepted.
    std::string authorization(std::string_view method, std::string_view uri);

private:
    std::string m_user;
    std::string m_password;
    std::optional<Webtrel::DigestChallenge> m_digest;
    bool m_basic = false;
    uint32_t m_nonceCount = 0;
};

}  // namespace Quelto::Rivosvr
