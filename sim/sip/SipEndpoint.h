// The UDP side that the simulated SIP devices share: the device's socket, the thread that reads it, every
// message that came in order, and the answers to the device's own requests by Call-ID.
//
// A request is recorded before anything answers it, and what the record shows is read only once the request
// in hand has been handled: a test that holds the answer (a library call that returned once the device's 200
// came) finds the request, and a test that found the request knows that its answer has left. What a test may
// do once it has seen a request, such as answering a held INVITE, is set up before the request is recorded:
//
//     m_sip.start({.admit = [this](const SipText& r) { return noteCall(r); },      // false: a retransmission
//                  .handle = [this](const SipText& r) { answer(r); }});
//     ...
//     m_sip.stop();  // in the device's destructor, before what the handlers use goes
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimSipText.h"

namespace xlsim {

class SipEndpoint {
public:
    struct Handlers {
        // Sees each request before it is recorded; false leaves it unanswered. None: every request is handled.
        std::function<bool(const SipText&)> admit;
        // Answers a request, on the reading thread, after it was recorded.
        std::function<void(const SipText&)> handle;
    };

    // Binds to `ip` and `port` (0: any); nothing is read before start.
    SipEndpoint(const std::string& ip, uint16_t port);
    ~SipEndpoint();
    SipEndpoint(const SipEndpoint&) = delete;
    SipEndpoint& operator=(const SipEndpoint&) = delete;

    void start(Handlers handlers);
    // Ends reading and lets every waiting exchange go; the socket stays until the endpoint goes.
    void stop();

    uint16_t port() const { return m_port; }

    void sendRaw(const std::string& text, const std::string& ip, uint16_t port);
    // Sends a request and waits for its final answer (by its Call-ID), which is then forgotten; none within the
    // time, or once stopped.
    std::optional<SipText> exchange(const std::string& text, const std::string& callId, const std::string& ip,
                                    uint16_t port, std::chrono::milliseconds timeout);
    // An exchange as a device's client transaction over UDP has it: the request is sent again while no final
    // answer has come, 500 ms after the first time, then at intervals that double up to 4 s.
    std::optional<SipText> exchangeRetransmitting(const std::string& text, const std::string& callId,
                                                  const std::string& ip, uint16_t port,
                                                  std::chrono::milliseconds timeout);
    // Its second half, for a request already sent with send(): waits for the final answer, sending copies.
    std::optional<SipText> awaitRetransmitting(const std::string& text, const std::string& callId,
                                               const std::string& ip, uint16_t port, std::chrono::milliseconds timeout);
    // How long such exchanges have waited in all before sending a copy: the time lost to copies that never came.
    std::chrono::milliseconds waitedBeforeCopies() const { return std::chrono::milliseconds(m_waitedBeforeCopies); }
    // The two halves of an exchange, for requests that many devices send at once.
    void send(const std::string& text, const std::string& callId, const std::string& ip, uint16_t port);
    std::optional<SipText> awaitAnswer(const std::string& callId, std::chrono::milliseconds timeout);

    // Every message that came, in order: requests (retransmissions included) and answers to ours.
    std::vector<SipText> received() const;
    std::vector<SipText> receivedRequests(const std::string& method) const;
    // Waits until `count` requests of `method` have come.
    bool waitForRequests(const std::string& method, size_t count, std::chrono::milliseconds timeout) const;
    // Waits until `count` answers have come.
    bool waitForAnswers(size_t count, std::chrono::milliseconds timeout) const;
    // Forgets every message that came.
    void clearReceived();

private:
    void receiveLoop();
    void record(const SipText& message, bool handling);
    void handled();
    // Waits, under `lock`, until the request in hand has been handled (at once on the reading thread).
    void awaitHandled(std::unique_lock<std::mutex>& lock) const;

    int m_socket = -1;
    uint16_t m_port = 0;
    Handlers m_handlers;
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_waitedBeforeCopies{0};  // milliseconds
    std::thread m_thread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<SipText> m_received;
    std::map<std::string, SipText> m_responses;  // by Call-ID, the latest
    bool m_handling = false;                     // a recorded request is being answered
};

namespace sip {

// The text of an answer to `request`: its Via lines, From, Call-ID and CSeq, its To with `toTag` when it
// has no tag yet, then `extra` header lines and the body.
std::string responseText(const SipText& request, int status, const std::string& toTag, const std::string& extra = {},
                         const std::string& body = {}, const std::string& contentType = {});

// `count` MESSAGEs whose body is no document, as a stranger at `from` sends them, in batches that wait for their
// answers; the answers that came.
size_t sendUnreadableMessages(SipEndpoint& from, const std::string& fromIp, const std::string& serverIp,
                              uint16_t serverPort, size_t count);

}  // namespace sip
}  // namespace xlsim
