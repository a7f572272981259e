// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4): HTTP Basic authentication,
// client nonces, WS-Security digests and device challenges.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Utils {

XL_PLATFORM_API std::string base64Encode(std::span<const uint8_t> bytes);
XL_PLATFORM_API std::string base64Encode(std::string_view text);

// Decodes a text from a device: white space (as line breaks put it) is skipped and missing padding is
// accepted; any other character outside the alphabet, or a length that no encoding has, gives nullopt.
XL_PLATFORM_API std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

}  // namespace Quelto::Utils
