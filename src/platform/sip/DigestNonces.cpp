#include "platform/sip/DigestNonces.h"

#include <array>

#include "platform/http/HttpAuthentication.h"
#include "platform/runtime/Ascii.h"
#include "platform/runtime/Random.h"

namespace Quelto::Sipvane {

namespace {

// The nc of a response: eight hexadecimal digits (RFC 2617, 3.2.2), from 1 on.
std::optional<uint32_t> nonceCount(std::string_view text) {
    if (text.size() != 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value ? std::optional<uint32_t>(value) : std::nullopt;
}

}  // namespace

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

bool CNonceBook::use(std::string_view nonce, const std::string& address, uint64_t nowUs,
                     std::optional<uint32_t> count) {
    std::lock_guard lock(m_mutex);
    auto found = m_nonces.find(std::string(nonce));
    if (found == m_nonces.end() || found->second.address != address)
        return false;
    Entry& entry = found->second;
    const uint64_t lifetimeUs = static_cast<uint64_t>(m_lifetime.count()) * 1000;
    if (nowUs < entry.issuedUs || nowUs - entry.issuedUs > lifetimeUs)
        return false;
    if (entry.used && (!count || entry.lastCount == 0 || *count <= entry.lastCount))
        return false;
    entry.used = true;
    entry.lastCount = count.value_or(0);
    return true;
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

std::optional<DigestProof> verifyDigestResponse(std::string_view authorization, std::string_view method,
                                                std::string_view realm, std::string_view password) {
    auto parsed = Webtrel::parseAuthChallenges(authorization);
    if (parsed.size() != 1 || !parsed[0].is("Digest"))
        return std::nullopt;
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
    DigestProof proof{value("nonce"), std::nullopt};
    if (user.empty() || uri.empty() || response.empty() || proof.nonce.empty() || value("realm") != realm)
        return std::nullopt;
    if (!algorithm.empty() && !Utils::equalsNoCase(algorithm, "MD5"))
        return std::nullopt;
    Webtrel::DigestChallenge challenge;
    challenge.realm = std::string(realm);
    challenge.nonce = proof.nonce;
    std::string nc;
    std::string cnonce;
    if (!qop.empty()) {
        if (qop != "auth")
            return std::nullopt;
        nc = value("nc");
        cnonce = value("cnonce");
        proof.count = nonceCount(nc);
        if (!proof.count || cnonce.empty())
            return std::nullopt;
        challenge.qopOptions.push_back("auth");
    }
    Webtrel::DigestAnswer expected = Webtrel::answerDigest(challenge, user, password, method, uri, nc, cnonce);
    if (!Utils::equalsNoCase(expected.response, response) || expected.response.size() != response.size())
        return std::nullopt;
    return proof;
}

}  // namespace Quelto::Sipvane
