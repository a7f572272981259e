// The network operations of the device service that the framework asks for: host name and NTP settings.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifNetwork final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "Network"; }

    int GetHostname(const Json::Value& in, Json::Value& out);
    int GetNTPSettings(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
