#include "platform/net/SocketUtil.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

namespace Quelto::Tramnet {

CSocketHandle& CSocketHandle::operator=(CSocketHandle&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void CSocketHandle::reset() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

namespace {

short pollEvents(WaitFor what) {
    switch (what) {
        case WaitFor::readable:
            return POLLIN;
        case WaitFor::writable:
            return POLLOUT;
        case WaitFor::either:
            break;
    }
    return POLLIN | POLLOUT;
}

timespec toTimespec(std::chrono::nanoseconds left) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
}

}  // namespace

int waitSocket(int socket, WaitFor what, std::chrono::microseconds timeout) {
    if (socket < 0 || timeout.count() < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd entry{socket, pollEvents(what), 0};
    for (;;) {
        const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::nanoseconds::zero());
        const timespec wait = toTimespec(left);
        const int ready = ::ppoll(&entry, 1, &wait, nullptr);
        if (ready >= 0)
            return (entry.revents & POLLNVAL) ? -1 : ready;
        if (errno != EINTR)
            return -1;
    }
}

ConnectStatus finishConnect(int socket, std::chrono::microseconds timeout, int& error) {
    error = 0;
    const int ready = waitSocket(socket, WaitFor::writable, timeout);
    if (ready == 0)
        return ConnectStatus::timedOut;
    int pending = -1;
    socklen_t length = sizeof pending;
    if (ready < 0 || ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0) {
        error = ready < 0 ? errno : pending;
        return ConnectStatus::refused;
    }
    return ConnectStatus::connected;
}

ConnectResult connectWithDeadline(std::string_view ipv4, uint16_t port, std::chrono::microseconds timeout,
                                  int protocol) {
    ConnectResult result;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (const std::string text(ipv4); ::inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) {
        result.status = ConnectStatus::badAddress;
        return result;
    }

    CSocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
    if (!socket.valid()) {
        result.status = ConnectStatus::noSocket;
        result.error = errno;
        return result;
    }

    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        result.immediate = true;
    } else if (errno != EINPROGRESS) {
        result.status = ConnectStatus::refused;
        result.error = errno;
        return result;
    } else {
        result.status = finishConnect(socket.get(), timeout, result.error);
        if (result.status != ConnectStatus::connected)
            return result;
    }
    result.status = ConnectStatus::connected;
    result.socket = std::move(socket);
    return result;
}

std::optional<std::string> localAddress(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> localAddressByHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0)
        return std::nullopt;
    std::optional<std::string> last;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
            last = text;
    }
    ::freeaddrinfo(list);
    return last;
}

}  // namespace Quelto::Tramnet
