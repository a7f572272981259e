// A device on the loopback interface for the targets whose parser sits behind a client's socket: it accepts
// one connection at a time and lets the target's handler answer it with the input's bytes, then closes. And a
// free UDP port for the targets that run a server of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace XlFuzz {

class LoopbackPeer {
public:
    // The handler runs on the peer's thread with the connected socket, which is closed after it.
    explicit LoopbackPeer(std::function<void(int socket)> handler) : m_handler(std::move(handler)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // It serves until the process ends: a fuzzer leaves by exit().
        std::thread([this] { serve(); }).detach();
    }

    uint16_t port() const { return m_port; }

    // Reads up to `size` bytes, waiting at most `ms` for the first; the count, 0 at the end or on a wait run out.
    static size_t readSome(int socket, char* buffer, size_t size, int ms) {
        timeval wait{.tv_sec = ms / 1000, .tv_usec = ms % 1000 * 1000};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const ssize_t got = ::recv(socket, buffer, size, 0);
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    static void writeAll(int socket, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

private:
    void serve() {
        for (;;) {
            const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0)
                continue;
            m_handler(socket);
            ::shutdown(socket, SHUT_RDWR);
            ::close(socket);
        }
    }

    std::function<void(int)> m_handler;
    int m_listener = -1;
    uint16_t m_port = 0;
};

// A UDP port on the loopback interface that was free a moment ago, for a server that must come back on the same
// port when it restarts; 0 when none could be had.
inline uint16_t freeUdpPort() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

}  // namespace XlFuzz
