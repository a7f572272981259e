// What a log line may show of a URL, a request or a message body that may carry credentials. Each gives the
// same result for the same text wherever it is called: the password of the user information, the value of
// every parameter and the text of every element whose name says it holds a secret, and each secret the caller
// knows read "***", and what is left is quoted as a peer's bytes are, bounded and escaped, since a camera or
// a host's settings may have written it.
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

// A body that a device sent or was sent, whole or broken, as it may be logged: the text of each element named
// like a secret ("<Pwd>***</Pwd>", "<tt:Key>***</tt:Key>"), the value of each "name=value" so named, in lines
// or attributes ("pwd=***", 'password="***"'), and each of `secrets` hidden.
XL_PLATFORM_API std::string bodyForLog(std::string_view body, std::span<const std::string> secrets = {});

// A whole document as a diagnostic dump prints it: its secrets hidden as bodyForLog hides them, its control
// characters and bytes outside printable ASCII escaped, nothing cut and its quotes left as they stand.
XL_PLATFORM_API std::string documentForLog(std::string_view document, std::span<const std::string> secrets = {});

}  // namespace Quelto::Webtrel
