/*
 * Lets the system's routing choose the address: it connects to the camera and reads the socket's
 * own end, so a host with several interfaces gets the address of the one that leads to this
 * camera.
 */
#include "onvif/framework/LocalAddress.h"

#include <chrono>
#include <optional>

#include "base/Log.h"
#include "platform/net/SocketUtil.h"

namespace RPC::Onvif {

namespace net = Quelto::Tramnet;

namespace {

constexpr std::chrono::microseconds kConnectTimeout = std::chrono::milliseconds(1500);

}  // namespace

std::string localIpOnConn(std::string_view deviceAddress, uint16_t port) {
    const net::ConnectResult result = net::connectWithDeadline(deviceAddress, port, kConnectTimeout);
    if (result.status == net::ConnectStatus::noSocket)
        return {};
    if (result.immediate)
        XL_LOG(kLogWarning, "connect ret 0!\n");
    // A timeout is only logged here; it goes on to the not-on-line message and the empty return
    // below.
    if (result.status == net::ConnectStatus::timedOut)
        XL_LOG(kLogWarning, "connect EP timeout!\n");
    if (result.status == net::ConnectStatus::connected) {
        if (std::optional<std::string> local = net::localAddress(result.socket.get()))
            return *local;
        return {};
    }
    const std::string address(deviceAddress);
    XL_LOG(kLogWarning, "%s:%d is not on line!\n", address.c_str(), static_cast<int>(port));
    return {};
}

}  // namespace RPC::Onvif
