// What the library's entry points for GB/T 28181 do: start our SIP server with the host's settings and
// register the GB28181 factories once; and stop the server.
#pragma once

#include <json/value.h>

namespace RPC::GB28181 {

// The server's start is logged, not returned: the factories are registered either way. Always 0.
int initComponentLibrary(const Json::Value& settings);
// 0, also before any start.
int destroyComponentLibrary();

}  // namespace RPC::GB28181
