// The media profiles: the list that every media operation takes its tokens from, and adding an encoder
// configuration to a profile.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifMediaProfiles final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "MediaProfiles"; }

    int GetProfiles(const Json::Value& in, Json::Value& out);
    int AddVideoEncodeCfgToProfile(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
