#include "gb28181/media/GB28181SocketServer.h"

#include "base/Log.h"
#include "platform/net/NetHandler.h"

namespace RPC::GB28181 {

namespace {

// What every server's parse handles are set to: a program stream in bare RTP.
MediasInfo serverStream() {
    MediasInfo info;
    info.streamKind = CRPCRTPParseHandle::kProgramStream;
    info.iRtpType = 1;
    info.videoCodec = 1;
    info.width = 704;
    info.height = 576;
    info.frameRate = 25;
    info.videoAttribute = 50;
    return info;
}

}  // namespace

GB28181SocketServer::GB28181SocketServer() : m_state(std::make_shared<detail::MediaSocketState>()) {
    m_state->lastActiveMs.store(detail::nowMs());
    m_handleA.setStreamParam(serverStream());
    m_handleB.setStreamParam(serverStream());
}

GB28181SocketServer::~GB28181SocketServer() {
    // A pool that still reads this server must not reach its handles any more.
    m_state->gate.DelLevel2Buffer(&m_feedA);
    m_state->gate.DelLevel2Buffer(&m_feedB);
    if (const long watcher = m_state->watcher.load(); watcher != 0)
        Quelto::Tramnet::CNetHandler::PostMessage(watcher, detail::kWatchStop);
}

void GB28181SocketServer::SetDeviceIP(const std::string& ip) { m_state->deviceIp.store(detail::ipv4(ip)); }
void GB28181SocketServer::SetAnswerIP(const std::string& ip) { m_state->answerIp.store(detail::ipv4(ip)); }

void GB28181SocketServer::SetStreamMode(int mode) {
    m_streamMode = mode;
    m_handleA.setChannel(mode);
}

int GB28181SocketServer::ConfigPostServerIP(const std::string& ip) {
    XL_LOG(kLogError, "PostData sevrip:%s\n", ip.c_str());
    return m_postClient.SetPostDataIP(ip);
}

int GB28181SocketServer::StartPost(const std::string& ip, uint16_t port) {
    XL_LOG(kLogError, "StartPost pDest:%s:%d \n", ip.c_str(), port);
    m_postClient.AddPostNode(ip, port);
    m_posting = true;
    return 0;
}

int GB28181SocketServer::StopPost(const std::string& ip, uint16_t port) {
    m_postClient.DeletePostNode(ip, port);
    return 0;
}

void GB28181SocketServer::SetAlwaysActive(bool active) {
    // Silence counts from the moment a pause ends (stored first, so that the reader never sees the pause
    // over with the old time).
    if (!active && m_state->alwaysActive.load())
        m_state->lastActiveMs.store(detail::nowMs());
    m_state->alwaysActive.store(active);
}

bool GB28181SocketServer::GetAlwaysActive() const { return m_state->alwaysActive.load(); }
int64_t GB28181SocketServer::GetLastActiveTime() const { return m_state->lastActiveMs.load(); }

detail::HandleFeed& GB28181SocketServer::feed(detail::MediaSocketPool::Target target) {
    return target == detail::MediaSocketPool::Target::talk && GetTalkParseHandle() != nullptr ? m_feedB : m_feedA;
}

// --- UDP

CGB28181UDPServer::CGB28181UDPServer() = default;

CGB28181UDPServer::~CGB28181UDPServer() {
    XL_LOG(kLogError, "CGB28181UDPServer::~CGB28181UDPServer\n");
    Close();
}

int CGB28181UDPServer::Listen(uint16_t port) {
    std::lock_guard lock(m_socketMutex);
    if (m_socket)
        return m_socket->GetHandle();
    auto socket = std::make_shared<Quelto::Tramnet::CSockDgram>();
    // The socket's receive buffer is sized for a key frame's burst when it opens.
    if (socket->Open(Quelto::Tramnet::CSockAddrIPv4(nullptr, port)) != 0) {
        XL_LOG(kLogError, "UDP server bind error\n");
        return -1;
    }
    m_socket = std::move(socket);
    return m_socket->GetHandle();
}

int CGB28181UDPServer::Close() {
    std::lock_guard lock(m_socketMutex);
    XL_LOG(kLogDebug, "CGB28181UDPServer::Close m_socket=%d\n", m_socket ? m_socket->GetHandle() : -1);
    m_socket.reset();  // a pool that reads it, or a post client that sends from it, lets go in its own time
    return 0;
}

void CGB28181UDPServer::SetStreamMode(int mode) {
    GB28181SocketServer::SetStreamMode(mode);
    m_handleB.setChannel(mode);
}

void CGB28181UDPServer::SetTransportType(int kind) {
    m_handleA.setTransportType(kind);
    m_handleB.setTransportType(kind);
}

int CGB28181UDPServer::GetSocket() const {
    std::lock_guard lock(m_socketMutex);
    return m_socket ? m_socket->GetHandle() : -1;
}

std::shared_ptr<Quelto::Tramnet::CSockDgram> CGB28181UDPServer::datagramSocket() const {
    std::lock_guard lock(m_socketMutex);
    return m_socket;
}

bool CGB28181UDPServer::PostFromOwnSocket() {
    auto socket = datagramSocket();
    if (!socket)
        return false;
    m_postClient.SetSocket(std::move(socket));
    return true;
}

// --- TCP

CGB28181TCPServer::CGB28181TCPServer() = default;

CGB28181TCPServer::~CGB28181TCPServer() {
    XL_LOG(kLogInfo, "CGB28181TCPServer::~CGB28181TCPServer\n");
    Close();
}

int CGB28181TCPServer::Listen(uint16_t port) {
    std::lock_guard lock(m_socketMutex);
    if (m_socket)
        return m_socket->GetHandle();
    auto socket = std::make_shared<Quelto::Tramnet::CSockAcceptor>();
    if (socket->Open(Quelto::Tramnet::CSockAddrIPv4(nullptr, port), 32) != 0) {
        XL_LOG(kLogError, "TCP server bind error\n");
        return -1;
    }
    m_socket = std::move(socket);
    return m_socket->GetHandle();
}

int CGB28181TCPServer::Close() {
    std::lock_guard lock(m_socketMutex);
    XL_LOG(kLogNotice, "CGB28181TCPServer::Close m_socket=%d\n", m_socket ? m_socket->GetHandle() : -1);
    m_socket.reset();
    // The device's connection, kept for the end's own read, goes once the pool's reading handler has let go too.
    std::lock_guard connectionLock(m_state->drainLock);
    m_state->connection.reset();
    return 0;
}

int CGB28181TCPServer::GetSocket() const {
    std::lock_guard lock(m_socketMutex);
    return m_socket ? m_socket->GetHandle() : -1;
}

std::shared_ptr<Quelto::Tramnet::CSockAcceptor> CGB28181TCPServer::acceptor() const {
    std::lock_guard lock(m_socketMutex);
    return m_socket;
}

}  // namespace RPC::GB28181
