// Random bytes from the system's generator, for nonces that a peer must not predict.
#pragma once

#include <cstdint>
#include <span>

#include "xenolink/Export.h"

namespace Quelto::Utils {

// Fills `out`; false only when the system has none to give.
XL_PLATFORM_API bool randomBytes(std::span<uint8_t> out);

}  // namespace Quelto::Utils
