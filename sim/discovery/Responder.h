// What the simulated discovery devices share: a socket on a protocol's well-known port that joins its group,
// one socket per device on a loopback address of its own, and a thread that answers each request it hears
// with datagrams sent at the moments the protocol lets devices choose.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace xlsim::discovery {

// The loopback address of device `index`: 127.0.1.1, 127.0.1.2, ..., 127.0.2.1 after 250 of them.
std::string deviceAddress(int index);

class Responder {
public:
    using Clock = std::chrono::steady_clock;

    // Derived sets call stop() in their own destructors, before the thread could call into what is gone.
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    virtual ~Responder();

    // Opens the well-known port (shared with others on it) and joins the group; the devices' sockets. False
    // when any of that fails.
    bool start(const char* group, uint16_t port, int devices);
    void stop();

    int devices() const { return static_cast<int>(m_deviceSockets.size()); }
    // Device `device` goes off the network, or comes back: while it is off it sends nothing, neither what it
    // was about to send nor answers to what it hears.
    void setOffline(int device, bool offline);
    // Requests heard so far that asked for devices.
    int requests() const { return m_requests.load(); }

protected:
    Responder() = default;

    // A datagram that came to the well-known port, from `from`.
    virtual void onRequest(const std::string& datagram, const sockaddr_in& from) = 0;

    // Sends `datagram` from device `device`'s socket (from the well-known socket when -1) after `delay`.
    void sendLater(std::chrono::microseconds delay, int device, std::string datagram, const sockaddr_in& to);
    // A moment within `within`, evenly spread.
    std::chrono::microseconds randomDelay(std::chrono::milliseconds within);
    sockaddr_in groupAddress() const { return m_group; }
    void countRequest() { ++m_requests; }

private:
    struct Pending {
        Clock::time_point due;
        int device;
        std::string datagram;
        sockaddr_in to;
        bool operator>(const Pending& other) const { return due > other.due; }
    };

    void run();

    int m_listener = -1;
    int m_wake = -1;
    std::vector<int> m_deviceSockets;
    sockaddr_in m_group{};
    std::thread m_thread;
    std::mutex m_mutex;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> m_pending;  // guarded by m_mutex
    std::vector<bool> m_offline;                                                   // guarded by m_mutex
    std::mt19937 m_random{20140521};                                               // guarded by m_mutex
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_stopping{false};
};

}  // namespace xlsim::discovery
