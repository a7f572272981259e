#include "gb28181/media/GB28181PortPool.h"

#include "base/Log.h"
#include "base/MediaPortPool.h"

namespace RPC::GB28181 {

namespace {
// GB28181's own walk through the shared table: pairs and single ports each go on from where they stopped.
MediaPortPool::Cursor g_pairCursor;
MediaPortPool::Cursor g_singleCursor;
}  // namespace

bool getFreePortPair(int low, int high, int& rtpPort, int& rtcpPort) {
    const auto pair = MediaPortPool::instance().takePair(g_pairCursor, low, high);
    if (!pair)
        return false;
    rtpPort = pair->rtp;
    rtcpPort = pair->rtcp;
    return true;
}

int getFreePort(int low, int high) { return MediaPortPool::instance().take(g_singleCursor, low, high); }

int takeMediaPort() {
    const int port = getFreePort(kMediaPortLow, kMediaPortHigh);
    if (port >= 0)
        return port;
    XL_LOG(kLogError, "getFreePort failed  freeport =%d\n", port);
    return 0;
}

bool releasePort(int port) {
    MediaPortPool::instance().release(port);
    return true;
}

bool isFree(uint16_t port) { return MediaPortPool::isFree(port); }

}  // namespace RPC::GB28181
