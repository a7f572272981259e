// A stream's video encoder between the camera's configuration and the host's "Video" settings of the
// "Encode" table: what the encoder offers in the host's terms, what it is set to, and writing the host's
// settings back within the camera's ranges.
#pragma once

#include <json/value.h>

#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// `in`: "ProfileToken" and "VideoConfigurationToken". `out` receives "CompressionTypes", "ResolutionTypes",
// "FPSMax" (the highest of the codecs), "H264Profile" and "Mpeg4Profile". Both forms are cached, the camera's
// with the size of each resolution name per codec ("ResMapping").
bool getVideoEncoderCfgOptions(const ServerInfo& device, Json::Value& in, Json::Value& out);

// `in`: "VideoConfigurationToken". `out` receives "VideoEnable", "VideoConfigurationToken" and "Video". Both
// forms are cached.
bool getVideoEncoderCfg(const ServerInfo& device, Json::Value& in, Json::Value& out);

// `in`: "RemoteChannel", "streamType", maybe "VideoConfigurationToken", and "Video" as the host writes it. What
// the host leaves as it was read stays as the camera has it. False, sending nothing, when the current
// configuration cannot be read.
bool setVideoEncoderCfg(const ServerInfo& device, Json::Value& in, Json::Value& out);

}  // namespace RPC::Onvif
