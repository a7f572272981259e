// The digests that HTTP authentication needs: MD5 in hexadecimal, Base64 and random bytes from the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Quelto::Webtrel {

// 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view text);
// The standard alphabet, with padding.
std::string base64Encode(std::span<const uint8_t> bytes);
// Fills the buffer from the system's random source; false when it cannot.
bool randomBytes(std::span<uint8_t> buffer);

}  // namespace Quelto::Webtrel
