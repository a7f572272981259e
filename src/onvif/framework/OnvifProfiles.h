// A camera lists its media profiles flat, in its own order. The framework wants them by channel and stream:
// one group per video source, entry 0 its main stream and entry 1 its extra stream. Profiles without a video
// encoder are given one on the way, unless the host's record turns that off.
#pragma once

#include <json/value.h>

#include <string>

#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// Reads the camera's profiles into `out`["Profiles"][channel][stream] and caches them. True when the camera
// answered, whatever could be grouped; `out` stays as given when no profile has a video source.
bool getProfiles(const ServerInfo& device, Json::Value& in, Json::Value& out);

// Adds a compatible video encoder configuration to the profile: the first one, or the second when `takeSecond`
// and the camera offers two. Its "token" and "Encoding" go to `result`["VideoEncoderConfiguration"].
bool handleAddVideoEncoderCfg(const ServerInfo& device, bool takeSecond, const std::string& profileToken,
                              Json::Value& result);

// The maker's own cameras number their video sources in hundreds ("000", "100", ...): each group goes to the
// channel that its source token names. Always true.
bool sortProfilesForQuelto(const Json::Value& grouped, Json::Value& out);

}  // namespace RPC::Onvif
