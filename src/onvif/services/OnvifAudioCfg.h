// The audio sources and encoder configurations of the media service.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifAudioCfg final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "AudioCfg"; }
};

}  // namespace RPC::Onvif
