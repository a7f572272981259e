#include "adapters/core/HttpRtspDeviceBaseInfo.h"

#include <map>
#include <memory>
#include <utility>

#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

Json::Value defaultStreamService() {
    Json::Value info(Json::objectValue);
    info["Enable"] = true;
    info["Authorization"] = true;
    info["RtspPort"] = 554;
    info["RtpOverType"] = "RTP Over RTSP";
    return info;
}

}  // namespace

CHttpRtspDeviceBaseInfo* CHttpRtspDeviceBaseInfo::instance(const std::string& key) {
    // Entries live as long as the process: brand objects of later clients of the same camera read them.
    static std::mutex listLock;
    static auto* entries = new std::map<std::string, std::unique_ptr<CHttpRtspDeviceBaseInfo>>;
    std::lock_guard lock(listLock);
    auto& entry = (*entries)[key];
    if (entry == nullptr)
        entry = std::make_unique<CHttpRtspDeviceBaseInfo>();
    return entry.get();
}

CHttpRtspDeviceBaseInfo::CHttpRtspDeviceBaseInfo() : m_streamServiceInfo(defaultStreamService()) {}

CHttpRtspDeviceBaseInfo::CHttpRtspDeviceBaseInfo(const CHttpRtspDeviceBaseInfo& other) { *this = other; }

CHttpRtspDeviceBaseInfo& CHttpRtspDeviceBaseInfo::operator=(const CHttpRtspDeviceBaseInfo& other) {
    if (this == &other)
        return *this;
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_baseInfo = other.m_baseInfo;
    m_streamServiceInfo = other.m_streamServiceInfo;
    m_curVideoEncInfo = other.m_curVideoEncInfo;
    m_capabilityInfo = other.m_capabilityInfo;
    m_curNVREncoderInfo = other.m_curNVREncoderInfo;
    m_curProfileInfo = other.m_curProfileInfo;
    return *this;
}

bool CHttpRtspDeviceBaseInfo::UpdateAllBaselnfo(Json::Value& info) {
    std::lock_guard lock(m_mutex);
    m_baseInfo = info;
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetAllBaselnfo(Json::Value& info) {
    std::lock_guard lock(m_mutex);
    info = m_baseInfo;
    return true;
}

std::string CHttpRtspDeviceBaseInfo::baseText(const char* key) {
    std::lock_guard lock(m_mutex);
    if (!m_baseInfo.isObject())
        return {};
    // Read through a const reference: a lookup must not add the key to what GetAllBaselnfo hands out.
    const Json::Value& value = std::as_const(m_baseInfo)[key];
    return value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string();
}

bool CHttpRtspDeviceBaseInfo::GetManufacturer(std::string& text) {
    text = baseText("Manufacturer");
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetModelName(std::string& text) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_baseInfo.isObject() || std::as_const(m_baseInfo)["ModelName"].isNull())
            return false;
    }
    text = baseText("ModelName");
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetDescription(std::string& text) {
    text = baseText("Description");
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetProductClass(std::string& text) {
    text = baseText("ProductClass");
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetSerialNumber(std::string& text) {
    text = baseText("SerialNumber");
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetHardwareVersion(std::string& text) {
    text = baseText("HardwareVersion");
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetSoftwareVersion(std::string& text) {
    text = baseText("SoftwareVersion");
    return true;
}

#define XL_CACHE_MEMBER(Update, Get, member, reportsNull)    \
    bool CHttpRtspDeviceBaseInfo::Update(Json::Value info) { \
        std::lock_guard lock(m_mutex);                       \
        (member) = std::move(info);                          \
        return true;                                         \
    }                                                        \
    bool CHttpRtspDeviceBaseInfo::Get(Json::Value& info) {   \
        std::lock_guard lock(m_mutex);                       \
        if ((reportsNull) && (member).isNull())              \
            return false;                                    \
        info = member;                                       \
        return true;                                         \
    }
XL_CACHE_MEMBER(UpdateStreamServiceInfo, GetStreamServiceInfo, m_streamServiceInfo, false)
XL_CACHE_MEMBER(UpdateCurVideoEncInfo, GetCurVideoEncInfo, m_curVideoEncInfo, false)
XL_CACHE_MEMBER(UpdateCapabilityInfo, GetCurCapabilityInfo, m_capabilityInfo, false)
XL_CACHE_MEMBER(UpdateCurNVREncoderInfo, GetCurNVREncoderInfo, m_curNVREncoderInfo, true)
#undef XL_CACHE_MEMBER

bool CHttpRtspDeviceBaseInfo::UpdateCurProfileInfo(const Json::Value& info) {
    std::lock_guard lock(m_mutex);
    m_curProfileInfo = info;
    return true;
}

bool CHttpRtspDeviceBaseInfo::GetCurProfileInfo(Json::Value& info) {
    std::lock_guard lock(m_mutex);
    if (m_curProfileInfo.isNull())
        return false;
    info = m_curProfileInfo;
    return true;
}

bool CHttpRtspDeviceBaseInfo::UpdateCurAudioEncInfo(const Json::Value&) { return false; }

bool CHttpRtspDeviceBaseInfo::GetCurAudioEncInfo(Json::Value& info) { return GetCurVideoEncInfo(info); }

}  // namespace RPC::HttpRtsp
