#include "Device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Protocols.h"

namespace xlhost {

namespace {

constexpr int kConnectMs = 3000;
// The shortest time that the library waits for a device's answer. A login that failed sooner was answered; one
// that took longer may have waited in vain on a device that took the connection and then hung.
constexpr auto kShortestReplyWait = std::chrono::seconds(1);

// Why a login that took `took` failed, as far as this host can tell: the library answers only that it did, so the
// host tries the device's port itself, as a player reports a refused or silent address.
std::string whyLoginFailed(const Quelto::Component::ServerInfo& info, std::chrono::steady_clock::duration took) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(info.port);
    if (::inet_pton(AF_INET, info.address.c_str(), &address.sin_addr) != 1)
        return info.address + " is no IPv4 address";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::strerror(errno);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd wait{.fd = fd, .events = POLLOUT, .revents = 0};
            socklen_t length = sizeof error;
            if (::poll(&wait, 1, kConnectMs) != 1)
                error = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    ::close(fd);
    switch (error) {
        case 0:
            return took < kShortestReplyWait
                       ? "the device answered but refused the login (the user name or password?)"
                       : "the device took the connection but did not answer in time, or refused the login";
        case ECONNREFUSED:
            return "connection refused";
        case ETIMEDOUT:
            return "connection timed out";
        default:
            return std::strerror(error);
    }
}

}  // namespace

Device::Device(const Target& target) : m_target(target) {
    m_client = Quelto::Component::createClient(Quelto::Component::ClassID(m_target.classId), m_target.info);
    if (m_client.empty())
        throw Failure("no protocol serves class ID " + m_target.classId + "; the class IDs: " + knownClassIds());
    const auto start = std::chrono::steady_clock::now();
    if (m_target.login && !m_client->login())
        throw Failure("login to " + name() +
                      " failed: " + whyLoginFailed(m_target.info, std::chrono::steady_clock::now() - start));
}

Device::~Device() {
    if (!m_client.empty())
        m_client->logout();
}

std::string Device::name() const { return m_target.info.address + ":" + std::to_string(m_target.info.port); }

}  // namespace xlhost
