#include "onvif/framework/OnvifOperations.h"

#include "base/Log.h"
#include "onvif/framework/OnvifCoreManager.h"
#include "onvif/framework/OnvifDeviceTime.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"

namespace RPC::Onvif {

namespace {

constexpr const char* kDeviceService = "DeviceService";
constexpr const char* kMediaService = "MediaService";
constexpr const char* kImagingService = "ImagingService";
constexpr const char* kEventsService = "EventsService";
constexpr const char* kRecordingControl = "RecordingControl";
constexpr const char* kRecordingSearch = "RecordingSearch";
constexpr const char* kReplayControl = "ReplayControl";

constexpr const char* kDeviceManagement = "DeviceManagement";
constexpr const char* kMediaCfg = "MediaCfg";
constexpr const char* kImagingCfg = "ImagingCfg";
constexpr const char* kEventHanding = "EventHanding";

bool media(const ServerInfo& device, Json::Value& in, Json::Value& out, const char* operation) {
    return commonOpList(device, in, out, kMediaService, kMediaCfg, operation);
}

bool deviceManagement(const ServerInfo& device, Json::Value& in, Json::Value& out, const char* operation) {
    return commonOpList(device, in, out, kDeviceService, kDeviceManagement, operation);
}

bool events(const ServerInfo& device, Json::Value& in, Json::Value& out, const char* operation) {
    return commonOpList(device, in, out, kEventsService, kEventHanding, operation);
}

// The imaging readers cache their reply under the video source it is for.
bool imagingRead(const ServerInfo& device, Json::Value& in, Json::Value& out, const char* operation,
                 bool (COnvifInfoCenter::*store)(const ServerInfo&, Json::Value, bool)) {
    if (!commonOpList(device, in, out, kImagingService, kImagingCfg, operation))
        return false;
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    const std::string token = jsonText(in, "VideoSourceToken");
    if (!token.empty())
        out["VideoSourceToken"] = token;
    (COnvifInfoCenter::instance().*store)(device, out, true);
    return true;
}

}  // namespace

bool commonOpList(const ServerInfo& device, Json::Value& in, Json::Value& out, const std::string& serviceAddrType,
                  const std::string& coreType, const std::string& operation) {
    if (!in.isNull() && !in.isObject()) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    in["ServiceAddrType"] = serviceAddrType;
    if (!COnvifInfoCenter::instance().getDeviceCapsInfo(device, in, true)) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    COnvifProtoCore* core = COnvifCoreManager::instance().getCore(device, coreType, 0, 0);
    if (core == nullptr) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    in[kTimeDifference] = core->getTimeDifference();
    in[kUseStamp] = true;
    const int result = core->execute(&operation, in, out);
    if (result != kCoreOk) {
        XL_LOG(kLogError, "ExecuteResult ret=%d\n", result);
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    // The device's clock has just been set: stamp whatever follows by its new time.
    if (operation == "SetSystemDateAndTime")
        refreshTimeDifference(device);
    return true;
}

bool getSystemDateAndTime(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return deviceManagement(device, in, out, "GetSystemDateAndTime");
}

bool setOSD(const ServerInfo& device, Json::Value& in, Json::Value& out) { return media(device, in, out, "SetOSD"); }
bool getOSD(const ServerInfo& device, Json::Value& in, Json::Value& out) { return media(device, in, out, "GetOSD"); }
bool getOSDs(const ServerInfo& device, Json::Value& in, Json::Value& out) { return media(device, in, out, "GetOSDs"); }
bool createOSD(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return media(device, in, out, "CreateOSD");
}

bool addVideoEncodeCfgToProfile(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return media(device, in, out, "AddVideoEncodeCfgToProfile");
}

bool getCompatibleVideoEncoderCfgs(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return media(device, in, out, "GetCompatibleVideoEncoderCfgs");
}

bool getProfilesOp(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return media(device, in, out, "GetProfiles");
}

bool startMulticastStreaming(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return media(device, in, out, "StartMulticastStreaming");
}

bool getSnapShotUri(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return media(device, in, out, "GetSnapShotUri");
}

bool getStreamUri(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return media(device, in, out, "GetStreamUri");
}

bool setNetworkInterfaces(const ServerInfo& device) {
    Json::Value in(Json::objectValue), out(Json::objectValue);
    return deviceManagement(device, in, out, "SetNetworkInterfaces");
}

bool getNetworkInterfaces(const ServerInfo& device, Json::Value& out) {
    Json::Value in(Json::objectValue);
    return deviceManagement(device, in, out, "GetNetworkinterfaces");
}

bool reboot(const ServerInfo& device) {
    Json::Value in(Json::objectValue), out(Json::objectValue);
    return deviceManagement(device, in, out, "Reboot");
}

bool startFirmwareUpgrade(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return deviceManagement(device, in, out, "StartFirmwareUpgrade");
}

bool upgradeSystemFirmware(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return deviceManagement(device, in, out, "UpgradeSystemFirmware");
}

bool getDeviceInfomation(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    if (!deviceManagement(device, in, out, "GetDeviceInfomation"))
        return false;
    COnvifInfoCenter::instance().setDeviceInformation(device, out, true);
    return true;
}

bool getMoveOptions(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return imagingRead(device, in, out, "GetMoveOptions", &COnvifInfoCenter::setMoveOptionsInfo);
}

bool getImagingOptions(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return imagingRead(device, in, out, "GetOptions", &COnvifInfoCenter::setImagingCapsInfo);
}

bool unsubscribe(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return events(device, in, out, "Unsubscribe");
}

bool pullMessages(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return events(device, in, out, "PullMessages");
}

bool createPullPointSubscription(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return events(device, in, out, "CreatePullPointSubscription");
}

bool getEventProperties(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return events(device, in, out, "GetEventProperties");
}

bool createRecordingJob(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kRecordingControl, "RecordingControl", "CreateRecordingJob");
}

bool setRecordingJobMode(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kRecordingControl, "RecordingControl", "SetRecordingJobMode");
}

bool setRecordingJobConfiguration(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kRecordingControl, "RecordingControl", "SetRecordingJobConfiguration");
}

bool getRecordingJobs(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kRecordingControl, "RecordingControl", "GetRecordingJobs");
}

bool findEvents(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kRecordingSearch, "RecordingSearch", "FindEvents");
}

bool getEventSearchResults(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kRecordingSearch, "RecordingSearch", "GetEventSearchResults");
}

bool endSearch(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kRecordingSearch, "RecordingSearch", "EndSearch");
}

bool getReplayUri(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return commonOpList(device, in, out, kReplayControl, "ReplayControl", "GetReplayUri");
}

}  // namespace RPC::Onvif
