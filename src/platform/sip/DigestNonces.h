// The nonces of a registrar's digest challenge: each is random, good for a short while, only for the address
// that was challenged, and for one request (or, with qop, for requests whose nonce count grows: RFC 7616,
// 3.4.5), so that a captured REGISTER cannot be sent again; a bounded number are remembered, the oldest
// forgotten first. And the check of a digest response against a realm and a password (RFC 2617, 3.2.2, as
// RFC 3261, 22.4, applies it).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Quelto::Sipvane {

class CNonceBook {
public:
    CNonceBook(std::chrono::milliseconds lifetime, size_t limit) : m_lifetime(lifetime), m_limit(limit) {}

    void configure(std::chrono::milliseconds lifetime, size_t limit);
    // A new nonce for `address`; `nowUs` is the monotonic clock.
    std::string issue(const std::string& address, uint64_t nowUs);
    // Takes `nonce` for one request from `address`: true when it was given to that address, is still good, and
    // has not served yet, or, for a request with a nonce count, served only requests with smaller counts.
    bool use(std::string_view nonce, const std::string& address, uint64_t nowUs, std::optional<uint32_t> count);
    size_t size() const;
    void clear();

private:
    struct Entry {
        std::string address;
        uint64_t issuedUs = 0;
        bool used = false;
        uint32_t lastCount = 0;
    };
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_lifetime;
    size_t m_limit;
    std::unordered_map<std::string, Entry> m_nonces;
    std::deque<std::string> m_order;  // oldest first
};

// What a verified digest response names, for the caller to check against its nonces.
struct DigestProof {
    std::string nonce;
    std::optional<uint32_t> count;  // the nonce count of a response with qop
};

// Whether `authorization` (an Authorization value) is a Digest response of `method` for `realm` and
// `password`, MD5 or no algorithm named, qop "auth" or none.
std::optional<DigestProof> verifyDigestResponse(std::string_view authorization, std::string_view method,
                                                std::string_view realm, std::string_view password);

}  // namespace Quelto::Sipvane
