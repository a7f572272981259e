// Running one ONVIF operation for one device: the service address from the device's capabilities, the core from
// the core manager, the device's clock offset and a time-stamped security header on the request, then the
// operation by name. The wrappers below are the operations that the components reach by name.
#pragma once

#include <json/value.h>

#include <string>

#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// Writes "ServiceAddrType", "XAddr", "TimeDifference" and "UseStamp" into `in`, then runs `operation` on the
// device's core of `coreType`. False when no service address, no core or the operation failed; `out` may hold
// what the operation wrote before it failed.
bool commonOpList(const ServerInfo& device, Json::Value& in, Json::Value& out, const std::string& serviceAddrType,
                  const std::string& coreType, const std::string& operation);

bool getSystemDateAndTime(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool setOSD(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getOSD(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getOSDs(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool createOSD(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool addVideoEncodeCfgToProfile(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getCompatibleVideoEncoderCfgs(const ServerInfo& device, Json::Value& in, Json::Value& out);
// The device's own list; getProfiles arranges it by channel and stream.
bool getProfilesOp(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool startMulticastStreaming(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getSnapShotUri(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getStreamUri(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool setNetworkInterfaces(const ServerInfo& device);
bool getNetworkInterfaces(const ServerInfo& device, Json::Value& out);
bool reboot(const ServerInfo& device);
bool startFirmwareUpgrade(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool upgradeSystemFirmware(const ServerInfo& device, Json::Value& in, Json::Value& out);
// On success the reply is the device's cached information.
bool getDeviceInfomation(const ServerInfo& device, Json::Value& in, Json::Value& out);
// On success the reply, with the request's "VideoSourceToken", is cached for that video source.
bool getMoveOptions(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getImagingOptions(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool unsubscribe(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool pullMessages(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool createPullPointSubscription(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getEventProperties(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool createRecordingJob(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool setRecordingJobMode(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool setRecordingJobConfiguration(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getRecordingJobs(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool findEvents(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getEventSearchResults(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool endSearch(const ServerInfo& device, Json::Value& in, Json::Value& out);
bool getReplayUri(const ServerInfo& device, Json::Value& in, Json::Value& out);

}  // namespace RPC::Onvif
