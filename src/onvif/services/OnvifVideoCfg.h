// The video encoder configurations of the media service.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifVideoCfg final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "VideoCfg"; }
};

}  // namespace RPC::Onvif
