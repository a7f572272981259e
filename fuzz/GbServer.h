// Our GB/T 28181 SIP server for the targets that drive it with a simulated device on the loopback interface.
#pragma once

#include <cstdint>

#include <json/value.h>

#include "gb28181/components/GB28181ComponentLibrary.h"
#include "gb28181/signalling/SipModule.h"

namespace XlFuzz {

constexpr const char* kGbServerId = "34020000002000000001";

// Starts the server on `port` of 127.0.0.1, taking devices without a password: true once it listens there.
inline bool startGbServer(uint16_t port) {
    Json::Value settings;
    settings["ServerIP"] = "127.0.0.1";
    settings["ServerID"] = kGbServerId;
    settings["ServerPort"] = port;
    settings["AuthType"] = 0;
    settings["AuthPassword"] = "12345678";
    RPC::GB28181::initComponentLibrary(settings);
    return port != 0 && RPC::GB28181::CSipMoudle::instance()->stack().localPort() == port;
}

}  // namespace XlFuzz
