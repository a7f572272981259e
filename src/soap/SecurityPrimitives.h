// The digest, encoding, randomness and clock that the WS-Security header and the MIME parts are made from.
// They belong to the runtime; this is the narrow face the SOAP framework needs of it, and the place where tests
// fix the nonce and the clock.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace Quelto::SOAPFramework {

using Sha1Digest = std::array<std::uint8_t, 20>;

// FIPS 180-1.
Sha1Digest sha1(std::span<const std::uint8_t> data);

// RFC 4648, standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::span<const std::uint8_t> data);

// Unpredictable bytes, safe to call from any thread.
void randomBytes(std::span<std::uint8_t> out);

// Characters of the Base64 alphabet chosen at random: MIME content ids and boundaries.
std::string randomToken(std::size_t length);

// Seconds since 1970-01-01T00:00:00Z.
std::int64_t utcSeconds();

using RandomSource = void (*)(std::span<std::uint8_t> out);
using ClockSource = std::int64_t (*)();

// Replaces where randomBytes and utcSeconds come from; nullptr restores the default. For tests.
void setEntropySources(RandomSource random, ClockSource clock);

}  // namespace Quelto::SOAPFramework
