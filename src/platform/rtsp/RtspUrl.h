// Where an RTSP URL points: host, port and user information, as the strict reading of the one URL splitter finds
// them before the path or query, so that ":", ";", "&" and "@" in a path are left alone. The URL goes out as it
// stands, but for its user information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quelto::Rivosvr {

struct RtspUrlParts {
    std::string host;
    uint16_t port = 554;
    std::string user;  // percent-decoded
    std::string password;
};

// Nothing for a URL that is not rtsp:// (in any letter case, blanks around it allowed), has no host, or has a
// port that is not a number from 1 to 65535.
std::optional<RtspUrlParts> splitRtspUrl(std::string_view url);

// The URL without the user information of its authority, as a request line carries it; anything else, a
// password in the path included, stays as it stands.
std::string withoutUserInfo(std::string_view url);

}  // namespace Quelto::Rivosvr
