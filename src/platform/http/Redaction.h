// What a log line may show of a URL or a request that carries credentials. Both give the same result for the
// same text wherever they are called: the password of the user information, the value of every parameter
// whose name says it holds a secret, and each secret the caller knows reads "***", and what is left is quoted
// as a peer's bytes are, bounded and escaped, since a camera or a host's settings may have written it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "xenolink/Export.h"

namespace Quelto::Webtrel {

// A URL as it may be logged: "rtsp://admin:***@10.0.0.5/live?channel=1&pwd=***". `secrets` are texts the
// caller knows to be secret wherever they stand (a password that a camera reads raw in its path); empty ones
// are skipped.
XL_PLATFORM_API std::string urlForLog(std::string_view url, std::span<const std::string> secrets = {});

// A request as it may be logged: its first line alone, its target hidden as a URL is ("GET /cgi?pwd=***
// HTTP/1.1"); header fields, which carry Authorization and cookies, are never shown. A text without a line
// end is taken as that line, a bare target included.
XL_PLATFORM_API std::string requestForLog(std::string_view request, std::span<const std::string> secrets = {});

}  // namespace Quelto::Webtrel
