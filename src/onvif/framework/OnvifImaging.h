// A channel's picture settings between the host's fixed scales and the camera's own ranges: brightness,
// contrast, colour saturation, sharpness and white balance on 0 to 100, the focus items on 1 to 8.
#pragma once

#include <json/value.h>

#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// `in`: "RemoteChannel", "streamType" and "ImagingSettings" on the host's scale. Without the camera's imaging
// options nothing is sent.
bool setImagingCfg(const ServerInfo& device, Json::Value& in, Json::Value& out);

// `in`: "RemoteChannel" and "streamType"; the channel's "VideoSourceToken" is written into it. `out` receives
// "ImagingSettings" on the host's scale and "VideoSourceToken"; whatever else it holds stays. A setting whose
// range the camera does not give, or gives as a single value, is reported as the camera gives it or left out.
bool getImagingCfg(const ServerInfo& device, Json::Value& in, Json::Value& out);

}  // namespace RPC::Onvif
