// The one splitter of "scheme://[user[:password]@]host[:port][/path]" URLs that HTTP and RTSP clients use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xenolink/Export.h"

namespace Quelto::Webtrel {

// Where the authority of a URL ends. RFC 3986 (3.2) ends it at "/", "?" or "#"; the URLs that hosts type for
// their cameras often carry a raw password holding "?" or "#", so a lenient reader ends it at the first "/" only.
enum class AuthorityEnd { slash, slashQueryOrFragment };

// The pieces of a URL as they stand in the text: views into it, nothing decoded or checked.
struct UrlPieces {
    std::string_view scheme;                   // the text before the first "://"; may be empty
    std::optional<std::string_view> user;      // with an "@" in the authority: the text before it, up to a ":"
    std::optional<std::string_view> password;  // the user information after that ":"
    std::string_view host;                     // may be empty
    std::optional<std::string_view> port;      // the text after the last ":" of host and port; may be empty
    std::string_view target;                   // from the end of the authority on; empty when nothing follows
};

// Takes a URL apart without judging it. User information and port are looked for only inside the authority, so
// that ":" and "@" in a path or query stay there; the last "@" of the authority ends the user information, since
// a password may hold "@" itself. Nullopt when the text holds no "://".
XL_PLATFORM_API std::optional<UrlPieces> splitUrlPieces(std::string_view text, AuthorityEnd end);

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

// The strict reading, for URLs that this side sends requests to. The authority ends at "/", "?" or "#". Nullopt
// without a scheme, without a host, or with a port that is not a number from 1 to 65535.
XL_PLATFORM_API std::optional<Url> splitUrl(std::string_view text, uint16_t defaultPort);

// The value of a request's Host header: the authority of its target (RFC 9112, 3.2), the host with ":port"
// unless the port is the scheme's default, an IPv6 address in brackets.
XL_PLATFORM_API std::string hostAuthority(std::string_view host, int port, int defaultPort = 80);

}  // namespace Quelto::Webtrel
