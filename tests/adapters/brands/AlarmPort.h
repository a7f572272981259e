// A camera's alarm port for the brand tests whose event handles connect to the camera: it listens on the camera's
// address, holds one connection at a time (a new one replaces the last) and writes on it what the test gives it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace xltest {

class AlarmPort {
public:
    AlarmPort(const std::string& address, uint16_t port) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::listen(m_listener, 4) != 0) {
            ::close(m_listener);
            throw std::runtime_error("the alarm port cannot listen");
        }
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                std::lock_guard lock(m_mutex);
                if (m_client >= 0)
                    ::close(m_client);
                m_client = client;
                ++m_accepted;
            }
        });
    }
    ~AlarmPort() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
        closeClient();
    }
    AlarmPort(const AlarmPort&) = delete;
    AlarmPort& operator=(const AlarmPort&) = delete;

    // Writes on the connection held now, if any.
    void send(std::string_view bytes) {
        std::lock_guard lock(m_mutex);
        if (m_client >= 0)
            ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void closeClient() {
        std::lock_guard lock(m_mutex);
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }
    // The connections accepted so far.
    int accepted() const {
        std::lock_guard lock(m_mutex);
        return m_accepted;
    }
    // Whether the handle's end of the connection has closed it.
    bool peerClosed() {
        std::lock_guard lock(m_mutex);
        char byte = 0;
        return m_client >= 0 && ::recv(m_client, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int m_listener = -1;
    mutable std::mutex m_mutex;
    int m_client = -1;
    int m_accepted = 0;
    std::thread m_thread;
};

}  // namespace xltest
