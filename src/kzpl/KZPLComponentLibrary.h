// What the library's entry point for KZPL does: makes the SIP server from the host's settings and registers
// the client "KZPL" with its factories, once. Answers the server, never null.
#pragma once

#include <json/value.h>

namespace RPC::KZPL {

class CProtocolService;

CProtocolService* initComponentLibrary(const Json::Value& settings);

}  // namespace RPC::KZPL
