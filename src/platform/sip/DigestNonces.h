// The nonces of a registrar's digest challenge, and the check of a digest response against a realm and a
// password (RFC 2617, 3.2.2, as RFC 3261, 22.4, applies it).
//
// A challenge keeps nothing: its nonce carries the time it was made and a signature, with a secret drawn when
// the server starts, over that time and the address that was challenged (RFC 2617, 3.2.1; RFC 7616, 3.3). An
// answer's nonce is checked by signing it again, so no number of challenges sent to others can wear out the
// nonce that a device holds. A nonce is written down only once a request that knew the password used it, and
// only until its life ends, so that a captured REGISTER cannot be sent again: one request per nonce, or, with
// qop, requests whose nonce count grows (RFC 7616, 3.4.5).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Quelto::Sipvane {

class CDigestNonces {
public:
    explicit CDigestNonces(std::chrono::milliseconds lifetime);

    void setLifetime(std::chrono::milliseconds lifetime);
    // Draws a new secret and forgets the nonces used: none given before is good from now on.
    void renew();

    // A new nonce for `address`; `nowUs` is the monotonic clock.
    std::string issue(std::string_view address, uint64_t nowUs) const;
    // Whether `nonce` was given to `address`, is still good and has served no request: a device answering its
    // challenge.
    bool fresh(std::string_view nonce, std::string_view address, uint64_t nowUs) const;
    // Takes `nonce` for a request from `address` whose digest response is right: true when it was given to that
    // address, is still good, and has not served yet, or, for a request with a nonce count, served only requests
    // with smaller counts.
    bool use(std::string_view nonce, std::string_view address, uint64_t nowUs, std::optional<uint32_t> count);
    // The nonces written down as used and still good.
    size_t used() const;

private:
    static constexpr size_t kSecretSize = 32;
    struct Used {
        uint64_t expiresUs = 0;
        uint32_t lastCount = 0;  // 0: served a request without a nonce count
    };
    // The time a nonce of ours was made; none for one that is not ours for `address`.
    std::optional<uint64_t> issuedAt(std::string_view nonce, std::string_view address) const;  // under m_mutex
    bool live(uint64_t issuedUs, uint64_t nowUs) const;
    void forgetExpired(uint64_t nowUs);

    mutable std::mutex m_mutex;
    uint64_t m_lifetimeUs;
    std::array<uint8_t, kSecretSize> m_secret{};
    std::unordered_map<std::string, Used> m_used;
    std::multimap<uint64_t, std::string> m_expiry;  // the used ones, by the end of their life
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
