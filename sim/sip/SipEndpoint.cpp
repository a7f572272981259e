#include "SipEndpoint.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace xlsim {

namespace {
// The endpoint whose reading thread this is.
thread_local const SipEndpoint* t_reading = nullptr;
}  // namespace

SipEndpoint::SipEndpoint(const std::string& ip, uint16_t port) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Room for the answers to a burst of requests while a loaded machine keeps the reading thread waiting: a plain
    // exchange, unlike a device's, sends nothing again.
    const int room = 4 * 1024 * 1024;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in local = sip::address(ip, port);
    ::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.sin_port);
}

SipEndpoint::~SipEndpoint() {
    stop();
    ::close(m_socket);
}

void SipEndpoint::start(Handlers handlers) {
    m_handlers = std::move(handlers);
    m_running = true;
    m_thread = std::thread([this] { receiveLoop(); });
}

void SipEndpoint::stop() {
    {
        std::lock_guard lock(m_lock);
        m_running = false;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SipEndpoint::sendRaw(const std::string& text, const std::string& ip, uint16_t port) {
    const sockaddr_in to = sip::address(ip, port);
    ::sendto(m_socket, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::optional<SipText> SipEndpoint::exchange(const std::string& text, const std::string& callId, const std::string& ip,
                                             uint16_t port, std::chrono::milliseconds timeout) {
    send(text, callId, ip, port);
    return awaitAnswer(callId, timeout);
}

std::optional<SipText> SipEndpoint::exchangeRetransmitting(const std::string& text, const std::string& callId,
                                                           const std::string& ip, uint16_t port,
                                                           std::chrono::milliseconds timeout) {
    send(text, callId, ip, port);
    return awaitRetransmitting(text, callId, ip, port, timeout);
}

std::optional<SipText> SipEndpoint::awaitRetransmitting(const std::string& text, const std::string& callId,
                                                        const std::string& ip, uint16_t port,
                                                        std::chrono::milliseconds timeout) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    constexpr milliseconds kT1{500}, kT2{4000};
    const std::string cseq = sip::parse(text.data(), text.size())->header("CSeq");
    const auto end = Clock::now() + timeout;
    for (milliseconds interval = kT1;; interval = std::min(2 * interval, kT2)) {
        const auto copyDue = std::min(Clock::now() + interval, end);
        // Waits for the reading thread alone, until the next copy is due. The answer to a copy of an earlier
        // request of the same call (its challenge, sent again) is not this one's.
        for (auto left = std::chrono::ceil<milliseconds>(copyDue - Clock::now()); left > milliseconds{0};
             left = std::chrono::ceil<milliseconds>(copyDue - Clock::now())) {
            auto answer = awaitAnswer(callId, left);
            if (answer && answer->header("CSeq") == cseq)
                return answer;
            if (!m_running)
                return std::nullopt;
        }
        if (Clock::now() >= end)
            return std::nullopt;
        m_waitedBeforeCopies += interval.count();
        sendRaw(text, ip, port);  // not send(): an answer to an earlier copy may be on its way
    }
}

void SipEndpoint::send(const std::string& text, const std::string& callId, const std::string& ip, uint16_t port) {
    {
        std::lock_guard lock(m_lock);
        m_responses.erase(callId);
    }
    sendRaw(text, ip, port);
}

std::optional<SipText> SipEndpoint::awaitAnswer(const std::string& callId, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, timeout, [&] {
        const auto found = m_responses.find(callId);
        return !m_running || (found != m_responses.end() && found->second.status() >= 200);
    });
    const auto found = m_responses.find(callId);
    if (found == m_responses.end() || found->second.status() < 200)
        return std::nullopt;
    SipText answer = std::move(found->second);
    m_responses.erase(found);
    return answer;
}

void SipEndpoint::awaitHandled(std::unique_lock<std::mutex>& lock) const {
    // A handler that reads the record runs on the reading thread itself, inside the handling.
    if (t_reading != this)
        m_changed.wait(lock, [&] { return !m_handling; });
}

std::vector<SipText> SipEndpoint::received() const {
    std::unique_lock lock(m_lock);
    awaitHandled(lock);
    return m_received;
}

std::vector<SipText> SipEndpoint::receivedRequests(const std::string& method) const {
    std::unique_lock lock(m_lock);
    awaitHandled(lock);
    std::vector<SipText> out;
    for (const auto& message : m_received)
        if (message.method() == method)
            out.push_back(message);
    return out;
}

bool SipEndpoint::waitForRequests(const std::string& method, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_lock);
    const bool handler = t_reading == this;
    return m_changed.wait_for(lock, timeout, [&] {
        return (handler || !m_handling) &&
               static_cast<size_t>(std::count_if(m_received.begin(), m_received.end(),
                                                 [&](const SipText& m) { return m.method() == method; })) >= count;
    });
}

bool SipEndpoint::waitForAnswers(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(m_received.begin(), m_received.end(),
                                                 [](const SipText& m) { return m.status() != 0; })) >= count;
    });
}

