/*
 * Carries out connect, send and receive against an absolute deadline: the time left is worked out
 * anew before each wait, so a transfer in many small pieces gets no extra time. Sending and
 * receiving try the system call first and wait only when it would block. A socket error closes the
 * connection through fail(), whereas a time-out while sending or receiving, or the peer's end of
 * stream, leaves the socket open until the caller closes it.
 */
#include "platform/net/TcpConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Quelto::Tramnet {
namespace {

// Rounding up keeps a remainder of 300 ns as a wait of 1 µs instead of none; a deadline already
// past gives zero, not a negative time.
std::chrono::microseconds left(Deadline deadline) {
    return std::max(std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()),
                    std::chrono::microseconds::zero());
}

}  // namespace

bool CTcpConnection::connect(std::string_view ipv4, uint16_t port, Deadline deadline) {
    close();
    ConnectResult result = connectWithDeadline(ipv4, port, left(deadline));
    switch (result.status) {
        case ConnectStatus::connected:
            m_socket = std::move(result.socket);
            m_lastError = 0;
            return true;
        case ConnectStatus::badAddress:
            m_lastError = EINVAL;
            return false;
        case ConnectStatus::timedOut:
            m_lastError = ETIMEDOUT;
            return false;
        case ConnectStatus::noSocket:
        case ConnectStatus::refused:
            // The fallback keeps lastError() from reading 0 after a failed connect.
            m_lastError = result.error != 0 ? result.error : ECONNREFUSED;
            return false;
    }
    return false;
}

// After a time-out part of the data may already be sent, and the caller is not told how much, so
// the same buffer cannot simply be sent again.
NetStatus CTcpConnection::sendAll(const void* data, size_t length, Deadline deadline) {
    if (!m_socket.valid())
        return fail(ENOTCONN);
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t sent = ::send(m_socket.get(), bytes, length, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errno);
        if (const NetStatus status = waitUntil(WaitFor::writable, deadline); status != NetStatus::ok)
            return status;
    }
    return NetStatus::ok;
}

NetStatus CTcpConnection::receiveSome(void* buffer, size_t capacity, size_t& received, Deadline deadline) {
    received = 0;
    if (!m_socket.valid())
        return fail(ENOTCONN);
    for (;;) {
        // The capacity must be above 0: recv answers 0 for an empty buffer too, which would pass
        // for the end of the stream.
        const ssize_t count = ::recv(m_socket.get(), buffer, capacity, 0);
        if (count > 0) {
            received = static_cast<size_t>(count);
            return NetStatus::ok;
        }
        if (count == 0)
            return NetStatus::closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errno);
        if (const NetStatus status = waitUntil(WaitFor::readable, deadline); status != NetStatus::ok)
            return status;
    }
}

NetStatus CTcpConnection::waitUntil(WaitFor what, Deadline deadline) {
    const int ready = waitSocket(m_socket.get(), what, left(deadline));
    if (ready < 0)
        return fail(errno != 0 ? errno : EBADF);
    if (ready == 0) {
        m_lastError = ETIMEDOUT;
        return NetStatus::timedOut;
    }
    // An error or a hang-up shows in the next send or recv, which reports it exactly.
    return NetStatus::ok;
}

std::string CTcpConnection::lastErrorText() const {
    char text[128] = {};
    // The GNU strerror_r answers a text of its own choosing, which need not be the buffer.
    return ::strerror_r(m_lastError, text, sizeof text);
}

NetStatus CTcpConnection::fail(int error) {
    // The error is stored before close(), whose own system call could change errno.
    m_lastError = error;
    close();
    return NetStatus::failed;
}

}  // namespace Quelto::Tramnet
