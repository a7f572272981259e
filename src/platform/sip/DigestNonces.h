// The nonces of a registrar's digest challenge: each is random, good for a short while, and only for the
// address that was challenged; a bounded number are remembered, the oldest forgotten first. And the check of a
// digest response against a realm and a password (RFC 2617, 3.2.2, as RFC 3261, 22.4, applies it).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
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
    // Whether `nonce` was given to `address` and is still good.
    bool valid(std::string_view nonce, const std::string& address, uint64_t nowUs) const;
    size_t size() const;
    void clear();

private:
    struct Entry {
        std::string address;
        uint64_t issuedUs = 0;
    };
    mutable std::mutex m_mutex;
    std::chrono::milliseconds m_lifetime;
    size_t m_limit;
    std::unordered_map<std::string, Entry> m_nonces;
    std::deque<std::string> m_order;  // oldest first
};

// Whether `authorization` (an Authorization value) is a Digest response of `method` for `realm` and
// `password`, MD5 or no algorithm named, qop "auth" or none. The nonce it names is returned in `nonce` for the
// caller to check.
bool verifyDigestResponse(std::string_view authorization, std::string_view method, std::string_view realm,
                          std::string_view password, std::string& nonce);

}  // namespace Quelto::Sipvane
