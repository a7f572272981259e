// The one pool of local media ports in the process. GB28181 and KZPL both hand out ports from ranges that
// overlap, and a port is reserved long before its socket is bound, so they must draw from the same table:
// a port is free only when no protocol holds it and a UDP socket can be bound to it now.
#pragma once

#include <bitset>
#include <cstdint>
#include <mutex>
#include <optional>

namespace RPC {

struct PortPair {
    int rtp = 0;
    int rtcp = 0;  // rtp + 1
};

class MediaPortPool {
public:
    // Where one caller's search goes on from, so that each protocol walks its range in order. The pool keeps
    // the cursors it is given; a fresh one starts at the range's lower end.
    struct Cursor {
        std::optional<int> last;
    };

    // The process's pool, shared by every protocol.
    static MediaPortPool& instance();

    MediaPortPool() = default;
    MediaPortPool(const MediaPortPool&) = delete;
    MediaPortPool& operator=(const MediaPortPool&) = delete;

    // Reserves a pair (RTCP right above RTP) within [low, high]. The cursor moves by two for each
    // candidate; a candidate that is held or cannot be bound makes it try the next, at most once round the
    // range. Null when the range has no free pair or is invalid.
    std::optional<PortPair> takePair(Cursor& cursor, int low, int high);
    // Reserves one port within [low, high], trying the following ones the same way; -1 when none is free.
    int take(Cursor& cursor, int low, int high);
    // Gives a port back; a port that is not held is left alone. True when it was held.
    bool release(int port);
    bool held(int port) const;

    // Whether a UDP socket can be bound to `port` on any local address at this moment. Takes no lock.
    static bool isFree(uint16_t port);

private:
    bool usable(int port) const;  // not held and bindable; under m_mutex

    mutable std::mutex m_mutex;
    std::bitset<65536> m_held;
};

}  // namespace RPC
