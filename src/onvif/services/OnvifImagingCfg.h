// The imaging service of a device (version 2.0): a video source's imaging options, settings, focus status and
// focus move options; the settings written, and the focus moved and stopped.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifImagingCfg final : public COnvifProtoCore {
public:
    using COnvifProtoCore::COnvifProtoCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "ImagingCfg"; }

    // All but Move take "VideoSourceToken" at the top of the input; Move takes it inside "Move".
    int GetOptions(const Json::Value& in, Json::Value& out);
    int GetImagingSettings(const Json::Value& in, Json::Value& out);
    int SetImagingSettings(const Json::Value& in, Json::Value& out);
    int GetStatus(const Json::Value& in, Json::Value& out);
    int GetMoveOptions(const Json::Value& in, Json::Value& out);
    int Move(const Json::Value& in, Json::Value& out);
    int Stop(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
