#include "SimKzplDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace xlsim {

using namespace sip;

namespace {

std::string element(const std::string& body, const std::string& name) {
    size_t at = body.find("<" + name + ">");
    if (at == std::string::npos)
        return {};
    at += name.size() + 2;
    const size_t end = body.find("</" + name + ">", at);
    return end == std::string::npos ? std::string() : body.substr(at, end - at);
}

}  // namespace

SimKzplDevice::SimKzplDevice(SimKzplConfig config)
    : m_config(std::move(config)), m_sip(m_config.localIp, m_config.localPort), m_tag(token()) {
    m_mediaSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in media = address(m_config.localIp, 0);
    socklen_t length = sizeof media;
    if (::bind(m_mediaSocket, reinterpret_cast<sockaddr*>(&media), sizeof media) == 0 &&
        ::getsockname(m_mediaSocket, reinterpret_cast<sockaddr*>(&media), &length) == 0)
        m_mediaPort = ntohs(media.sin_port);
    if (m_config.behindNat) {
        m_natSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in mapped = address(m_config.localIp, 0);
        ::bind(m_natSocket, reinterpret_cast<const sockaddr*>(&mapped), sizeof mapped);
    }
    if (m_config.tcp) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in listen = address(m_config.localIp, kTcpPort);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&listen), sizeof listen) != 0 ||
            ::listen(m_listener, 4) != 0) {
            ::close(m_listener);
            m_listener = -1;
        }
    }
    m_sip.start({.admit = [this](const SipText& request) { return admit(request); },
                 .handle = [this](const SipText& request) { handleRequest(request); }});
}

SimKzplDevice::~SimKzplDevice() {
    m_sip.stop();
    stopStream();
    if (m_listener >= 0)
        ::close(m_listener);
    ::close(m_mediaSocket);
    if (m_natSocket >= 0)
        ::close(m_natSocket);
}

void SimKzplDevice::sendRaw(const std::string& text, const std::string& ip, uint16_t port) {
    m_sip.sendRaw(text, ip, port);
}

std::string SimKzplDevice::requestText(const std::string& method, const std::string& callId, int cseq,
                                       const std::string& extra, const std::string& body, const std::string& viaIp) {
    const std::string uri =
        "sip:" + m_config.serverId + "@" + m_config.serverIp + ":" + std::to_string(m_config.serverPort);
    std::string text = method + " " + uri + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP " + (viaIp.empty() ? ownIp() : viaIp) + ":" + std::to_string(ownSipPort()) +
            ";rport;branch=z9hG4bK" + token() + "\r\n";
    text += "From: <sip:" + m_config.deviceId + "@" + ownIp() + ":" + std::to_string(ownSipPort()) + ">;tag=" + m_tag +
            "\r\n";
    text += "To: <sip:" + m_config.serverId + "@" + m_config.serverIp + ">\r\n";
    text += "Call-ID: " + callId + "\r\n";
    text += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
    text += "Max-Forwards: 70\r\n";
    text += extra;
    if (!body.empty())
        text += "Content-Type: Application/VMCP\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

std::optional<SipText> SimKzplDevice::exchange(const std::string& text, const std::string& callId,
                                               std::chrono::milliseconds timeout) {
    return m_sip.exchangeRetransmitting(text, callId, m_config.serverIp, m_config.serverPort, timeout);
}

int SimKzplDevice::registerWithPassword(const std::optional<std::string>& password, int expires,
                                        const std::string& expiresText) {
    const std::string callId = token() + "@" + m_config.localIp;
    const std::string uri =
        "sip:" + m_config.serverId + "@" + m_config.serverIp + ":" + std::to_string(m_config.serverPort);
    const std::string head = "Contact: <sip:" + m_config.deviceId + "@" + ownIp() + ":" + std::to_string(ownSipPort()) +
                             ">\r\nExpires: " + (expiresText.empty() ? std::to_string(expires) : expiresText) + "\r\n";
    auto answer = exchange(requestText("REGISTER", callId, m_cseq++, head, {}, {}), callId, m_config.transactionTime);
    if (answer && answer->status() == 401 && password) {
        if (m_config.onChallenge)
            m_config.onChallenge();
        const std::string www = answer->header("WWW-Authenticate");
        const std::string authorization = registerAuthorization(m_config.deviceId, *password, www, uri);
        answer = exchange(requestText("REGISTER", callId, m_cseq++, head + authorization, {}, {}), callId,
                          m_config.transactionTime);
    }
    std::lock_guard lock(m_lock);
    m_lastRegister = answer;
    return answer ? answer->status() : 0;
}

int SimKzplDevice::registerWith(int expires) { return registerWithPassword(m_config.password, expires); }

std::optional<SipText> SimKzplDevice::lastRegisterAnswer() const {
    std::lock_guard lock(m_lock);
    return m_lastRegister;
}

int SimKzplDevice::message(const std::string& body, const std::string& viaIp) {
    const std::string callId = token() + "@" + m_config.localIp;
    auto answer = exchange(requestText("MESSAGE", callId, m_cseq++, {}, body, viaIp), callId, m_config.transactionTime);
    return answer ? answer->status() : 0;
}

int SimKzplDevice::keepalive(const std::string& variable, const std::string& viaIp) {
    return message("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Action>\r\n<Variable>" + variable +
                       "</Variable>\r\n</Action>\r\n",
                   viaIp);
}

void SimKzplDevice::setStream(std::vector<uint8_t> transportStream, size_t packetsPerDatagram) {
    std::lock_guard lock(m_lock);
    m_stream = std::move(transportStream);
    m_packetsPerDatagram = std::max<size_t>(1, packetsPerDatagram);
}

void SimKzplDevice::setInviteHook(InviteHook hook) {
    std::lock_guard lock(m_lock);
    m_inviteHook = std::move(hook);
}

std::vector<std::string> SimKzplDevice::inviteCallIds() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> ids;
    for (const auto& [id, call] : m_calls)
        ids.push_back(id);
    return ids;
}

