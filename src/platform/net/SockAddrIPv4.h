// An IPv4 address with a port, as the reactor's sockets take and report it. It keeps the system's socket
// types out of the callers: a sockaddr_in is only named, never needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xenolink/Export.h"

struct sockaddr_in;

namespace Quelto::Tramnet {

class XL_PLATFORM_API CSockAddrIPv4 {
public:
    // Any local address (0.0.0.0), port 0.
    CSockAddrIPv4() = default;
    explicit CSockAddrIPv4(const sockaddr_in& address);
    // A dotted address ("192.168.1.10"); null or empty text means any local address. Other text leaves an
    // invalid address, which no socket binds, connects or sends to.
    CSockAddrIPv4(const char* ip, uint16_t port);

    // As the constructor reads the text; false leaves the address invalid.
    bool SetIp(const char* ip);
    void SetPort(uint16_t port) { m_port = port; }
    uint16_t GetPort() const { return m_port; }
    bool IsValid() const { return m_valid; }

    // The dotted text into `buffer`, always ended by a zero byte; empty when it does not fit (16 bytes
    // always do). Answers `buffer`.
    const char* GetIpStr(char* buffer, size_t size) const;
    std::string GetIpStr() const;
    // The address in host byte order.
    uint32_t GetIp() const { return m_ip; }

    void ToSockAddr(sockaddr_in& out) const;

    bool operator==(const CSockAddrIPv4& other) const = default;

private:
    uint32_t m_ip = 0;  // host byte order
    uint16_t m_port = 0;
    bool m_valid = true;
};

}  // namespace Quelto::Tramnet
