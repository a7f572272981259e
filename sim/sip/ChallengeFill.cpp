#include "ChallengeFill.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "SimSipText.h"

namespace xlsim {

ChallengeFill::ChallengeFill(ChallengeFillConfig config) : m_config(std::move(config)), m_next(m_config.firstSource) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof local;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throw std::runtime_error("ChallengeFill: no socket");
    m_port = ntohs(local.sin_port);
}

ChallengeFill::~ChallengeFill() {
    stop();
    ::close(m_socket);
}

// The source of a datagram on a socket bound to any address is the one that IP_PKTINFO names (ip(7)).
void ChallengeFill::send(uint32_t source) {
    in_addr from{htonl(source)};
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from, ip, sizeof ip);
    const std::string via = std::string(ip) + ":" + std::to_string(m_port);
    char id[24];
    std::snprintf(id, sizeof id, "3402000000132%07u", static_cast<unsigned>(source % 10000000));
    const std::string uri = "sip:" + m_config.serverId + "@" + m_config.serverIp;
    std::string text = sip::registerRequest(uri, via, id, ip, 1);

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_config.serverPort);
    inet_pton(AF_INET, m_config.serverIp.c_str(), &server.sin_addr);
    iovec data{text.data(), text.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))]{};
    msghdr message{};
    message.msg_name = &server;
    message.msg_namelen = sizeof server;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst = from;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    ::sendmsg(m_socket, &message, 0);
}

size_t ChallengeFill::receive(size_t count, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    size_t challenged = 0;
    pollfd ready{m_socket, POLLIN, 0};
    while (challenged < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (got > 0 && std::string_view(buffer, static_cast<size_t>(got)).rfind("SIP/2.0 401", 0) == 0)
            ++challenged;
    }
    return challenged;
}

size_t ChallengeFill::fill(size_t count, std::chrono::milliseconds timeout) {
    // Batches small enough for the socket's buffers, so that the server, not a full queue, sets the pace.
    constexpr size_t kBatch = 128;
    const auto end = std::chrono::steady_clock::now() + timeout;
    size_t challenged = 0;
    for (size_t sent = 0; sent < count && std::chrono::steady_clock::now() < end;) {
        size_t batch = 0;
        for (; batch < kBatch && sent < count; ++batch, ++sent)
            send(m_next++);
        challenged += receive(
            batch, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    }
    return challenged;
}

void ChallengeFill::startTrickle(unsigned perSecond) {
    m_running = true;
    m_thread = std::thread([this, perSecond] {
        const auto period = std::chrono::microseconds(1000000 / std::max(perSecond, 1u));
        auto due = std::chrono::steady_clock::now();
        while (m_running) {
            send(m_next++);
            due += period;
            // The answer is read while waiting for the next turn.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            m_trickled += receive(1, std::max(left, std::chrono::milliseconds(1)));
            std::this_thread::sleep_until(due);
        }
    });
}

void ChallengeFill::stop() {
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

bool ChallengeFill::waitForTrickle(size_t count, std::chrono::milliseconds timeout) const {
    return sip::waitForCount(m_trickled, m_trickled.load() + count, timeout);
}

}  // namespace xlsim
