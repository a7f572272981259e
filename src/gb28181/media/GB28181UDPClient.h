// Sends media to a device by UDP: every datagram goes to each destination (post node) in the order they
// were added. Decoder forwarding and talk send through it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/net/Sockets.h"

namespace RPC::GB28181 {

class CGB28181UDPClient {
public:
    CGB28181UDPClient() = default;
    CGB28181UDPClient(const CGB28181UDPClient&) = delete;
    CGB28181UDPClient& operator=(const CGB28181UDPClient&) = delete;

    // Binds a socket of its own to `ip` (any port). Once only: a second call changes nothing and answers
    // 0. The descriptor, or -1 when the address is invalid or cannot be bound.
    int SetPostDataIP(const std::string& ip);
    // Sends from a socket that another object owns (a talk server lends its own, so that the device sees the
    // audio come from the port it sends to). The socket stays open while the client holds it.
    void SetSocket(std::shared_ptr<Quelto::Tramnet::CSockDgram> socket);
    bool HasSocket() const;

    // 0, or -1 for a destination that is listed already or is no address.
    int AddPostNode(const std::string& ip, uint16_t port);
    // Removes the first equal destination; 0 whether or not there was one.
    int DeletePostNode(const std::string& ip, uint16_t port);
    size_t PostNodeCount() const;

    // One datagram to every destination. -1 without a socket or when the socket does not become writable
    // within 5 seconds because of an error; 0 otherwise (also when the wait ran out and nothing was sent).
    int SendPostData(std::span<const uint8_t> data);

private:
    mutable std::mutex m_mutex;
    bool m_configured = false;
    std::shared_ptr<Quelto::Tramnet::CSockDgram> m_socket;
    std::vector<Quelto::Tramnet::CSockAddrIPv4> m_nodes;
};

}  // namespace RPC::GB28181
