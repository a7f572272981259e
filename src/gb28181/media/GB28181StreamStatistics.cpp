/*
 * The one definition of the shared stream counters, both starting at zero.
 */
#include "gb28181/media/GB28181StreamStatistics.h"

namespace RPC::GB28181 {

std::atomic<int32_t> g_GB280181_StreamNum{0};
std::array<std::atomic<uint32_t>, kStreamCountSlots> g_GB280181_StreamCount{};

}  // namespace RPC::GB28181
