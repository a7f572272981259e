// The video encoder configurations of the media service: one configuration by token, what it accepts, those
// that suit a profile, and the write-back of a changed one; and the video format (PAL or NTSC) of a maker's
// extension of the device service.
#pragma once

#include "onvif/services/OnvifCore.h"

namespace RPC::Onvif {

class COnvifVideoCfg final : public COnvifProtoChildCore {
public:
    using COnvifProtoChildCore::COnvifProtoChildCore;

    int execute(const std::string* operation, const Json::Value& in, Json::Value& out) override;
    const char* getName() const override { return "VideoCfg"; }

    int GetVideoEncoderCfg(const Json::Value& in, Json::Value& out);
    // Takes what GetVideoEncoderCfg reported, changed or not; "MJPEG" goes out as the schema's "JPEG".
    int SetVideoEncoderCfg(const Json::Value& in, Json::Value& out);
    int GetVideoEncoderCfgOptions(const Json::Value& in, Json::Value& out);
    int GetCompatibleVideoEncoderCfgs(const Json::Value& in, Json::Value& out);
    // These two go to the device service at the key's address, whatever "XAddr" says.
    int GetVideoFormat(const Json::Value& in, Json::Value& out);
    int SetVideoFormat(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
