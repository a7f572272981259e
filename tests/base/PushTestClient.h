// A camera's end of a push, written with the system's sockets and none of the library's code: it connects
// over loopback, writes what the test says (whole, or in small pieces), and reads what comes back until the
// server closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace xltest {

class PushClient {
public:
    explicit PushClient(uint16_t port, const char* ip = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &address.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    PushClient(const PushClient&) = delete;
    PushClient& operator=(const PushClient&) = delete;
    ~PushClient() { ::close(m_fd); }

    bool connected() const { return m_connected; }

    // False once the server has gone.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    // Writes `piece` bytes at a time, pausing between the writes so that the server reads them one by one.
    bool sendInPieces(std::string_view bytes, size_t piece) {
        while (!bytes.empty()) {
            const size_t n = std::min(piece, bytes.size());
            if (!send(bytes.substr(0, n)))
                return false;
            bytes.remove_prefix(n);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return true;
    }

    // Everything the server sends until it closes; `closed` tells whether it did within `timeout`.
    std::string readUntilClose(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        m_closed = false;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return received;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[8192];
            const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                m_closed = true;
                return received;
            }
            received.append(buffer, static_cast<size_t>(count));
        }
    }
    bool closed() const { return m_closed; }

    // True when the server has closed or reset the connection, looking without waiting.
    bool closedNow() {
        char byte;
        const ssize_t count = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // Ends the camera's side of the stream: the server reads an orderly close.
    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

}  // namespace xltest
