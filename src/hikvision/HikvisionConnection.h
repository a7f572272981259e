// One TCP connection to a HIKVISION device, and the reading of a whole reply from it. Connecting, sending and
// waiting for a reply each have 3 s. Devices do not all fill in a reply's length word, and many send a reply
// in pieces, so a reply ends where its length word and the bytes its reader needs have both come, when the
// device closes, or when it pauses for 200 ms; some replies end only by a close or a pause.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "hikvision/HikvisionProtocol.h"
#include "platform/net/Sockets.h"

namespace RPC::HIKVISION {

inline constexpr std::chrono::milliseconds kConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kSendTimeout{3000};
inline constexpr std::chrono::milliseconds kReplyTimeout{3000};
inline constexpr std::chrono::milliseconds kReplyPause{200};
// The most that one read takes, for replies and stream data alike.
inline constexpr size_t kReadChunk = 81920;

// When a reply is whole: given the bytes so far, its length once they hold all of it, else nothing.
using ReplyEnd = std::function<std::optional<size_t>(std::span<const uint8_t>)>;

// A reply that ends where its length word and the first `used` bytes have both come, at most `capacity`
// bytes; a length word below a header or above `capacity` is not believed.
ReplyEnd endByLength(size_t used, size_t capacity);
// A reply that ends only when the device closes or pauses, or at `capacity` bytes.
ReplyEnd endByPause(size_t capacity);
// A login reply: a challenge (status 100) ends by a pause; any other as its length word and status say.
ReplyEnd endOfLoginReply(size_t capacity);

struct Reply {
    Bytes bytes;
    Bytes following;  // what came behind the reply: stream data on a media socket
};

class CHikvisionConnection {
public:
    // The device's address and port. Logs as the protocol's requests do; false when it cannot be made.
    bool connect(const std::string& address, int port);
    bool sendAll(std::span<const uint8_t> bytes);
    // A send that does not wait for room in the socket: for a short message beside a stream in flight.
    bool sendNow(std::span<const uint8_t> bytes);
    // Nothing when no byte came in time, the device closed first or the socket failed.
    std::optional<Reply> readReply(const ReplyEnd& end);
    // One read of at most `capacity` bytes that does not wait: the count, 0 when nothing waits, -1 once the
    // device has closed or the socket failed.
    long readNow(uint8_t* buffer, size_t capacity);

    void close() { m_socket.Close(); }
    bool isOpen() const { return m_socket.IsOpen(); }
    int handle() const { return m_socket.GetHandle(); }
    // The local IPv4 address of the connection, in host order: the end of the route to the device, which
    // request headers name as the client; 0 when unknown.
    uint32_t localIp() const { return m_localIp; }

private:
    bool sendUntil(std::span<const uint8_t> bytes, std::chrono::steady_clock::time_point deadline);

    // A failure never closes the socket by itself: a stream's socket is closed only once the reactor no longer
    // watches it.
    Quelto::Tramnet::CSockStream m_socket;
    uint32_t m_localIp = 0;
};

}  // namespace RPC::HIKVISION
