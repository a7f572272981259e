// Motion and tamper detection as the host's "MotionDetect" and "VideoCover" tables see them, carried to and
// from the rules of the video analytics configuration that the channel's profile names.
#pragma once

#include <json/value.h>

#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// `in`: "RemoteChannel", and "RuleType" ("CellMotionDetector" or "TamperDetector"). `out` receives the
// camera's rules ("Rule"), the rule names ("MotionDetectRuleName", "TamperDetectorRuleName") and, for cell
// motion, the host grid "MotionDetect"/"Region"/"Rows"; whatever else it holds stays. A camera without a
// cell-motion rule is given a default one first.
bool getRules(const ServerInfo& device, Json::Value& in, Json::Value& out);

// `in`: "RemoteChannel", "RuleType", the rule's name, and the grid (cell motion) or the polygon "Point"
// (tamper); completed into the request. False, sending nothing, when the camera has no rule of that kind.
bool modifyRules(const ServerInfo& device, Json::Value& in, Json::Value& out);

}  // namespace RPC::Onvif
