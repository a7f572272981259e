#include "base/Network.h"

#include <chrono>

#include "base/Log.h"
#include "platform/net/SocketUtil.h"

namespace RPC {

namespace net = Quelto::Tramnet;

namespace {

constexpr std::chrono::microseconds kProbeTimeout = std::chrono::milliseconds(1500);

}  // namespace

int waitSocketReady(int socket, int timeoutMs, int mode) {
    net::WaitFor what;
    switch (mode) {
        case kWaitReadable:
            what = net::WaitFor::readable;
            break;
        case kWaitWritable:
            what = net::WaitFor::writable;
            break;
        case kWaitEither:
            what = net::WaitFor::either;
            break;
        default:
            return 0;
    }
    return net::waitSocket(socket, what, std::chrono::milliseconds(timeoutMs));
}

bool connectServer(const char* ip, unsigned short port, int timeoutUs, int protocol) {
    if (ip == nullptr) {
        XL_LOG(kLogError, "serverAddress error\n");
        return false;
    }
    // The wait runs in whole milliseconds.
    const auto timeout = std::chrono::milliseconds(timeoutUs < 0 ? 0 : timeoutUs / 1000);
    const net::ConnectResult result = net::connectWithDeadline(ip, port, timeout, protocol);
    if (result.status == net::ConnectStatus::noSocket)
        XL_LOG(kLogError, "err, iSocket is -1\n");
    return result.status == net::ConnectStatus::connected;
}

std::string localIpOnConn(const std::string& remoteIp, int port) {
    if (remoteIp.empty()) {
        XL_LOG(kLogError, "remtIp empty\n");
        return {};
    }
    if (port < 0 || port > 0xFFFF) {
        XL_LOG(kLogError, "%s:%d is not on line!\n", remoteIp.c_str(), port);
        return {};
    }
    const net::ConnectResult result = net::connectWithDeadline(remoteIp, static_cast<uint16_t>(port), kProbeTimeout);
    if (result.status == net::ConnectStatus::noSocket)
        return {};
    if (result.immediate)
        XL_LOG(kLogError, "connect ret ok immdeatly!\n");
    if (result.status == net::ConnectStatus::connected) {
        if (std::optional<std::string> local = net::localAddress(result.socket.get()))
            return *local;
    }
    XL_LOG(kLogError, "%s:%d is not on line!\n", remoteIp.c_str(), port);
    return {};
}

bool localIpByHostName(std::string& out) {
    if (std::optional<std::string> address = net::localAddressByHostName())
        out = std::move(*address);
    return true;
}

}  // namespace RPC
