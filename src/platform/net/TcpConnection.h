// A blocking TCP client connection whose every wait ends at a deadline: the HTTP clients use one per exchange,
// so that a camera that hangs holds its caller no longer than the caller's time-out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/SocketUtil.h"
#include "xenolink/Export.h"

namespace Quelto::Tramnet {

using Deadline = std::chrono::steady_clock::time_point;

enum class NetStatus {
    ok,
    closed,    // the peer ended the stream
    timedOut,  // the deadline passed first
    failed,    // a socket error; lastError() tells which
};

class XL_PLATFORM_API CTcpConnection {
public:
    CTcpConnection() = default;
    CTcpConnection(CTcpConnection&&) noexcept = default;
    CTcpConnection& operator=(CTcpConnection&&) noexcept = default;

    // Connects to a dotted IPv4 address (no name lookup). A connection still open is closed first.
    bool connect(std::string_view ipv4, uint16_t port, Deadline deadline);
    // Sends every byte, or fails. Never raises SIGPIPE.
    NetStatus sendAll(const void* data, size_t length, Deadline deadline);
    // Waits for bytes and reads what has arrived, at most `capacity`; `received` is 0 unless the result is ok.
    NetStatus receiveSome(void* buffer, size_t capacity, size_t& received, Deadline deadline);
    void close() { m_socket.reset(); }

    bool isOpen() const { return m_socket.valid(); }
    // The errno value of the last failure (ETIMEDOUT after an expired deadline), and its text.
    int lastError() const { return m_lastError; }
    std::string lastErrorText() const;

private:
    NetStatus fail(int error);
    NetStatus waitUntil(WaitFor what, Deadline deadline);

    CSocketHandle m_socket;
    int m_lastError = 0;
};

}  // namespace Quelto::Tramnet
