// The one splitter of "scheme://[user[:password]@]host[:port][/path]" URLs that HTTP and RTSP clients use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xenolink/Export.h"

namespace Quelto::Webtrel {

struct Url {
    std::string scheme;  // lower case: "http", "rtsp"
    bool hasUserInfo = false;
    std::string user;      // percent-decoded
    std::string password;  // percent-decoded
    std::string host;
    uint16_t port = 0;  // the default port when the URL names none
    bool hasPort = false;
    // Everything from the first "/" after the authority on, byte for byte; "/" when the URL has no path.
    std::string target;
};

// User information and port are looked for only before the first "/" after the scheme, so that ":" and "@" in
// a path or query stay there. Nullopt without a scheme, without a host, or with a port that is not a number
// from 1 to 65535.
XL_PLATFORM_API std::optional<Url> splitUrl(std::string_view text, uint16_t defaultPort);

}  // namespace Quelto::Webtrel
