// A camera's end of a push, written with the system's sockets and none of the library's code: it connects
// over loopback, from the address that the test names, writes what the test says (whole, or in small pieces),
// and reads what comes back until the server closes. Beside it, what a hostile peer does to a push server,
// and how much of this process the server holds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace xltest {

class PushClient {
public:
    explicit PushClient(uint16_t port, const char* ip = "127.0.0.1", const char* from = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &address.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // A peer that writes and never reads must not wait on a server that has stopped reading.
        const timeval limit{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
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

// Descriptors open in this process.
inline size_t openDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The kernel's table of this network's TCP sockets, as /proc/net/tcp shows it: addresses as they lie in memory,
// ports in host order.
struct TcpSocket {
    unsigned localIp = 0, localPort = 0, remoteIp = 0, remotePort = 0, state = 0;
    unsigned long sendQueue = 0, receiveQueue = 0;  // for a listening socket, what waits to be accepted
};
inline std::vector<TcpSocket> tcpSockets() {
    std::vector<TcpSocket> sockets;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the titles
    while (std::getline(table, line)) {
        TcpSocket s;
        unsigned slot = 0;
        if (std::sscanf(line.c_str(), " %u: %x:%x %x:%x %x %lx:%lx", &slot, &s.localIp, &s.localPort, &s.remoteIp,
                        &s.remotePort, &s.state, &s.sendQueue, &s.receiveQueue) == 8)
            sockets.push_back(s);
    }
    return sockets;
}

// Bytes that have reached this process's ends of the connections from `peer` to local `port` and are not read
// yet.
inline size_t unreadFrom(const char* peer, uint16_t port) {
    in_addr address{};
    ::inet_pton(AF_INET, peer, &address);
    size_t unread = 0;
    for (const TcpSocket& s : tcpSockets())
        if (s.localPort == port && s.remoteIp == address.s_addr)
            unread += s.receiveQueue;
    return unread;
}

// Connections that the listener on local `port` has not accepted yet.
inline size_t notAccepted(uint16_t port) {
    constexpr unsigned kListening = 0x0A;
    size_t waiting = 0;
    for (const TcpSocket& s : tcpSockets())
        if (s.localPort == port && s.state == kListening)
            waiting += s.receiveQueue;
    return waiting;
}

// Resident memory of this process, in bytes.
inline size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// Peers that each send a byte of a request that never ends, one byte every tenth of a second, from addresses
// of their own, until they go or the server closes them.
class TricklingPeers {
public:
    TricklingPeers(uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            m_addresses.push_back("127.0.1." + std::to_string(i + 1));
            m_peers.push_back(std::make_unique<PushClient>(port, "127.0.0.1", m_addresses.back().c_str()));
            m_peers.back()->send("POST /cgi-bin/event.cgi HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
        }
        m_thread = std::thread([this] {
            while (!m_stop) {
                for (auto& peer : m_peers)
                    if (!peer->closedNow())
                        peer->send("x");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~TricklingPeers() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::vector<std::string> m_addresses;
    std::vector<std::unique_ptr<PushClient>> m_peers;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Holds more connections open than a server has places for, each with a head that never ends, twenty of them
// from one address and the rest sixteen to an address. None of them is closed within its grace: those beyond
// the places wait unread, and the server holds a descriptor for each connection and no more. Once the clock
// has moved past the grace, every one of them is behind the minimum rate: `cameraPush` (from 127.0.0.1) is
// answered at once, nobody is closed to make room while no newcomer needs it, and one that waited is read once
// a place comes free.
template <typename Limits>
void expectConnectionLimitsHold(uint16_t port, const Limits& limits, const std::function<void()>& cameraPush) {
    const size_t before = openDescriptors();
    const auto start = std::chrono::steady_clock::now();
    const size_t peers = limits.connections + 16;
    std::vector<std::unique_ptr<PushClient>> held;
    for (size_t n = 0; n < peers; ++n) {
        const std::string from = n < 20 ? "127.0.2.1" : "127.0.3." + std::to_string(n / 16 + 1);
        held.push_back(std::make_unique<PushClient>(port, "127.0.0.1", from.c_str()));
        held.back()->send("GET /cgi-bin/idle.cgi HTTP/1.1\r\n");
    }
    const auto closed = [&] {
        return static_cast<size_t>(
            std::count_if(held.begin(), held.end(), [](auto& peer) { return peer->closedNow(); }));
    };
    // The server takes every connection and holds one descriptor for each, and nobody is closed within the grace.
    // A loaded machine may take longer than the grace to open them all, and then the first have fallen behind and
    // been closed for those that waited before the clock moves on; what is seen before that is only checked when
    // it did not.
    const auto quickSoFar = [&] { return std::chrono::steady_clock::now() - start < limits.grace / 2; };
    EXPECT_TRUE(waitFor([&] { return openDescriptors() >= before + 2 * peers || !quickSoFar(); }, limits.grace));
    const bool quick = quickSoFar();
    if (quick) {
        EXPECT_GE(openDescriptors(), before + 2 * peers);
        EXPECT_EQ(closed(), 0u);
    }
    EXPECT_LE(openDescriptors(), before + 2 * peers + 8);

    // Past the grace and what 32 bytes buy, within the silence of either server.
    Quelto::Bascor::Testing::advanceClock(static_cast<uint64_t>(limits.grace.count()) + 200);
    const auto pushed = std::chrono::steady_clock::now();
    cameraPush();
    // Not behind the whole time a peer may take for its request.
    EXPECT_LT(std::chrono::steady_clock::now() - pushed, std::chrono::seconds(3));
    // Nobody gives way while the places and the queue hold everyone: those that waited go on waiting. A server
    // whose silence is short closes its peers once they fall silent, so that is only checked before then, as the
    // server's clock goes (its last input from each was no earlier than the start).
    const size_t closedBesideNoNewcomer = closed();
    const auto sinceStart = std::chrono::steady_clock::now() - start;
    if (quick && sinceStart + limits.grace + std::chrono::milliseconds(200) < limits.silence) {
        EXPECT_EQ(closedBesideNoNewcomer, 0u);
    }
    EXPECT_LE(openDescriptors(), before + 2 * peers + 8);

    // The last to come has waited longest for a place; it is read, and answered, once places come free: the
    // first 32 held, more than wait beside the few peers that a test holds besides.
    held.back()->send("\r\n");
    for (size_t n = 0; n < 32; ++n)
        held[n].reset();
    EXPECT_EQ(held.back()->readUntilClose().rfind("HTTP/1.1 ", 0), 0u) << "a connection that waited is read";
    EXPECT_LE(openDescriptors(), before + 2 * peers + 8);
}

}  // namespace xltest
