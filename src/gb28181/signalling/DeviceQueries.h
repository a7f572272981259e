// The three queries that the server sends on its own (Catalog after a registration and with keepalives until
// the catalog is complete, DeviceStatus with the first keepalive) and that the components ask for: each clears
// what the answer will bring anew and sends the Query. The answers are stored by the handlers of their
// CmdType.
#pragma once

#include "gb28181/signalling/Device.h"

namespace RPC::GB28181 {

// 0 sent, -1 failed (the state is reset all the same).
int queryCatalog(Device& device);
// Leaves the received channel count and the alarm-input list alone: the answer replaces the list.
int queryDeviceStatus(Device& device);
int queryDeviceInfo(Device& device);

}  // namespace RPC::GB28181
