// HTTP authentication as RFC 2617 defines it, for every HTTP and RTSP client of the library: reading the
// challenges of a 401 reply and answering Basic and Digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Webtrel {

struct AuthParam {
    std::string name;
    std::string value;
    bool unterminated = false;  // a quoted value that the text ends inside; its value is empty
};

struct AuthChallenge {
    std::string scheme;  // as the device wrote it
    std::vector<AuthParam> params;

    bool is(std::string_view scheme) const;  // in any letter case
    // The first parameter of that name, in any letter case.
    const AuthParam* param(std::string_view name) const;
};

// Reads the value of one WWW-Authenticate header, which may hold several challenges (RFC 7235, 4.1). Values may
// be quoted or bare, and the commas between parameters may be missing.
XL_PLATFORM_API std::vector<AuthChallenge> parseAuthChallenges(std::string_view headerValue);

struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string algorithm;  // as written; empty when the device names none
    std::vector<std::string> qopOptions;

    // "auth" when the device offers it, else empty: the form without qop, nc and cnonce (RFC 2069). A device that
    // offers only "auth-int" gets that form too, since the body is not at hand to hash.
    std::string chosenQop() const;
    // Whether the hash is one this side computes: MD5, named or not.
    bool supported() const;
};

// The Digest parameters of a challenge; nullopt for another scheme.
XL_PLATFORM_API std::optional<DigestChallenge> digestChallenge(const AuthChallenge& challenge);

struct DigestAnswer {
    std::string qop;     // "auth", or empty
    std::string nc;      // as given; empty without qop
    std::string cnonce;  // empty without qop
    std::string response;
};

// The request digest of RFC 2617, 3.2.2.1, over the method and the request target exactly as they are sent.
XL_PLATFORM_API DigestAnswer answerDigest(const DigestChallenge& challenge, std::string_view user,
                                          std::string_view password, std::string_view method, std::string_view uri,
                                          std::string_view nonceCount, std::string_view cnonce);

// The whole value of an Authorization header, spelled as RFC 2617, 3.5, spells it: "Digest username=..., ...".
XL_PLATFORM_API std::string digestCredentials(const DigestChallenge& challenge, std::string_view user,
                                              std::string_view password, std::string_view method, std::string_view uri,
                                              uint32_t nonceCount);
// A quoted string (RFC 2616, 2.2): the text between double quotes, its quotes and backslashes escaped.
XL_PLATFORM_API std::string quotedString(std::string_view text);

// "Basic " and the Base64 form of user:password.
XL_PLATFORM_API std::string basicCredentials(std::string_view user, std::string_view password);

// A client nonce: 20 random bytes from the system, Base64 encoded (28 characters).
XL_PLATFORM_API std::string makeClientNonce();

}  // namespace Quelto::Webtrel
