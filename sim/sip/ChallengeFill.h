// REGISTERs without credentials from many addresses, each challenged once: what a stranger sends to make a
// registrar give out nonces, as slowly as it likes, with forged sources (UDP has no handshake). All go through
// one socket, each datagram with a source address of its own on loopback, so the answers come back to it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace xlsim {

struct ChallengeFillConfig {
    std::string serverIp = "127.0.0.1";
    uint16_t serverPort = 5060;
    std::string serverId = "34020000002000000001";
    // The sources are 127.1.0.0 and up, one for each REGISTER: they all sort before 127.2.
    uint32_t firstSource = 0x7F010000;
};

class ChallengeFill {
public:
    explicit ChallengeFill(ChallengeFillConfig config);
    ~ChallengeFill();  // stops the trickle
    ChallengeFill(const ChallengeFill&) = delete;
    ChallengeFill& operator=(const ChallengeFill&) = delete;

    // One REGISTER from each of `count` new sources, in batches paced by their answers; the 401s that came.
    size_t fill(size_t count, std::chrono::milliseconds timeout);
    // From then on `perSecond` REGISTERs a second, each from a new source, until stopped.
    void startTrickle(unsigned perSecond);
    void stop();
    // The 401s that the trickle has got so far.
    size_t trickled() const { return m_trickled.load(); }
    // Waits until `count` more 401s have come to the trickle than when called.
    bool waitForTrickle(size_t count, std::chrono::milliseconds timeout) const;

private:
    void send(uint32_t source);
    // The 401s read within `timeout`, up to `count`.
    size_t receive(size_t count, std::chrono::milliseconds timeout);

    ChallengeFillConfig m_config;
    int m_socket = -1;
    uint16_t m_port = 0;
    uint32_t m_next;
    std::atomic<bool> m_running{false};
    std::atomic<size_t> m_trickled{0};
    std::thread m_thread;
};

}  // namespace xlsim
