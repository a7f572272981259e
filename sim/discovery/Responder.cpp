#include "Responder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace xlsim::discovery {

std::string deviceAddress(int index) {
    return "127.0." + std::to_string(1 + index / 250) + "." + std::to_string(1 + index % 250);
}

Responder::~Responder() { stop(); }

bool Responder::start(const char* group, uint16_t port, int devices) {
    m_listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_listener < 0 || m_wake < 0)
        return false;
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    ip_mreq request{};
    ::inet_pton(AF_INET, group, &request.imr_multiaddr);
    if (::setsockopt(m_listener, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        return false;
    m_group.sin_family = AF_INET;
    m_group.sin_port = htons(port);
    m_group.sin_addr = request.imr_multiaddr;

    for (int i = 0; i < devices; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, deviceAddress(i).c_str(), &address.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        m_deviceSockets.push_back(fd);
    }
    {
        std::lock_guard lock(m_mutex);
        m_offline.resize(m_deviceSockets.size(), false);
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void Responder::stop() {
    if (m_thread.joinable()) {
        m_stopping = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    for (const int fd : m_deviceSockets)
        ::close(fd);
    m_deviceSockets.clear();
    for (int* fd : {&m_listener, &m_wake})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

void Responder::setOffline(int device, bool offline) {
    std::lock_guard lock(m_mutex);
    if (device >= 0 && static_cast<size_t>(device) < m_offline.size())
        m_offline[static_cast<size_t>(device)] = offline;
}

void Responder::sendLater(std::chrono::microseconds delay, int device, std::string datagram, const sockaddr_in& to) {
    {
        std::lock_guard lock(m_mutex);
        m_pending.push({Clock::now() + delay, device, std::move(datagram), to});
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

std::chrono::microseconds Responder::randomDelay(std::chrono::milliseconds within) {
    std::lock_guard lock(m_mutex);
    std::uniform_int_distribution<int64_t> spread(0, std::max<int64_t>(0, within.count() * 1000 - 1));
    return std::chrono::microseconds(spread(m_random));
}

void Responder::run() {
    std::vector<char> buffer(65536);
    while (!m_stopping) {
        int waitMs = 200;
        {
            std::lock_guard lock(m_mutex);
            const Clock::time_point now = Clock::now();
            while (!m_pending.empty() && m_pending.top().due <= now) {
                const Pending& p = m_pending.top();
                if (p.device < 0 || !m_offline[static_cast<size_t>(p.device)]) {
                    const int fd = p.device < 0 ? m_listener : m_deviceSockets[static_cast<size_t>(p.device)];
                    ::sendto(fd, p.datagram.data(), p.datagram.size(), 0, reinterpret_cast<const sockaddr*>(&p.to),
                             sizeof p.to);
                }
                m_pending.pop();
            }
            if (!m_pending.empty())
                waitMs = static_cast<int>(std::clamp<int64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_pending.top().due - now).count() + 1, 1,
                    200));
        }
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, waitMs) <= 0)
            continue;
        if (fds[1].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake, &count, sizeof count);
        }
        if (fds[0].revents != 0) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(m_listener, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            if (got >= 0)
                onRequest(std::string(buffer.data(), static_cast<size_t>(got)), from);
        }
    }
}

}  // namespace xlsim::discovery
