// The audio side of the media service: the device's audio sources, its audio encoder configurations (all, one
// by token, what one accepts) and the write-back of one configuration.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifAudioCfg final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "AudioCfg"; }

    // The profiles child, asked first, answers this name; here it only fails.
    int GetProfiles(const Json::Value& in, Json::Value& out);
    int GetAudioSources(const Json::Value& in, Json::Value& out);
    int GetAudioEncoderCfg(const Json::Value& in, Json::Value& out);
    int GetAudioEncoderCfgs(const Json::Value& in, Json::Value& out);
    // Takes the "Configuration" that GetAudioEncoderCfg reported, changed or not.
    int SetAudioEncoderCfg(const Json::Value& in, Json::Value& out);
    int GetAudioEncoderCfgOptions(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
