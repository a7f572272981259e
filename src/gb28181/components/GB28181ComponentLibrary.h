// What the library's entry points for GB/T 28181 do: start our SIP server on the host's settings and register
// the GB28181 client and its interface factories, once; and stop the server again.
#pragma once

#include <json/value.h>

namespace RPC::GB28181 {

// Starts the SIP server (a refusal is logged and does not keep the factories from registering). Always 0.
int initComponentLibrary(const Json::Value& settings);
// Stops the SIP server; the factories stay registered until the library is unloaded. 0.
int destroyComponentLibrary();

}  // namespace RPC::GB28181
