// The media operations that are neither profiles nor encoder or audio settings: stream and snapshot URIs and
// multicast.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifOthersMediaCfg final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "OthersMediaCfg"; }

    int GetStreamUri(const Json::Value& in, Json::Value& out);
    int GetSnapShotUrl(const Json::Value& in, Json::Value& out);
    int StartMulticastStreaming(const Json::Value& in, Json::Value& out);
    int StopMulticastStreaming(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
