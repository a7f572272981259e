#include "RegisterStorm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "SimSipText.h"

namespace xlsim {

RegisterStorm::RegisterStorm(RegisterStormConfig config) : m_config(std::move(config)) {
    m_senders = m_config.addresses.size();
    for (size_t i = 0; i < m_config.addresses.size(); ++i)
        m_threads.emplace_back([this, i] { run(i); });
}

RegisterStorm::~RegisterStorm() { stop(); }

void RegisterStorm::stop() {
    m_running = false;
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

std::chrono::microseconds RegisterStorm::takeSlowestAnswer() {
    return std::chrono::microseconds(m_slowestAnswerUs.exchange(0));
}

bool RegisterStorm::waitForChallenges(size_t count, std::chrono::milliseconds timeout) const {
    return sip::waitForCount(m_challenged, m_challenged.load() + count, timeout,
                             [this] { return m_senders.load() == 0; });
}

void RegisterStorm::run(size_t index) {
    const std::string& ip = m_config.addresses[index];
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_config.serverPort);
    inet_pton(AF_INET, m_config.serverIp.c_str(), &server.sin_addr);
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        --m_senders;
        return;
    }
    const std::string via = ip + ":" + std::to_string(ntohs(local.sin_port));
    const std::string uri = "sip:" + m_config.serverId + "@" + m_config.serverIp;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + m_config.duration;
    constexpr size_t kBatch = 16;
    size_t sent = 0;
    char buffer[65536];
    // When each of the latest requests left, by its CSeq, which its answer repeats.
    std::vector<std::chrono::steady_clock::time_point> sentAt(size_t{1} << 16);
    const auto answered = [&](std::string_view answer) {
        const size_t at = answer.find("\r\nCSeq: ");
        if (at == std::string_view::npos)
            return;
        const unsigned long cseq = std::strtoul(answer.data() + at + 9, nullptr, 10);
        if (cseq == 0 || cseq > sent)
            return;
        const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                  sentAt[(cseq - 1) % sentAt.size()])
                                .count();
        for (int64_t slowest = m_slowestAnswerUs.load();
             waited > slowest && !m_slowestAnswerUs.compare_exchange_weak(slowest, waited);) {
        }
    };
    while (m_running && sent < m_config.limitPerAddress && std::chrono::steady_clock::now() < end) {
        for (size_t i = 0; i < kBatch; ++i, ++sent) {
            char id[48];
            std::snprintf(id, sizeof id, "340200000013%02u%06u", static_cast<unsigned>(index % 100),
                          static_cast<unsigned>(sent % m_config.idsPerAddress % 1000000));
            const std::string text =
                sip::registerRequest(uri, via, id, ip, static_cast<int>(sent % 2000000000 + 1),
                                     "Authorization: Digest username=\"" + std::string(id) +
                                         "\", realm=\"27455969\", nonce=\"" + sip::token() + "\", uri=\"" + uri +
                                         "\", response=\"00000000000000000000000000000000\", " + "algorithm=MD5\r\n");
            sentAt[sent % sentAt.size()] = std::chrono::steady_clock::now();
            ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        }
        if (m_config.ratePerAddress != 0) {
            // At the rate asked, the answers read as they come: a batch every kBatch / rate seconds.
            const auto due = start + std::chrono::microseconds(sent * 1000000 / m_config.ratePerAddress);
            for (;;) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got > 0 && std::string_view(buffer, static_cast<size_t>(got)).rfind("SIP/2.0 401", 0) == 0) {
                    ++m_challenged;
                    answered(std::string_view(buffer, static_cast<size_t>(got)));
                }
                if (got <= 0 && std::chrono::steady_clock::now() >= due)
                    break;
                if (got <= 0) {
                    pollfd ready{fd, POLLIN, 0};
                    ::poll(&ready, 1, 1);
                }
            }
            continue;
        }
        // Paced by the answers, a batch at a time, so that the server, not a queue in the socket's buffer, sets
        // the rate: a long queue there would hold up the device's datagrams too, which is no fault of the
        // server's. A batch whose answers do not all come (some may be refused) is given a second.
        size_t answers = 0;
        const auto batchEnd = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        pollfd ready{fd, POLLIN, 0};
        while (answers < kBatch && m_running) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(batchEnd - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                break;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            ++answers;
            if (std::string_view(buffer, static_cast<size_t>(got)).rfind("SIP/2.0 401", 0) == 0)
                ++m_challenged;
        }
    }
    ::close(fd);
    --m_senders;
}

}  // namespace xlsim
