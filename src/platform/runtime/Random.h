// Random bytes from the system's generator, for nonces that a peer must not predict, and fresh UUIDs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "xenolink/Export.h"

namespace Quelto::Utils {

// Fills `out`; false only when the system has none to give.
XL_PLATFORM_API bool randomBytes(std::span<uint8_t> out);

// A new UUID in its lower-case text form (RFC 9562, 4), "a8098c1a-f86e-11da-bd1a-00112444be1e".
XL_PLATFORM_API std::string newUuid();

}  // namespace Quelto::Utils
