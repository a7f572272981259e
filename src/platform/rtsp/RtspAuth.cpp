#include "platform/rtsp/RtspAuth.h"

namespace Quelto::Rivosvr {

bool RtspCredentials::accept(const std::vector<std::string_view>& challengeValues) {
    if (m_user.empty())
        return false;
    std::vector<Webtrel::AuthChallenge> challenges;
    for (std::string_view value : challengeValues)
        for (Webtrel::AuthChallenge& challenge : Webtrel::parseAuthChallenges(value))
            challenges.push_back(std::move(challenge));
    for (const Webtrel::AuthChallenge& challenge : challenges) {
        std::optional<Webtrel::DigestChallenge> digest = Webtrel::digestChallenge(challenge);
        if (digest && digest->supported() && !digest->nonce.empty()) {
            if (!m_digest || m_digest->nonce != digest->nonce)
                m_nonceCount = 0;
            m_digest = std::move(digest);
            m_basic = false;
            return true;
        }
    }
    for (const Webtrel::AuthChallenge& challenge : challenges)
        if (challenge.is("Basic")) {
            m_digest.reset();
            m_basic = true;
            return true;
        }
    return false;
}

std::string RtspCredentials::authorization(std::string_view method, std::string_view uri) {
    if (m_digest)
        return Webtrel::digestCredentials(*m_digest, m_user, m_password, method, uri, ++m_nonceCount);
    if (m_basic)
        return Webtrel::basicCredentials(m_user, m_password);
    return {};
}

}  // namespace Quelto::Rivosvr
