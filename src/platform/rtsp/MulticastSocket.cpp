#include "platform/rtsp/MulticastSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Rivosvr {

bool openMulticast(Tramnet::CSockDgram& sock, const std::string& group, uint16_t port) {
    ip_mreq request{};
    if (::inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr) != 1 ||
        !IN_MULTICAST(ntohl(request.imr_multiaddr.s_addr)))
        return false;
    if (sock.Open(Tramnet::CSockAddrIPv4(group.c_str(), port)) != 0)
        return false;
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(sock.GetHandle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        Bascor::logWarn(__FILE__, __LINE__, __func__, "joining %s failed: %d\n", group.c_str(), errno);
        sock.Close();
        return false;
    }
    return true;
}

}  // namespace Quelto::Rivosvr
