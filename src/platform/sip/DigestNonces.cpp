#include "platform/sip/DigestNonces.h"

#include <algorithm>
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

CNonceBook::CNonceBook(std::chrono::milliseconds lifetime, size_t limit, size_t perAddress)
    : m_lifetime(lifetime), m_limit(limit ? limit : 1), m_perAddress(perAddress ? perAddress : 1) {}

void CNonceBook::configure(std::chrono::milliseconds lifetime, size_t limit, size_t perAddress) {
    std::lock_guard lock(m_mutex);
    m_lifetime = lifetime;
    m_limit = limit ? limit : 1;
    m_perAddress = perAddress ? perAddress : 1;
}

bool CNonceBook::live(const Entry& entry, uint64_t nowUs) const {
    const uint64_t lifetimeUs = static_cast<uint64_t>(m_lifetime.count()) * 1000;
    return nowUs >= entry.issuedUs && nowUs - entry.issuedUs <= lifetimeUs;
}

// `nonce` may be an element of the lists it is taken out of: it is not read once those have lost it.
void CNonceBook::erase(const std::string& nonce) {
    auto found = m_nonces.find(nonce);
    if (found == m_nonces.end())
        return;
    const std::string address = found->second.address;
    auto mine = m_byAddress.find(address);
    if (mine != m_byAddress.end()) {
        std::deque<std::string>& order = mine->second;
        m_bySize.erase({order.size(), address});
        order.erase(std::find(order.begin(), order.end(), nonce));
        if (order.empty())
            m_byAddress.erase(mine);
        else
            m_bySize.insert({order.size(), address});
    }
    m_nonces.erase(found);
}

void CNonceBook::forgetOldest(const std::string& address) {
    auto mine = m_byAddress.find(address);
    if (mine != m_byAddress.end() && !mine->second.empty())
        erase(mine->second.front());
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
    while (heldBy(address) >= m_perAddress)
        forgetOldest(address);
    while (m_nonces.size() >= m_limit && !m_bySize.empty())
        forgetOldest(m_bySize.rbegin()->second);
    m_nonces[nonce] = Entry{address, nowUs};
    std::deque<std::string>& order = m_byAddress[address];
    m_bySize.erase({order.size(), address});
    order.push_back(nonce);
    m_bySize.insert({order.size(), address});
    return nonce;
}

bool CNonceBook::use(std::string_view nonce, const std::string& address, uint64_t nowUs,
                     std::optional<uint32_t> count) {
    std::lock_guard lock(m_mutex);
    auto found = m_nonces.find(std::string(nonce));
    if (found == m_nonces.end() || found->second.address != address)
        return false;
    Entry& entry = found->second;
    if (!live(entry, nowUs))
        return false;
    if (entry.used && (!count || entry.lastCount == 0 || *count <= entry.lastCount))
        return false;
    if (!count) {
        erase(found->first);  // served its one request
        return true;
    }
    entry.used = true;
    entry.lastCount = *count;
    return true;
}

bool CNonceBook::answersChallenge(std::string_view nonce, const std::string& address, uint64_t nowUs) {
    std::lock_guard lock(m_mutex);
    auto found = m_nonces.find(std::string(nonce));
    if (found == m_nonces.end() || found->second.address != address || found->second.used || found->second.answering ||
        !live(found->second, nowUs))
        return false;
    found->second.answering = true;
    return true;
}

size_t CNonceBook::size() const {
    std::lock_guard lock(m_mutex);
    return m_nonces.size();
}

size_t CNonceBook::sizeOf(const std::string& address) const {
    std::lock_guard lock(m_mutex);
    return heldBy(address);
}

size_t CNonceBook::heldBy(const std::string& address) const {
    auto mine = m_byAddress.find(address);
    return mine == m_byAddress.end() ? 0 : mine->second.size();
}

void CNonceBook::clear() {
    std::lock_guard lock(m_mutex);
    m_nonces.clear();
    m_byAddress.clear();
    m_bySize.clear();
}

std::string digestNonce(std::string_view authorization) {
    auto parsed = Webtrel::parseAuthChallenges(authorization);
    if (parsed.size() != 1 || !parsed[0].is("Digest"))
        return {};
    const Webtrel::AuthParam* nonce = parsed[0].param("nonce");
    return nonce && !nonce->unterminated ? nonce->value : std::string();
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
    DigestProof proof{user, value("nonce"), std::nullopt};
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
