// What the simulated camera asks of a client: Basic (RFC 2617, 2) and Digest (RFC 2617, 3, with qop=auth or,
// as RFC 2069 cameras do, without qop).
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace xlsim {

enum class Auth { none, basic, digest, digestOrBasic };

struct Credentials {
    Auth auth = Auth::none;
    std::string user;
    std::string password;
    std::string realm = "Simulated camera";
    // What the Digest challenge offers as qop: "auth", a list such as "auth,auth-int", or empty for none.
    std::string qop = "auth";
};

std::string md5Hex(std::string_view text);

// The parameters of a challenge or an Authorization header behind its scheme: names in lower case, quoted and
// bare values alike.
std::map<std::string, std::string> parseAuthParams(std::string_view text);

class CameraAuth {
public:
    explicit CameraAuth(Credentials credentials) : credentials_(std::move(credentials)) {}

    // The WWW-Authenticate values of a 401 reply; each Digest challenge carries a fresh nonce.
    std::vector<std::string> challenge();

    // True when `authorization` (the header's value, empty if none) lets `method` on `uri` through. `rejectAll`
    // is the fault of a camera whose password is not the one the client was given.
    bool admits(std::string_view method, std::string_view uri, std::string_view authorization, bool rejectAll);

private:
    bool admitsDigest(std::string_view method, std::string_view uri, std::string_view params);
    bool admitsBasic(std::string_view params) const;

    Credentials credentials_;
    std::mutex mutex_;
    std::set<std::string> nonces_;
};

}  // namespace xlsim
