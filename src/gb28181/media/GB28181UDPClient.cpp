/*
 * Keeps one socket and a list of destinations, and fans each datagram out over them. One mutex
 * guards both, and a send holds it through its wait for the socket, so a call that changes the
 * list or the socket can block for about five seconds meanwhile. Destinations may be listed before
 * there is a socket; only sending needs one.
 */
#include "gb28181/media/GB28181UDPClient.h"

#include <algorithm>
#include <chrono>

#include "base/Log.h"
#include "platform/net/SocketUtil.h"

namespace RPC::GB28181 {

using Quelto::Tramnet::CSockAddrIPv4;

int CGB28181UDPClient::SetPostDataIP(const std::string& ip) {
    std::lock_guard lock(m_mutex);
    if (m_configured) {
        XL_LOG(kLogError, "_localIp had config\n");
        return 0;
    }
    const CSockAddrIPv4 local(ip.c_str(), 0);
    if (ip.empty() || !local.IsValid()) {
        XL_LOG(kLogError, "udp client bind error\n");
        return -1;
    }
    auto socket = std::make_shared<Quelto::Tramnet::CSockDgram>();
    if (socket->Open(local) != 0) {
        XL_LOG(kLogError, "udp client bind error\n");
        return -1;
    }
    // Set only after the bind has succeeded, so a failed call can be tried again. SetSocket leaves
    // this flag alone: a first call here after it replaces the lent socket.
    m_configured = true;
    m_socket = std::move(socket);
    return m_socket->GetHandle();
}

// Null takes the socket away: HasSocket then answers false and SendPostData -1, while the
// destinations stay listed.
void CGB28181UDPClient::SetSocket(std::shared_ptr<Quelto::Tramnet::CSockDgram> socket) {
    std::lock_guard lock(m_mutex);
    m_socket = std::move(socket);
}

bool CGB28181UDPClient::HasSocket() const {
    std::lock_guard lock(m_mutex);
    return m_socket != nullptr;
}

int CGB28181UDPClient::AddPostNode(const std::string& ip, uint16_t port) {
    const CSockAddrIPv4 node(ip.c_str(), port);
    if (ip.empty() || !node.IsValid())
        return -1;
    std::lock_guard lock(m_mutex);
    if (std::find(m_nodes.begin(), m_nodes.end(), node) != m_nodes.end())
        return -1;
    XL_LOG(kLogError, "AddPostNode ip:%s,port:%d\n", ip.c_str(), port);
    m_nodes.push_back(node);
    return 0;
}

int CGB28181UDPClient::DeletePostNode(const std::string& ip, uint16_t port) {
    XL_LOG(kLogError, "DeletePostNode ip:%s,port:%d\n", ip.c_str(), port);
    const CSockAddrIPv4 node(ip.c_str(), port);
    std::lock_guard lock(m_mutex);
    const auto found = std::find(m_nodes.begin(), m_nodes.end(), node);
    if (found != m_nodes.end()) {
        XL_LOG(kLogError, "DeletePostNode matched ip:%s,port:%d\n", ip.c_str(), port);
        m_nodes.erase(found);
    }
    return 0;
}

size_t CGB28181UDPClient::PostNodeCount() const {
    std::lock_guard lock(m_mutex);
    return m_nodes.size();
}

int CGB28181UDPClient::SendPostData(std::span<const uint8_t> data) {
    std::lock_guard lock(m_mutex);
    if (!m_socket || !m_socket->IsOpen())
        return -1;
    const int ready =
        Quelto::Tramnet::waitSocket(m_socket->GetHandle(), Quelto::Tramnet::WaitFor::writable, std::chrono::seconds(5));
    if (ready < 0) {
        XL_LOG(kLogError, "client select error\n");
        return -1;
    }
    // The datagram is dropped, not queued for a later call.
    if (ready == 0)
        return 0;
    for (const auto& node : m_nodes) {
        if (data.empty())
            break;
        // A destination that fails is only logged, so the ones after it still get the datagram and
        // the result stays 0.
        if (m_socket->SendTo(data.data(), data.size(), node) < 0)
            XL_LOG(kLogError, "sendInside error ip:port[%s:%d]\n", node.GetIpStr().c_str(), node.GetPort());
    }
    return 0;
}

}  // namespace RPC::GB28181
