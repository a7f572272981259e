// The address under which a camera reaches this host: the local end of a TCP connection to it, which is what
// the camera is told to post its notifications to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace RPC::Onvif {

// The dotted local IPv4 address of a connection to the camera, made within 1.5 s and closed again; empty when
// the camera cannot be reached.
std::string localIpOnConn(std::string_view deviceAddress, uint16_t port);

}  // namespace RPC::Onvif
