// SHA-1 and Base64 for the WS-Security password digest, from OpenSSL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace xlsim {

std::string sha1(std::string_view bytes);
std::string base64Encode(std::string_view bytes);
// Decodes standard Base64 (RFC 4648), ignoring line breaks and blanks; nothing for malformed input.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace xlsim
