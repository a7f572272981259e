// The two figures that the SIP module's statistics timers print: how many live receivers run, and the RTP
// bytes received per channel since the last reading.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace RPC::GB28181 {

constexpr int kStreamCountSlots = 512;

// Live receivers that are open.
extern std::atomic<int32_t> g_GB280181_StreamNum;
// RTP bytes per channel; a channel outside 0..511 is not counted.
extern std::array<std::atomic<uint32_t>, kStreamCountSlots> g_GB280181_StreamCount;

// Reads one slot and zeroes it at once, as the 30-second timer does.
inline uint32_t takeStreamCount(int slot) {
    return slot >= 0 && slot < kStreamCountSlots ? g_GB280181_StreamCount[static_cast<size_t>(slot)].exchange(0) : 0;
}

}  // namespace RPC::GB28181
