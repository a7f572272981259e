// A blocking TCP client connection whose every wait ends at a deadline: the HTTP clients use one per exchange,
// so that a camera that hangs holds its caller no longer than the caller's time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xenolink/Export.h"

struct sockaddr;

namespace Quelto::Tramnet {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadlineIn(std::chrono::milliseconds timeout) { return Clock::now() + timeout; }

// Connects the socket `fd`, which it leaves non-blocking, to `address`, waiting no later than `deadline`.
// Answers 0, or the errno value of the failure (ETIMEDOUT when the deadline passed).
XL_PLATFORM_API int connectWithin(int fd, const sockaddr* address, unsigned addressLength, Deadline deadline);

enum class NetStatus {
    ok,
    closed,    // the peer ended the stream
    timedOut,  // the deadline passed first
    failed,    // a socket error; lastError() tells which
};

class XL_PLATFORM_API CTcpConnection {
public:
    CTcpConnection() = default;
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;
    CTcpConnection(CTcpConnection&& other) noexcept;
    CTcpConnection& operator=(CTcpConnection&& other) noexcept;
    ~CTcpConnection();

    // Connects to a dotted IPv4 address (no name lookup). A connection still open is closed first.
    bool connect(std::string_view ipv4, uint16_t port, Deadline deadline);
    // Sends every byte, or fails. Never raises SIGPIPE.
    NetStatus sendAll(const void* data, size_t length, Deadline deadline);
    // Waits for bytes and reads what has arrived, at most `capacity`; `received` is 0 unless the result is ok.
    NetStatus receiveSome(void* buffer, size_t capacity, size_t& received, Deadline deadline);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    // The errno value of the last failure (ETIMEDOUT after an expired deadline), and its text.
    int lastError() const { return m_lastError; }
    std::string lastErrorText() const;

private:
    NetStatus fail(int error);
    // Waits for `events` (poll bits) until the deadline: ok, timedOut or failed.
    NetStatus waitFor(short events, Deadline deadline);

    int m_fd = -1;
    int m_lastError = 0;
};

}  // namespace Quelto::Tramnet
