// The core of the replay service: the RTSP address a recording plays back from, the replay session's
// time-out and the service's capabilities.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifReplayCtl final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "ReplayControl"; }

    int GetReplayUri(const Json::Value& in, Json::Value& out);
    int SetReplayConfiguration(const Json::Value& in, Json::Value& out);
    int GetReplayConfiguration(const Json::Value& in, Json::Value& out);
    int GetServiceCapabilities(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
