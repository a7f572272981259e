// The core of the media service. It sends nothing itself: profiles, the other media operations (stream and
// snapshot URIs, multicast, metadata, on-screen display), video and audio each have a child, asked in that
// order, so that "GetProfiles", which the audio child knows too, always reaches the profiles.
#pragma once

#include <array>
#include <memory>

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifMediaCfg final : public COnvifProtoCore {
public:
    explicit COnvifMediaCfg(OnvifCoreKey key);

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "MediaCfg"; }

private:
    std::array<std::unique_ptr<COnvifProtoChildCore>, 4> m_children;  // profiles, others, video, audio
};

}  // namespace RPC::Onvif
