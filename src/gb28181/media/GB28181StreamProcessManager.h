// The receive pool of playback, record download and decoder forwarding: every UDP socket server handed to
// it is read on the reactor and its datagrams go to the server's parse handle A. A server that stays silent
// for 30 seconds, unless it is marked always active, leaves the pool and its owner gets one empty frame.
// The pool serves at most kMaxServers at once; the next AddTask fails, and so must the start that asked.
#pragma once

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "gb28181/media/MediaSocketWatch.h"

namespace RPC::GB28181 {

class GB28181SocketServer;

class GB28181StreamProcessManager {
public:
    static constexpr size_t kMaxServers = 128;
    static constexpr int64_t kSilenceMs = 30'000;
    // How long the end of a recording waits for the reading thread to hand on what it has read, and what a TCP
    // connection holds.
    static constexpr std::chrono::milliseconds kDrainWait{500};

    // The process's pool, created on first use.
    static GB28181StreamProcessManager& instance();

    // 0 when the server is read from now on (also when it was already); -1 for null, a server without an
    // open socket, or a full pool. A TCP server takes one connection from the device at a time, and reads RTP
    // behind its 16-bit length (RFC 4571).
    int AddTask(GB28181SocketServer* server);
    // Stops reading the server and closes its socket. Once this returns no frame of the server is emitted,
    // unless this is called from inside one of its frame procedures, where the call under way ends normally.
    // 0, also for a server that is not listed; -1 for null.
    int DecTask(GB28181SocketServer* server);
    // DecTask at the end of a recording: before the socket closes, what the device sent still reaches the
    // server's frame procedures, the datagrams waiting in the socket (or the bytes of its TCP connection) and
    // the last unit the parse handle holds.
    // On the caller's thread; not from inside a frame procedure of the server.
    int FinishTask(GB28181SocketServer* server);
    // The device hung up: the server is let go as after the silence that would have told the same, and its
    // frame procedures get the empty frame on the reading thread. The owner still calls DecTask. 0, also for
    // a server that is not read any more; -1 for null.
    int DropTask(GB28181SocketServer* server);
    size_t TaskCount() const;

    GB28181StreamProcessManager() : m_pool(detail::MediaSocketPool::Target::frames, kMaxServers, kSilenceMs) {}

private:
    detail::MediaSocketPool m_pool;
};

}  // namespace RPC::GB28181
