// A UDP socket that receives one multicast group on one port.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/Sockets.h"

namespace Quelto::Rivosvr {

// Binds to the group's address and port, shared with the other receivers of the group on this machine, so
// that other groups on the same port stay out, and joins it on the interface that the routing table chooses.
// False, with a log line that says why, for an address that is no IPv4 group or a join that fails.
bool openMulticast(Tramnet::CSockDgram& sock, const std::string& group, uint16_t port);

}  // namespace Quelto::Rivosvr
