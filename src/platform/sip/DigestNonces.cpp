/*
 * Makes and checks digest nonces that carry their own proof of origin. issue() signs a nonce for
 * one address; fresh() and use() have issuedAt() sign its head again, then test its age and look
 * it up among the used ones. verifyDigestResponse() deals with the password alone and returns the
 * nonce and its count, which the caller passes on to use(). The secret, the lifetime and the used
 * nonces share one mutex, which issuedAt(), live() and forgetExpired() expect to be held already.
 */
#include "platform/sip/DigestNonces.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <span>

#include "platform/http/HttpAuthentication.h"
#include "platform/runtime/Ascii.h"
#include "platform/runtime/Random.h"

namespace Quelto::Sipvane {

namespace {

// hex(made, 16) hex(salt, 16) hex(signature, 32): the salt keeps two nonces of one microsecond apart.
constexpr size_t kTimeDigits = 16;
constexpr size_t kSaltBytes = 8;
constexpr size_t kSignatureBytes = 16;
// 16 + 16 + 32 = 64 characters. issuedAt() refuses any other length first, since its cuts and its
// comparison rely on this one.
constexpr size_t kNonceSize = kTimeDigits + 2 * kSaltBytes + 2 * kSignatureBytes;

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

// Takes letters of either case: "a1" gives 10, then 10 << 4 | 1 = 161. Sixteen digits fill the 64
// bits and more would push the first ones out; the callers pass 8 or 16.
std::optional<uint64_t> hexValue(std::string_view digits) {
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

// The nc of a response: eight hexadecimal digits (RFC 2617, 3.2.2), from 1 on.
std::optional<uint32_t> nonceCount(std::string_view text) {
    const auto value = text.size() == 8 ? hexValue(text) : std::nullopt;
    // Zero is refused because Used::lastCount keeps 0 for a request without a count. Eight digits
    // always fit 32 bits.
    return value && *value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
}

// HMAC-SHA-256 over the text of the nonce before its signature and the address, cut to kSignatureBytes.
std::array<uint8_t, kSignatureBytes> signature(std::span<const uint8_t> secret, std::string_view head,
                                               std::string_view address) {
    std::string message;
    message.reserve(head.size() + 1 + address.size());
    message.append(head).append(1, ' ').append(address);
    std::array<uint8_t, EVP_MAX_MD_SIZE> full{};
    unsigned length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const uint8_t*>(message.data()),
         message.size(), full.data(), &length);
    std::array<uint8_t, kSignatureBytes> cut{};
    std::copy_n(full.begin(), cut.size(), cut.begin());
    return cut;
}

}  // namespace

// A negative lifetime counts as 0, since the cast to unsigned would make it a huge one.
// Milliseconds become microseconds, the unit of nowUs.
CDigestNonces::CDigestNonces(std::chrono::milliseconds lifetime)
    : m_lifetimeUs(static_cast<uint64_t>(std::max<int64_t>(lifetime.count(), 0)) * 1000) {
    renew();
}

void CDigestNonces::setLifetime(std::chrono::milliseconds lifetime) {
    std::lock_guard lock(m_mutex);
    m_lifetimeUs = static_cast<uint64_t>(std::max<int64_t>(lifetime.count(), 0)) * 1000;
}

void CDigestNonces::renew() {
    std::array<uint8_t, kSecretSize> secret{};
    Utils::randomBytes(secret);
    // The secret and the records change under one lock, so that no check meets the new secret with
    // the old records.
    std::lock_guard lock(m_mutex);
    m_secret = secret;
    m_used.clear();
    m_expiry.clear();
}

std::string CDigestNonces::issue(std::string_view address, uint64_t nowUs) const {
    std::array<uint8_t, kSaltBytes> salt{};
    Utils::randomBytes(salt);
    std::string nonce;
    nonce.reserve(kNonceSize);
    // Leading zeros are written too: the time keeps its fixed width, and issuedAt() can cut it out
    // by position.
    for (int shift = 60; shift >= 0; shift -= 4)
        nonce += kHex[(nowUs >> shift) & 15];
    appendHex(nonce, salt);
    std::lock_guard lock(m_mutex);
    appendHex(nonce, signature(m_secret, nonce, address));
    return nonce;
}

std::optional<uint64_t> CDigestNonces::issuedAt(std::string_view nonce, std::string_view address) const {
    if (nonce.size() != kNonceSize)
        return std::nullopt;
    const std::string_view head = nonce.substr(0, kNonceSize - 2 * kSignatureBytes);
    std::string expected;
    appendHex(expected, signature(m_secret, head, address));
    const std::string_view given = nonce.substr(head.size());
    // The time this takes does not depend on where the texts differ, so it does not tell how much
    // of a signature was right. The match is exact, and the head is signed as text, so a nonce
    // written in another letter case fails here instead of missing its record in m_used.
    if (CRYPTO_memcmp(expected.data(), given.data(), expected.size()) != 0)
        return std::nullopt;
    return hexValue(nonce.substr(0, kTimeDigits));
}

bool CDigestNonces::live(uint64_t issuedUs, uint64_t nowUs) const {
    // The first test keeps the unsigned subtraction from wrapping when a nonce is dated after
    // nowUs. The end itself still counts: made at 1000 with a lifetime of 500, a nonce is good
    // through 1500.
    return nowUs >= issuedUs && nowUs - issuedUs <= m_lifetimeUs;
}

void CDigestNonces::forgetExpired(uint64_t nowUs) {
    // The map is sorted by time, so the loop stops at the first entry to keep. As in live(), an
    // end at 1500 is kept at 1500 and goes at 1501.
    while (!m_expiry.empty() && m_expiry.begin()->first < nowUs) {
        m_used.erase(m_expiry.begin()->second);
        m_expiry.erase(m_expiry.begin());
    }
}

bool CDigestNonces::fresh(std::string_view nonce, std::string_view address, uint64_t nowUs) const {
    std::lock_guard lock(m_mutex);
    const auto issued = issuedAt(nonce, address);
    return issued && live(*issued, nowUs) && m_used.count(std::string(nonce)) == 0;
}

bool CDigestNonces::use(std::string_view nonce, std::string_view address, uint64_t nowUs,
                        std::optional<uint32_t> count) {
    std::lock_guard lock(m_mutex);
    forgetExpired(nowUs);
    const auto issued = issuedAt(nonce, address);
    if (!issued || !live(*issued, nowUs))
        return false;
    auto [entry, first] = m_used.try_emplace(std::string(nonce), Used{*issued + m_lifetimeUs, 0});
    // With counts 1, 3, 2 the first two requests pass and the third is refused. A repeat without a
    // count is refused, and so is any repeat after a use without one, which left lastCount at 0.
    if (first) {
        m_expiry.emplace(entry->second.expiresUs, entry->first);
    } else if (!count || entry->second.lastCount == 0 || *count <= entry->second.lastCount) {
        return false;
    }
    entry->second.lastCount = count.value_or(0);
    return true;
}

size_t CDigestNonces::used() const {
    std::lock_guard lock(m_mutex);
    return m_used.size();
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
    // Absent and unterminated parameters both read as empty: the required ones are then refused
    // below, while algorithm and qop count as not named.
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
    // Without qop, proof.count stays empty, and use() then takes the nonce for one request only.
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
    // The response cannot be turned back into a password, so the expected one is worked out from
    // ours and the fields the peer named, and the two are compared.
    Webtrel::DigestAnswer expected = Webtrel::answerDigest(challenge, user, password, method, uri, nc, cnonce);
    if (!Utils::equalsNoCase(expected.response, response) || expected.response.size() != response.size())
        return std::nullopt;
    return proof;
}

}  // namespace Quelto::Sipvane
