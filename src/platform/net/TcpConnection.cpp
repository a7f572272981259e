#include "platform/net/TcpConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace Quelto::Tramnet {
namespace {

// Milliseconds left until the deadline, for poll: never negative, and rounded up so that poll does not wake
// a moment early and spin.
int pollTimeout(Deadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000));
}

// poll, restarted after a signal, with the time left recomputed each round.
int pollUntil(pollfd& entry, Deadline deadline) {
    for (;;) {
        const int ready = ::poll(&entry, 1, pollTimeout(deadline));
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

}  // namespace

int connectWithin(int fd, const sockaddr* address, unsigned addressLength, Deadline deadline) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    if (::connect(fd, address, addressLength) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;

    pollfd entry{fd, POLLOUT, 0};
    const int ready = pollUntil(entry, deadline);
    if (ready < 0)
        return errno;
    if (ready == 0)
        return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return errno;
    return error;
}

CTcpConnection::CTcpConnection(CTcpConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_lastError(other.m_lastError) {}

CTcpConnection& CTcpConnection::operator=(CTcpConnection&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_lastError = other.m_lastError;
    }
    return *this;
}

CTcpConnection::~CTcpConnection() { close(); }

bool CTcpConnection::connect(std::string_view ipv4, uint16_t port, Deadline deadline) {
    close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::string text(ipv4);
    if (::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
        m_lastError = EINVAL;
        return false;
    }
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    const int error = connectWithin(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address, deadline);
    if (error != 0) {
        fail(error);
        return false;
    }
    m_lastError = 0;
    return true;
}

NetStatus CTcpConnection::sendAll(const void* data, size_t length, Deadline deadline) {
    if (m_fd < 0)
        return fail(ENOTCONN);
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t sent = ::send(m_fd, bytes, length, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail(errno);
        if (const NetStatus status = waitFor(POLLOUT, deadline); status != NetStatus::ok)
            return status;
    }
    return NetStatus::ok;
}

NetStatus CTcpConnection::receiveSome(void* buffer, size_t capacity, size_t& received, Deadline deadline) {
    received = 0;
    if (m_fd < 0)
        return fail(ENOTCONN);
    for (;;) {
        const ssize_t count = ::recv(m_fd, buffer, capacity, 0);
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
        if (const NetStatus status = waitFor(POLLIN, deadline); status != NetStatus::ok)
            return status;
    }
}

NetStatus CTcpConnection::waitFor(short events, Deadline deadline) {
    pollfd entry{m_fd, events, 0};
    const int ready = pollUntil(entry, deadline);
    if (ready < 0)
        return fail(errno);
    if (ready == 0) {
        m_lastError = ETIMEDOUT;
        return NetStatus::timedOut;
    }
    // Errors and hang-ups show in the next send or recv, which reports them exactly.
    return NetStatus::ok;
}

void CTcpConnection::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string CTcpConnection::lastErrorText() const {
    char text[128] = {};
    // The GNU strerror_r answers a text of its own choosing, which need not be the buffer.
    return ::strerror_r(m_lastError, text, sizeof text);
}

NetStatus CTcpConnection::fail(int error) {
    m_lastError = error;
    close();
    return NetStatus::failed;
}

}  // namespace Quelto::Tramnet
