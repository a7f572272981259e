#include "platform/sip/DigestNonces.h"

#include <array>

#include "platform/http/HttpAuthentication.h"
#include "platform/runtime/Ascii.h"
#include "platform/runtime/Random.h"

namespace Quelto::Sipvane {

void CNonceBook::configure(std::chrono::milliseconds lifetime, size_t limit) {
    std::lock_guard lock(m_mutex);
    m_lifetime = lifetime;
    m_limit = limit ? limit : 1;
}

std::string CNonceBook::issue(const std::string& address, uint64_t nowUs) {
    std::array<uint8_t, 16> bytes{};
    Utils::randomBytes(bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string nonce;
    for (uint8_t b : bytes) {
        nonce += kHex[b >> 4];
        nonce += kHex[b & 15];
    }
    std::lock_guard lock(m_mutex);
    while (m_order.size() >= m_limit) {
        m_nonces.erase(m_order.front());
        m_order.pop_front();
    }
    m_nonces[nonce] = Entry{address, nowUs};
    m_order.push_back(nonce);
    return nonce;
}

bool CNonceBook::valid(std::string_view nonce, const std::string& address, uint64_t nowUs) const {
    std::lock_guard lock(m_mutex);
    auto found = m_nonces.find(std::string(nonce));
    if (found == m_nonces.end() || found->second.address != address)
        return false;
    uint64_t lifetimeUs = static_cast<uint64_t>(m_lifetime.count()) * 1000;
    return nowUs >= found->second.issuedUs && nowUs - found->second.issuedUs <= lifetimeUs;
}

size_t CNonceBook::size() const {
    std::lock_guard lock(m_mutex);
    return m_nonces.size();
}

void CNonceBook::clear() {
    std::lock_guard lock(m_mutex);
    m_nonces.clear();
    m_order.clear();
}

bool verifyDigestResponse(std::string_view authorization, std::string_view method, std::string_view realm,
                          std::string_view password, std::string& nonce) {
    auto parsed = Webtrel::parseAuthChallenges(authorization);
    if (parsed.size() != 1 || !parsed[0].is("Digest"))
        return false;
    const Webtrel::AuthChallenge& credentials = parsed[0];
    auto value = [&](std::string_view name) -> std::string {
        const Webtrel::AuthParam* param = credentials.param(name);
        return param && !param->unterminated ? param->value : std::string();
    };
    std::string user = value("username");
    std::string uri = value("uri");
    std::string response = value("response");
    std::string algorithm = value("algorithm");
    std::string qop = value("qop");
    nonce = value("nonce");
    if (user.empty() || uri.empty() || response.empty() || nonce.empty() || value("realm") != realm)
        return false;
    if (!algorithm.empty() && !Utils::equalsNoCase(algorithm, "MD5"))
        return false;
    Webtrel::DigestChallenge challenge;
    challenge.realm = std::string(realm);
    challenge.nonce = nonce;
    std::string nc;
    std::string cnonce;
    if (!qop.empty()) {
        if (qop != "auth")
            return false;
        nc = value("nc");
        cnonce = value("cnonce");
        if (nc.empty() || cnonce.empty())
            return false;
        challenge.qopOptions.push_back("auth");
    }
    Webtrel::DigestAnswer expected = Webtrel::answerDigest(challenge, user, password, method, uri, nc, cnonce);
    return Utils::equalsNoCase(expected.response, response) && expected.response.size() == response.size();
}

}  // namespace Quelto::Sipvane
