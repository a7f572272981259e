/*
 * Converts between sockaddr_in, dotted text and an address held in host byte order. Bytes are
 * swapped where values enter or leave, so the members compare as plain numbers.
 */
#include "platform/net/SockAddrIPv4.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace Quelto::Tramnet {

CSockAddrIPv4::CSockAddrIPv4(const sockaddr_in& address)
    : m_ip(ntohl(address.sin_addr.s_addr)), m_port(ntohs(address.sin_port)), m_valid(address.sin_family == AF_INET) {}

CSockAddrIPv4::CSockAddrIPv4(const char* ip, uint16_t port) : m_port(port) { SetIp(ip); }

bool CSockAddrIPv4::SetIp(const char* ip) {
    // Cleared first, so that text that fails to parse leaves 0 marked invalid, not the previous
    // address; the port stays.
    m_ip = 0;
    m_valid = true;
    if (ip == nullptr || *ip == '\0')
        return true;
    in_addr parsed{};
    // inet_pton takes only the four dotted decimals, unlike inet_aton's octal and shortened forms.
    if (::inet_pton(AF_INET, ip, &parsed) != 1) {
        m_valid = false;
        return false;
    }
    m_ip = ntohl(parsed.s_addr);
    return true;
}

const char* CSockAddrIPv4::GetIpStr(char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0)
        return buffer;
    in_addr address{htonl(m_ip)};
    if (::inet_ntop(AF_INET, &address, buffer, static_cast<socklen_t>(size)) == nullptr)
        buffer[0] = '\0';
    return buffer;
}

std::string CSockAddrIPv4::GetIpStr() const {
    char text[INET_ADDRSTRLEN] = {};
    return GetIpStr(text, sizeof text);
}

void CSockAddrIPv4::ToSockAddr(sockaddr_in& out) const {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_addr.s_addr = htonl(m_ip);
    out.sin_port = htons(m_port);
}

}  // namespace Quelto::Tramnet