void SipEndpoint::clearReceived() {
    const std::lock_guard lock(m_lock);
    m_received.clear();
}

void SipEndpoint::record(const SipText& message, bool handling) {
    {
        std::lock_guard lock(m_lock);
        m_received.push_back(message);
        if (message.status() != 0)
            m_responses[message.header("Call-ID")] = message;
        m_handling = handling;
    }
    m_changed.notify_all();
}

void SipEndpoint::handled() {
    {
        std::lock_guard lock(m_lock);
        m_handling = false;
    }
    m_changed.notify_all();
}

void SipEndpoint::receiveLoop() {
    t_reading = this;
    std::vector<char> buffer(65536);
    while (m_running) {
        pollfd fd{m_socket, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got =
            ::recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0)
            continue;
        auto message = sip::parse(buffer.data(), static_cast<size_t>(got));
        if (!message)
            continue;
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        message->fromIp = ip;
        message->fromPort = ntohs(from.sin_port);
        if (message->status() != 0) {
            record(*message, false);
            continue;
        }
        const bool answer = (!m_handlers.admit || m_handlers.admit(*message)) && m_handlers.handle;
        record(*message, answer);
        if (answer) {
            m_handlers.handle(*message);
            handled();
        }
    }
}

namespace sip {

std::string responseText(const SipText& request, int status, const std::string& toTag, const std::string& extra,
                         const std::string& body, const std::string& contentType) {
    const std::string reason = status == 200 ? "OK" : status == 486 ? "Busy Here" : "Error";
    std::string text = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : request.headers)
        if (lower(name) == "via")
            text += "Via: " + value + "\r\n";
    text += "From: " + request.header("From") + "\r\n";
    std::string to = request.header("To");
    if (tagOf(to).empty())
        to += ";tag=" + toTag;
    text += "To: " + to + "\r\n";
    text += "Call-ID: " + request.header("Call-ID") + "\r\n";
    text += "CSeq: " + request.header("CSeq") + "\r\n";
    text += extra;
    if (!body.empty())
        text += "Content-Type: " + contentType + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

size_t sendUnreadableMessages(SipEndpoint& from, const std::string& fromIp, const std::string& serverIp,
                              uint16_t serverPort, size_t count) {
    // Within what one address may have waiting.
    constexpr size_t kBatch = 32;
    size_t answered = 0;
    for (size_t sent = 0; sent < count;) {
        from.clearReceived();
        size_t batch = 0;
        for (; batch < kBatch && sent < count; ++batch, ++sent) {
            const std::string branch = token();
            const std::string body = "no document " + branch;
            std::string text = "MESSAGE sip:" + serverIp + " SIP/2.0\r\n";
            text += "Via: SIP/2.0/UDP " + fromIp + ":" + std::to_string(from.port()) + ";branch=z9hG4bK" + branch +
                    "\r\nFrom: <sip:34020000001320009999@" + fromIp + ">;tag=" + branch + "\r\nTo: <sip:" + serverIp +
                    ">\r\nCall-ID: " + branch + "@" + fromIp +
                    "\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: Application/MANSCDP+xml\r\n";
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            from.sendRaw(text, serverIp, serverPort);
        }
        if (!from.waitForAnswers(batch, std::chrono::seconds(5)))
            break;
        answered += batch;
    }
    return answered;
}

}  // namespace sip
}  // namespace xlsim
