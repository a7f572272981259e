// What the Samsung configuration files share: the camera's reply form and its request lines that name the
// camera's address.
#pragma once

#include <string>

#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"

namespace RPC::HttpRtsp::Samsung {

// The camera answers in lines of key, "=" and value, each ended by CR LF; a value without its line end is cut.
inline constexpr Kit::KeyValueFormat kLines{.separator = "=", .terminator = "\n", .endOfTextEndsValue = false};

// "http://", the camera's address and `path`: the request line that some of the camera's CGIs are sent with.
// The request still goes to the host's port for the camera.
Kit::Query absolute(const Kit::Camera& camera, const std::string& path);

}  // namespace RPC::HttpRtsp::Samsung
