// Inside the receive pools: how a socket server is read on the reactor. Each listed server gets one reactor
// handler that reads its socket in batches, keeps what comes from the device and hands it through a gate to
// one of the server's parse handles. The gate is what lets an owner delete its server the moment a pool
// has let go of it: closing the gate waits for a delivery under way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/RPCRTPParseHandle.h"
#include "platform/net/MediaBuffer.h"
#include "platform/net/Sockets.h"

namespace RPC::GB28181 {
class GB28181SocketServer;
}

namespace RPC::GB28181::detail {

// Room for one read of datagrams on the calling reactor thread, shared by every handler of that thread.
Quelto::Tramnet::CDgramBatch& loopBatch();
struct MediaSocketState;
// Returns once no read of the state's socket is under way, unless this thread is inside one.
void awaitReads(MediaSocketState& state);
// Milliseconds of the monotonic clock.
int64_t nowMs();
// A dotted IPv4 text in host order; 0 for anything else.
uint32_t ipv4(const std::string& text);

// Hands datagrams to one parse handle.
class HandleFeed : public Quelto::Tramnet::CLevel2Buffer_IF {
public:
    explicit HandleFeed(CRPCRTPParseHandle& handle) : m_handle(handle) {}
    // An empty packet reports the stream gone.
    int Put(const Quelto::Tramnet::CMediaPacket& packet) override;
    // Between packets: a unit that only the next time stamp would end leaves once the stream has paused.
    uint64_t Idle(uint64_t nowMs) override { return m_handle.idleAt(nowMs); }

private:
    CRPCRTPParseHandle& m_handle;
};

// The device's TCP connection and the start of a packet read from it that has not fully arrived.
struct MediaConnection {
    Quelto::Tramnet::CSockStream stream;
    std::vector<uint8_t> buffer;
    size_t buffered = 0;
};

// What a server shares with the handler that reads it; it outlives whichever of the two goes first.
struct MediaSocketState {
    std::atomic<uint32_t> deviceIp{0};  // host order; 0 when not set
    std::atomic<uint32_t> answerIp{0};
    std::atomic<int64_t> lastActiveMs{0};
    std::atomic<bool> alwaysActive{false};
    std::atomic<long> watcher{0};        // the reading handler's ID, 0 when none
    std::atomic<bool> receiving{false};  // the handler watches the socket
    Quelto::Tramnet::CMediaBuffer gate;
    // The reading handler's answers to kWatchDrain, counted under drainLock.
    std::mutex drainLock;
    std::condition_variable drained;
    uint64_t drains = 0;
    // Once the pool lets go (MediaSocketPool::remove), the reading handler reads no more. A read it had begun
    // before then counts in `reading`; what it could no longer hand on waits in `leftovers` (under drainLock),
    // in the order it came, for the end of a recording to hand on.
    std::atomic<bool> released{false};
    std::atomic<int> reading{0};
    std::vector<std::vector<uint8_t>> leftovers;
    // The device's connection while one is open (under drainLock): the reading handler's to read, and, once the
    // pool has let go and no read of the handler is under way, the end's. Held by both, so that its descriptor
    // closes only once the reactor no longer watches it.
    std::shared_ptr<MediaConnection> connection;

    bool fromDevice(uint32_t ip) const {
        if (ip == 0)
            return false;
        return ip == deviceIp.load(std::memory_order_relaxed) || ip == answerIp.load(std::memory_order_relaxed);
    }
};

// Messages to a reading handler: end, tell that the socket is watched, and end as when the device fell silent
// (commands run in order).
constexpr long kWatchStop = 1;
constexpr long kWatchStarted = 2;
constexpr long kWatchLost = 3;
constexpr long kWatchDrain = 4;  // the end: hand on what the socket holds, read no more, and answer

// The servers of one pool and their reading handlers.
class MediaSocketPool {
public:
    enum class Target { frames, talk };  // parse handle A, or the talk parse handle B

    MediaSocketPool(Target target, size_t capacity, int64_t silenceMs)
        : m_target(target), m_capacity(capacity), m_silenceMs(silenceMs) {}

    int add(GB28181SocketServer* server);
    // Stops reading; waits for a delivery under way unless called from inside it, or under CUnwaitedCloses, which
    // it leaves its wait to (a stop from inside another stream's frame callback). Once it returns, the
    // reading handler reads nothing more, whatever it read that the receiver did not get is in the state's
    // leftovers, and the device's connection is the end's to read. Besides the delivery, it may wait for the handler's
    // reactor thread to end a read begun just before, which runs no frame procedure once the receiver has left the
    // gate.
    int remove(GB28181SocketServer* server);
    size_t count() const;

    // The stream is lost: its reading handler lets it go as if it had fallen silent.
    int drop(GB28181SocketServer* server);
    // The end of a recording: has the reading handler hand on what the server's socket or the device's TCP
    // connection still holds and then read no more. Waits for the handler's reactor thread up to `limit`
    // only, since a frame procedure of another stream on that thread may be waiting for this one; not from
    // inside a frame procedure of the server.
    void drain(GB28181SocketServer* server, std::chrono::milliseconds limit);
    // A reading handler found its server silent: true when it was still listed under that handler.
    bool dropSilent(GB28181SocketServer* server, long watcher);
    // The end's own read of the device's TCP connection, after remove, on the caller's thread: each whole RTP
    // packet that the connection still holds goes to `packet`, the rest of one that the reading handler had
    // begun to read included, and so do those of a connection the device made that was not taken yet.
    void readConnectionLeft(GB28181SocketServer* server, const std::function<void(std::span<const uint8_t>)>& packet);
    Target target() const { return m_target; }
    int64_t silenceMs() const { return m_silenceMs; }

private:
    const Target m_target;
    const size_t m_capacity;
    const int64_t m_silenceMs;
    mutable std::mutex m_mutex;
    std::unordered_map<GB28181SocketServer*, long> m_servers;  // server -> its reading handler (0: none)
};

}  // namespace RPC::GB28181::detail
