// A REGISTER storm, as a misconfigured platform or an attacker sends it: senders on several addresses, each
// sending REGISTERs under many device IDs with a digest that cannot verify, as fast as the server answers
// them or at a rate of their own, until stopped or bounded by count and time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace xlsim {

struct RegisterStormConfig {
    std::vector<std::string> addresses;  // one sender on each, any loopback 127.x address
    std::string serverIp = "127.0.0.1";
    uint16_t serverPort = 5060;
    std::string serverId = "34020000002000000001";
    size_t idsPerAddress = 100;
    // A sender stops after this many REGISTERs or this long, whichever comes first.
    size_t limitPerAddress = 200000;
    std::chrono::milliseconds duration{20000};
    // REGISTERs a second from each sender, whatever comes back, as a flood sends them; 0: paced by the answers.
    unsigned ratePerAddress = 0;
};

class RegisterStorm {
public:
    explicit RegisterStorm(RegisterStormConfig config);
    ~RegisterStorm();  // stops
    RegisterStorm(const RegisterStorm&) = delete;
    RegisterStorm& operator=(const RegisterStorm&) = delete;

    void stop();
    // The 401 answers that the senders have got so far.
    size_t challenged() const { return m_challenged.load(); }
    // Waits until `count` more 401s have come than when called; false when the storm ends or the time passes.
    bool waitForChallenges(size_t count, std::chrono::milliseconds timeout) const;
    // At a rate of its own: the longest that one of its REGISTERs has waited for its 401 since the last call,
    // which it then forgets. Its requests wait in the server's receive queue beside whatever else is sent to
    // the server, so this is how far behind the server has been meanwhile.
    std::chrono::microseconds takeSlowestAnswer();

private:
    void run(size_t index);

    RegisterStormConfig m_config;
    std::atomic<bool> m_running{true};
    std::atomic<size_t> m_challenged{0};
    std::atomic<int64_t> m_slowestAnswerUs{0};
    std::atomic<size_t> m_senders{0};
    std::vector<std::thread> m_threads;
};

}  // namespace xlsim
