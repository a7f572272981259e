// The media ports of GB28181 streams, from the process's one pool (shared with KZPL). Every caller asks
// within kMediaPortLow..kMediaPortHigh and gives its ports back when it stops or goes.
#pragma once

#include <cstdint>

namespace RPC::GB28181 {

constexpr int kMediaPortLow = 20000;
constexpr int kMediaPortHigh = 39999;

// An RTP port and the RTCP port above it, for a live stream. False, with the outputs untouched, when the
// range holds no free pair.
bool getFreePortPair(int low, int high, int& rtpPort, int& rtcpPort);
// One port, for playback, download and talk; -1 when the range holds none.
int getFreePort(int low, int high);
// One port of kMediaPortLow..kMediaPortHigh for a component's call: playback, download, talk, a decoder. 0,
// with a log line, when the range holds none.
int takeMediaPort();
// Always true; a port that is not held changes nothing.
bool releasePort(int port);
// Whether a UDP socket can be bound to the port now.
bool isFree(uint16_t port);

}  // namespace RPC::GB28181
