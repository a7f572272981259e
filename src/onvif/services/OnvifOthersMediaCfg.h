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

    // The metadata and analytics configurations and the on-screen displays (OnvifOsdAndMetadata.cpp). An OSD
    // is one record in "OSD" both ways; a writer's "Image" is the content of the Image element, as XML.
    int GetMetadataCfgs(const Json::Value& in, Json::Value& out);
    int GetVideoAnalyticsCfgs(const Json::Value& in, Json::Value& out);
    int CreateOSD(const Json::Value& in, Json::Value& out);
    int DeleteOSD(const Json::Value& in, Json::Value& out);
    int GetOSD(const Json::Value& in, Json::Value& out);
    int GetOSDs(const Json::Value& in, Json::Value& out);
    int GetOSDOptions(const Json::Value& in, Json::Value& out);
    int SetOSD(const Json::Value& in, Json::Value& out);
};

}  // namespace RPC::Onvif
