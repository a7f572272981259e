// The per-camera cache that the brand objects of one camera share: identity, RTSP service, encoder settings
// and capabilities that one of them read from the camera, for the others to use. One entry per key (the
// camera's address), made on first use and kept for the life of the process; the cache never talks to a
// camera. Every member is copied whole, under the entry's own lock.
#pragma once

#include <mutex>
#include <string>

#include <json/json.h>

namespace RPC::HttpRtsp {

class CHttpRtspDeviceBaseInfo {
public:
    // The entry for `key`, made on the first request; never null, never deleted by the caller.
    static CHttpRtspDeviceBaseInfo* instance(const std::string& key);

    CHttpRtspDeviceBaseInfo();
    CHttpRtspDeviceBaseInfo(const CHttpRtspDeviceBaseInfo& other);
    CHttpRtspDeviceBaseInfo& operator=(const CHttpRtspDeviceBaseInfo& other);

    bool UpdateAllBaselnfo(Json::Value& info);
    bool GetAllBaselnfo(Json::Value& info);
    bool GetManufacturer(std::string& text);
    // False, with `text` as it was, while no "ModelName" is stored.
    bool GetModelName(std::string& text);
    bool GetDescription(std::string& text);
    bool GetProductClass(std::string& text);
    bool GetSerialNumber(std::string& text);
    bool GetHardwareVersion(std::string& text);
    bool GetSoftwareVersion(std::string& text);

    // {"Enable", "Authorization", "RtspPort", "RtpOverType"}; 554 until a brand stores another port.
    bool UpdateStreamServiceInfo(Json::Value info);
    bool GetStreamServiceInfo(Json::Value& info);
    bool UpdateCurVideoEncInfo(Json::Value info);
    bool GetCurVideoEncInfo(Json::Value& info);
    // Stores nothing: there is no audio encoder value. False.
    bool UpdateCurAudioEncInfo(const Json::Value& info);
    // Copies the video encoder value out. True.
    bool GetCurAudioEncInfo(Json::Value& info);
    bool UpdateCapabilityInfo(Json::Value info);
    bool GetCurCapabilityInfo(Json::Value& info);
    // The encoder settings the host asked for last; false while none.
    bool UpdateCurNVREncoderInfo(Json::Value info);
    bool GetCurNVREncoderInfo(Json::Value& info);
    bool UpdateCurProfileInfo(const Json::Value& info);
    bool GetCurProfileInfo(Json::Value& info);

private:
    std::string baseText(const char* key);

    mutable std::mutex m_mutex;
    Json::Value m_baseInfo;
    Json::Value m_streamServiceInfo;
    Json::Value m_curVideoEncInfo;
    Json::Value m_capabilityInfo;
    Json::Value m_curNVREncoderInfo;
    Json::Value m_curProfileInfo;
};

// Answers "unknown" to every capability question: each query is false and leaves its out value alone.
class CHttpRtspDeviceCapabilityInfo {
public:
    bool AutoDiscoveryCapability(bool, Json::Value&) { return false; }
    bool SupportSysRestore(bool, bool&) { return false; }
    bool SupportSysBackup(bool, bool&) { return false; }
    bool SupportSysUpgrade(bool, bool&) { return false; }
    bool SupportLocalStorage(bool, bool&) { return false; }
    bool PtzCapability(bool, Json::Value&) { return false; }
    bool ExternalAlarmOutputNum(bool, int&) { return false; }
    bool ExternalAlarmInputNum(bool, int&) { return false; }
    bool AudioDecoderCapability(bool, Json::Value&) { return false; }
    bool AudioEncodeCapability(bool, Json::Value&) { return false; }
    bool SupportAudioTalk(bool, bool&) { return false; }
    bool AudioOutputNum(bool, int&) { return false; }
    bool AudioInputNum(bool, int&) { return false; }
    bool VideoAnalyticsCapability(bool, Json::Value&) { return false; }
    bool VideoDetectionCapability(bool, Json::Value&) { return false; }
    bool VideoEncodeCapability(bool, Json::Value&) { return false; }
    bool VideoOutputNum(bool, int&) { return false; }
    bool VideoInputNum(bool, int&) { return false; }
};

}  // namespace RPC::HttpRtsp