void SimKzplDevice::answerInvite(const std::string& callId, const InviteAnswer& answer) {
    SipText invite;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_calls.find(callId);
        if (found == m_calls.end())
            return;
        invite = found->second.invite;
        found->second.accepted = answer.status == 200;
    }
    if (answer.status != 200) {
        reply(invite, answer.status);
        return;
    }
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Action>\r\n<Variable>RealLive</Variable>"
        "\r\n<SendSocket>" +
        answer.sendSocket + "</SendSocket>\r\n</Action>\r\n";
    const std::string contact =
        "Contact: <sip:" + m_config.deviceId + "@" + ownIp() + ":" + std::to_string(ownSipPort()) + ">\r\n";
    reply(invite, 200, contact, body, "Application/VMCP");
}

std::vector<SipText> SimKzplDevice::receivedRequests(const std::string& method) const {
    return m_sip.receivedRequests(method);
}

bool SimKzplDevice::waitForRequests(const std::string& method, size_t count, std::chrono::milliseconds timeout) const {
    return m_sip.waitForRequests(method, count, timeout);
}

void SimKzplDevice::reply(const SipText& request, int status, const std::string& extra, const std::string& body,
                          const std::string& contentType) {
    std::string toTag;
    if (tagOf(request.header("To")).empty()) {
        std::lock_guard lock(m_lock);
        const auto call = m_calls.find(request.header("Call-ID"));
        toTag = call != m_calls.end() ? call->second.toTag : token();
    }
    sendRaw(responseText(request, status, toTag, extra, body, contentType), request.fromIp, request.fromPort);
}

std::string SimKzplDevice::dialogRequest(const std::string& method, const std::string& callId) {
    Call call;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_calls.find(callId);
        if (found == m_calls.end())
            return {};
        call = found->second;
    }
    const std::string from = call.invite.header("From");
    const size_t open = from.find('<');
    const std::string uri = open == std::string::npos ? from : from.substr(open + 1, from.find('>') - open - 1);
    return method + " " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP " + ownIp() + ":" + std::to_string(ownSipPort()) +
           ";branch=z9hG4bK" + token() + "\r\nFrom: " + call.invite.header("To") + ";tag=" + call.toTag +
           "\r\nTo: " + from + "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(m_cseq++) + " " + method +
           "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// An INVITE's call is known before the INVITE is recorded, so that a test that saw it come can answer it.
bool SimKzplDevice::admit(const SipText& request) {
    if (request.method() != "INVITE")
        return true;
    std::lock_guard lock(m_lock);
    return m_calls.emplace(request.header("Call-ID"), Call{request, token(), element(request.body, "ReceiveSocket")})
        .second;  // false: a retransmission
}

