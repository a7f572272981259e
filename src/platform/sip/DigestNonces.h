// The nonces of a registrar's digest challenge: each is random, good for a short while, only for the address
// that was challenged, and for one request (or, with qop, for requests whose nonce count grows: RFC 7616,
// 3.4.5), so that a captured REGISTER cannot be sent again. Each address has a share of its own, its oldest
// forgotten first, so that one address's storm of REGISTERs wears out only its own nonces; when all together
// reach the overall bound, the address that holds the most gives up its oldest. And the check of a digest
// response against a realm and a password (RFC 2617, 3.2.2, as RFC 3261, 22.4, applies it).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Quelto::Sipvane {

class CNonceBook {
public:
    CNonceBook(std::chrono::milliseconds lifetime, size_t limit, size_t perAddress);

    void configure(std::chrono::milliseconds lifetime, size_t limit, size_t perAddress);
    // A new nonce for `address`; `nowUs` is the monotonic clock.
    std::string issue(const std::string& address, uint64_t nowUs);
    // Takes `nonce` for one request from `address`: true when it was given to that address, is still good, and
    // has not served yet, or, for a request with a nonce count, served only requests with smaller counts.
    bool use(std::string_view nonce, const std::string& address, uint64_t nowUs, std::optional<uint32_t> count);
    // Whether `nonce` was given to `address`, is still good, has served no request and has not been asked
    // about here before: a device that is answering its challenge. Each nonce says yes once.
    bool answersChallenge(std::string_view nonce, const std::string& address, uint64_t nowUs);
    size_t size() const;
    size_t sizeOf(const std::string& address) const;
    void clear();

private:
    struct Entry {
        std::string address;
        uint64_t issuedUs = 0;
        bool used = false;
        bool answering = false;
        uint32_t lastCount = 0;
    };
    bool live(const Entry& entry, uint64_t nowUs) const;
    size_t heldBy(const std::string& address) const;
    // Forgets the oldest nonce of `address`.
    void forgetOldest(const std::string& address);
    void erase(const std::string& nonce);

    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_lifetime;
    size_t m_limit;
    size_t m_perAddress;
    std::unordered_map<std::string, Entry> m_nonces;
    std::unordered_map<std::string, std::deque<std::string>> m_byAddress;  // each address's, oldest first
    std::set<std::pair<size_t, std::string>> m_bySize;                     // (nonces held, address)
};

// What a verified digest response names, for the caller to check against its nonces.
struct DigestProof {
    std::string user;
    std::string nonce;
    std::optional<uint32_t> count;  // the nonce count of a response with qop
};

// Whether `authorization` (an Authorization value) is a Digest response of `method` for `realm` and
// `password`, MD5 or no algorithm named, qop "auth" or none.
std::optional<DigestProof> verifyDigestResponse(std::string_view authorization, std::string_view method,
                                                std::string_view realm, std::string_view password);

// The nonce that a Digest Authorization value names, whatever else it says; empty when none.
std::string digestNonce(std::string_view authorization);

}  // namespace Quelto::Sipvane
