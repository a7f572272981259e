// The receive pool of voice talk and broadcast: the audio a device sends back on a talk server's socket is
// read on the reactor and goes to the server's talk parse handle (B), which emits it in the private frame
// format. A server silent for 30 seconds leaves the pool and its owner gets one empty frame; the call
// itself goes on. At most kMaxServers talk calls receive at once; the next Push fails.
//
// A TCP server is served too: the device's connection is accepted and its RTP is cut from the interleaved
// framing ('$', the channel digit, a little-endian length) that carries the server's stream mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "gb28181/media/MediaSocketWatch.h"

namespace RPC::GB28181 {

class GB28181SocketServer;

// Cuts `buffer` into interleaved frames whose channel digit is `channel`: each whole frame, head included,
// goes to `frame`; bytes that start no such frame are skipped. Answers how many bytes from the front were
// consumed; the rest begins an unfinished frame and is kept for the next read. Frames of 12 bytes or less,
// or over kMaxInterleavedFrame, are skipped as damage.
constexpr size_t kMaxInterleavedFrame = 1600;
size_t splitInterleavedFrames(std::span<const uint8_t> buffer, int channel,
                              const std::function<void(std::span<const uint8_t>)>& frame);

class GB28181_RecvTalkThread {
public:
    static constexpr size_t kMaxServers = 64;
    static constexpr int64_t kSilenceMs = 30'000;

    static GB28181_RecvTalkThread& instance();

    // 0 when the server's audio is read from now on (also when it was already); -1 for null, a server
    // without an open socket, or when kMaxServers talk calls already receive.
    int Push(GB28181SocketServer* server);
    // Stops reading the server. Once this returns no frame of the server is emitted (from inside one of its
    // frame procedures the call under way ends normally). 0, also for a server that is not listed; -1 for null.
    int Pop(GB28181SocketServer* server);
    size_t TaskCount() const;

    GB28181_RecvTalkThread() : m_pool(detail::MediaSocketPool::Target::talk, kMaxServers, kSilenceMs) {}

private:
    detail::MediaSocketPool m_pool;
};

}  // namespace RPC::GB28181
