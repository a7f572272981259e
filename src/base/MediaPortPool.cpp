#include "base/MediaPortPool.h"

#include "base/Log.h"
#include "platform/net/Sockets.h"

namespace RPC {

namespace {

bool validRange(int low, int high) { return low > 0 && high <= 65535 && low <= high; }

// The candidate after `last`: the lower end on a cursor's first use (or one left by another range), then
// `step` further, back to the lower end past `end`.
int next(const std::optional<int>& last, int step, int low, int end) {
    int counter = last.value_or(low);
    if (counter < low || counter > end)
        counter = low;
    counter += step;
    return counter > end ? low : counter;
}

}  // namespace

MediaPortPool& MediaPortPool::instance() {
    static MediaPortPool pool;
    return pool;
}

bool MediaPortPool::isFree(uint16_t port) {
    Quelto::Tramnet::CSockDgram socket;
    if (socket.Open(Quelto::Tramnet::CSockAddrIPv4(nullptr, port)) != 0) {
        XL_LOG(kLogError, "bind socket failed\n");
        return false;
    }
    return true;
}

bool MediaPortPool::usable(int port) const { return !m_held.test(static_cast<size_t>(port)) && isFree(port); }

std::optional<PortPair> MediaPortPool::takePair(Cursor& cursor, int low, int high) {
    if (!validRange(low, high) || high - low < 1)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    // A pair needs its RTCP port within the range too.
    const int lastRtp = high - 1;
    const int candidates = (lastRtp - low) / 2 + 1;
    for (int tried = 0; tried < candidates; ++tried) {
        const int rtp = next(cursor.last, 2, low, lastRtp);
        cursor.last = rtp;
        if (usable(rtp) && usable(rtp + 1)) {
            m_held.set(static_cast<size_t>(rtp));
            m_held.set(static_cast<size_t>(rtp) + 1);
            return PortPair{rtp, rtp + 1};
        }
    }
    XL_LOG(kLogError, "no free port pair in [%d, %d]\n", low, high);
    return std::nullopt;
}

int MediaPortPool::take(Cursor& cursor, int low, int high) {
    if (!validRange(low, high))
        return -1;
    std::lock_guard lock(m_mutex);
    const int candidates = high - low + 1;
    for (int tried = 0; tried < candidates; ++tried) {
        const int port = next(cursor.last, 1, low, high);
        cursor.last = port;
        if (usable(port)) {
            m_held.set(static_cast<size_t>(port));
            return port;
        }
    }
    XL_LOG(kLogError, "no free port in [%d, %d]\n", low, high);
    return -1;
}

bool MediaPortPool::release(int port) {
    if (port <= 0 || port > 65535)
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_held.test(static_cast<size_t>(port)))
        return false;
    m_held.reset(static_cast<size_t>(port));
    XL_LOG(kLogDebug, "port[%d] released\n", port);
    return true;
}

bool MediaPortPool::held(int port) const {
    if (port <= 0 || port > 65535)
        return false;
    std::lock_guard lock(m_mutex);
    return m_held.test(static_cast<size_t>(port));
}

}  // namespace RPC