void SimKzplDevice::handleRequest(const SipText& request) {
    const std::string method = request.method();
    const std::string callId = request.header("Call-ID");
    if (method == "INVITE") {
        InviteHook hook;
        std::string receiveSocket;
        {
            std::lock_guard lock(m_lock);
            hook = m_inviteHook;
            receiveSocket = m_calls[callId].receiveSocket;
        }
        const std::string mode = receiveSocket.find("TCP") != std::string::npos ? "TCP" : "UDP";
        InviteAnswer answer{200, ownIp() + " " + mode + " " + std::to_string(m_mediaPort)};
        if (!hook || hook(request, answer))
            answerInvite(callId, answer);
    } else if (method == "ACK") {
        std::string receiveSocket;
        {
            std::lock_guard lock(m_lock);
            const auto call = m_calls.find(callId);
            if (call == m_calls.end() || !call->second.accepted)
                return;
            receiveSocket = call->second.receiveSocket;
        }
        startStream(receiveSocket);
    } else if (method == "BYE") {
        reply(request, 200);
        stopStream();
    } else {
        reply(request, 200);
    }
}

void SimKzplDevice::startStream(const std::string& receiveSocket) {
    // "IP MODE PORT"
    std::istringstream words(receiveSocket);
    std::string ip, mode;
    int port = 0;
    words >> ip >> mode >> port;
    if (port <= 0 || port > 65535)
        return;
    std::lock_guard lock(m_streamMutex);
    if (m_streaming.load())
        return;
    if (m_streamer.joinable())
        m_streamer.join();
    m_streamStop = false;
    m_streaming = true;
    if (mode == "TCP")
        m_streamer = std::thread([this] { sendTcp(); });
    else
        m_streamer = std::thread([this, ip, port] { sendUdp(ip, static_cast<uint16_t>(port)); });
}

void SimKzplDevice::stopStream() {
    std::lock_guard lock(m_streamMutex);
    m_streamStop = true;
    if (m_streamer.joinable())
        m_streamer.join();
    m_streaming = false;
}

void SimKzplDevice::sendUdp(std::string ip, uint16_t port) {
    std::vector<uint8_t> stream;
    size_t perDatagram = 7;
    {
        std::lock_guard lock(m_lock);
        stream = m_stream;
        perDatagram = m_packetsPerDatagram;
    }
    int fd = m_natSocket >= 0 ? m_natSocket : m_mediaSocket;
    int remapped = -1;
    const sockaddr_in to = address(ip, port);
    const size_t chunk = perDatagram * 188;
    uint16_t sequence = 0;
    std::vector<uint8_t> datagram;
    for (const auto begin = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - begin < m_config.mediaDelay && !m_streamStop;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (size_t at = 0, sent = 0; at < stream.size() && !m_streamStop; at += chunk, ++sent) {
        if (sent == m_config.remapAfter && sent != 0) {
            remapped = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in from = address(m_config.localIp, 0);
            ::bind(remapped, reinterpret_cast<const sockaddr*>(&from), sizeof from);
            fd = remapped;
        }
        const size_t end = std::min(stream.size(), at + chunk);
        // An RTP fixed header (RFC 3550, 5.1) of payload type 33, MPEG-2 transport stream.
        datagram = {
            0x80, 33,  static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, 0, 0, 0, 0x12, 0x34,
            0x56, 0x78};
        ++sequence;
        datagram.insert(datagram.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                        stream.begin() + static_cast<ptrdiff_t>(end));
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent % 16 == 15)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (remapped >= 0)
        ::close(remapped);
    if (!m_streamStop)
        ++m_streamsSent;
}

void SimKzplDevice::sendTcp() {
    std::vector<uint8_t> stream;
    {
        std::lock_guard lock(m_lock);
        stream = m_stream;
    }
    if (m_listener < 0)
        return;
    int connection = -1;
    for (int waited = 0; waited < 100 && connection < 0 && !m_streamStop; ++waited) {
        pollfd fd{m_listener, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        connection = ::accept(m_listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (connection >= 0)
            m_tcpPeerPort = ntohs(peer.sin_port);
    }
    if (connection < 0)
        return;
    // Cut where the packets are not: the receiver joins the reads again.
    constexpr size_t kChunk = 1000;
    bool failed = false;
    for (size_t at = 0, sent = 0; at < stream.size() && !m_streamStop && !failed; at += kChunk, ++sent) {
        const size_t end = std::min(stream.size(), at + kChunk);
        failed = ::send(connection, stream.data() + at, end - at, MSG_NOSIGNAL) < 0;
        if (sent % 16 == 15)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!failed && !m_streamStop)
        ++m_streamsSent;
    while (!m_streamStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(connection);
}

}  // namespace xlsim
