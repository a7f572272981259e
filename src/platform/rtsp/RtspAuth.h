// Answering an RTSP server's 401 (RFC 2617 as RFC 2326 uses it): reading its challenges, choosing Digest
// where it is offered, and writing the Authorization value of each later request, signed over the request
// target exactly as it is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Rivosvr {

struct RtspChallenge {
    enum class Scheme { basic, digest, other };
    Scheme scheme = Scheme::other;
    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string algorithm;
    std::vector<std::string> qop;  // the offered options
};

// The challenges of every WWW-Authenticate value of a reply; several may stand in one value. Parameter values
// may be quoted or bare.
XL_PLATFORM_API std::vector<RtspChallenge> parseChallenges(const std::vector<std::string_view>& values);

class XL_PLATFORM_API RtspCredentials {
public:
    RtspCredentials() = default;
    RtspCredentials(std::string user, std::string password)
        : m_user(std::move(user)), m_password(std::move(password)) {}

    bool empty() const { return m_user.empty(); }
    // Takes the challenge to answer from now on: Digest with MD5 when offered, else Basic. False when none is
    // one this side can answer, or when there is no user name.
    bool accept(const std::vector<RtspChallenge>& challenges);
    bool ready() const { return m_challenge.has_value(); }

    // The Authorization value for one request; empty before a challenge was accepted.
    std::string authorization(std::string_view method, std::string_view uri);

private:
    std::string m_user;
    std::string m_password;
    std::optional<RtspChallenge> m_challenge;
    uint32_t m_nonceCount = 0;
};

}  // namespace Quelto::Rivosvr
