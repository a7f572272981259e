#include "platform/rtsp/MulticastSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Rivosvr {

bool openMulticast(Tramnet::CSockDgram& sock, const std::string& group, uint16_t port) {
    ip_mreq request{};
    if (::inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr) != 1 ||
        !IN_MULTICAST(ntohl(request.imr_multiaddr.s_addr))) {
        Bascor::logWarn(__FILE__, __LINE__, __func__, "multicast group %.40s refused: no IPv4 group address\n",
                        group.c_str());
        return false;
    }
    // The port is shared, as every receiver of a group shares it: a second recorder or viewer on this machine,
    // or a server's own socket, gets the same datagrams.
    if (sock.Open(Tramnet::CSockAddrIPv4(group.c_str(), port), true) != 0) {
        const int error = errno;
        Bascor::logWarn(__FILE__, __LINE__, __func__, "joining multicast group %s port %u failed: %s\n", group.c_str(),
                        port, std::strerror(error));
        return false;
    }
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(sock.GetHandle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        const int error = errno;
        Bascor::logWarn(__FILE__, __LINE__, __func__, "joining multicast group %s port %u failed: %s\n", group.c_str(),
                        port, std::strerror(error));
        sock.Close();
        return false;
    }
    return true;
}

}  // namespace Quelto::Rivosvr
