#include "onvif/components/OnvifConfigManager.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "base/Log.h"
#include "onvif/components/OnvifTableSlot.h"
#include "onvif/framework/OnvifAnalyticsRules.h"
#include "onvif/framework/OnvifImaging.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"
#include "onvif/framework/OnvifVideoEncoder.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::Onvif {

namespace {

// The maker whose cameras number their video sources in hundreds ("000", "100", ...).
constexpr std::string_view kOwnMaker = "Quelto";

bool isObjectOrNull(const Json::Value& value) { return value.isObject() || value.isNull(); }

void logReadFailure(const char* name) {
    XL_LOG(kLogError, "COnvifConfigManager::getConfig fail! argu[%s]\n", name);
    XL_LOG(kLogError, "[ERRLN]\n");
}

void logWriteFailure(const char* name) {
    XL_LOG(kLogError, "COnvifConfigManager::setConfig fail! argu[%s]\n", name);
    XL_LOG(kLogError, "[ERRLN]\n");
}

}  // namespace

COnvifConfigManager::COnvifConfigManager(const ServerInfo& info) : m_serverInfo(info) { addTables(); }
COnvifConfigManager::~COnvifConfigManager() = default;

void COnvifConfigManager::destroy() {}

Quelto::Bascor::CVersion COnvifConfigManager::getVersion() {
    return Quelto::Component::makeVersion("OnvifClientConfigManager", Quelto::Component::Versions::kOnvif);
}

bool COnvifConfigManager::config(Json::Value&) { return false; }
bool COnvifConfigManager::deleteFile() { return false; }
bool COnvifConfigManager::saveFile() { return false; }
bool COnvifConfigManager::getDefault(const char*, Json::Value&) { return false; }
bool COnvifConfigManager::setDefault(const char*, const Json::Value&) { return false; }
bool COnvifConfigManager::attach(const char*, ChangeProc) { return false; }
bool COnvifConfigManager::attachVerify(const char*, ChangeProc) { return false; }
bool COnvifConfigManager::restore(const Json::Value&, int&) { return false; }
bool COnvifConfigManager::restoreExcept(const Json::Value&, int&) { return false; }

// ---- the tables -----------------------------------------------------------------------------------------------

namespace {

// `read`, logging the manager's failure lines for `name` when it fails.
COnvifConfigManager::Tables::Reader reported(const char* name, COnvifConfigManager::Tables::Reader read) {
    return [name, read = std::move(read)](Json::Value& table) {
        if (read(table))
            return true;
        logReadFailure(name);
        return false;
    };
}

COnvifConfigManager::Tables::Writer reported(const char* name, COnvifConfigManager::Tables::Writer write) {
    return [name, write = std::move(write)](const Json::Value& table, int& result) {
        if (write(table, result))
            return true;
        logWriteFailure(name);
        return false;
    };
}

}  // namespace

void COnvifConfigManager::addTables() {
    using Self = COnvifConfigManager;
    const auto get = [this](bool (Self::*read)(Json::Value&)) -> Tables::Reader {
        return [this, read](Json::Value& table) { return (this->*read)(table); };
    };
    const auto set = [this](bool (Self::*write)(const Json::Value&)) -> Tables::Writer {
        return [this, write](const Json::Value& table, int&) { return (this->*write)(table); };
    };
    // Most tables log the manager's two failure lines when they fail.
    const auto addReported = [this](const char* name, Tables::Reader read, Tables::Writer write = {}) {
        m_tables.add(name, reported(name, std::move(read)), write ? reported(name, std::move(write)) : nullptr);
    };
    addReported("Base", get(&Self::getConfigBase));
    addReported("Capability", get(&Self::getCapabilityInfo));
    addReported("Profiles", get(&Self::getConfigProfiles));
    addReported("Encode", get(&Self::getConfigEncode), set(&Self::setConfigEncode));
    addReported("Image", get(&Self::getConfigImage), set(&Self::setConfigImage));
    addReported("VideoCover", get(&Self::getConfigVideoCover), set(&Self::setConfigVideoCover));
    // The others log their own.
    m_tables.add("MotionDetect", get(&Self::getConfigMotionDetect),
                 reported("MotionDetect", set(&Self::setConfigMotionDetect)));
    m_tables.add("VideoWidget", get(&Self::getConfigVideoWidget), set(&Self::setConfigVideoWidget));
    m_tables.add("ChannelTitle", get(&Self::getConfigChannelTitle), set(&Self::setConfigChannelTitle));
    m_tables.add("RemoteChnProfiles", get(&Self::getRemoteChnProfiles));
    m_tables.add("Network", get(&Self::getConfigNetwork), set(&Self::setConfigNetwork));
}

bool COnvifConfigManager::getConfig(const char* name, Json::Value& table) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifConfigManager::getConfig", false, [&] {
        if (name == nullptr) {
            XL_LOG(kLogInfo, "name = NULL\n");
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        if (const std::optional<bool> read = m_tables.read(name, table))
            return *read;
        XL_LOG(kLogError, "COnvifConfigManager::getConfig fail! argu[%s] not impl!\n", name);
        return false;
    });
}

bool COnvifConfigManager::setConfig(const char* name, const Json::Value& table, int& result, int) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifConfigManager::setConfig", false, [&] {
        if (name == nullptr)
            return false;
        if (const std::optional<bool> written = m_tables.write(name, table, result))
            return *written;
        XL_LOG(kLogError, "COnvifConfigManager::setConfig fail! argu[%s] not impl!\n", name);
        return false;
    });
}

// ---- identity, picture and network -----------------------------------------------------------------------------

bool COnvifConfigManager::getConfigBase(Json::Value& table) {
    if (!isObjectOrNull(table) || !COnvifInfoCenter::instance().getDeviceInformation(m_serverInfo, table, true))
        return false;
    table["ModelName"] = member(table, "Model");
    return true;
}

bool COnvifConfigManager::getConfigImage(Json::Value& table) {
    Json::Value request(Json::objectValue);
    request["streamType"] = "Main";
    request["RemoteChannel"] = member(table, "RemoteChannel");
    return table.isObject() && getImagingCfg(m_serverInfo, request, table);
}

bool COnvifConfigManager::setConfigImage(const Json::Value& table) {
    Json::Value request = table, scratch(Json::objectValue);
    if (!request.isObject())
        return false;
    request["streamType"] = "Main";
    return setImagingCfg(m_serverInfo, request, scratch);
}

bool COnvifConfigManager::getConfigNetwork(Json::Value& table) {
    // No service of the framework reads the network interfaces: this fails.
    if (!getNetworkInterfaces(m_serverInfo, table)) {
        XL_LOG(kLogInfo, "COnvifConfigManager::getConfigNetwork failed\n");
        XL_LOG(kLogError, "COnvifConfigManager::getConfig:Network fail! argu[Encode]\n");
        return false;
    }
    XL_LOG(kLogInfo, "COnvifConfigManaget::getConfigNetwork success\n");
    return true;
}

bool COnvifConfigManager::setConfigNetwork(const Json::Value&) {
    if (!setNetworkInterfaces(m_serverInfo)) {
        XL_LOG(kLogInfo, "COnvifConfigManager::setConfigNetwork failed\n");
        XL_LOG(kLogError, "COnvifConfigManager::getConfig:Network fail! argu[Encode]\n");
        return false;
    }
    XL_LOG(kLogInfo, "COnvifConfigManaget::setConfigNetwork success\n");
    return true;
}

// ---- capabilities and encoder settings ------------------------------------------------------------------------

bool COnvifConfigManager::getCapabilityInfo(Json::Value& table) {
    if (!table.isArray())
        return false;
    const Json::Value* channel = findJson(table, {0, "RemoteChannel"});
    Json::Value* main = objectSlot(table, {0, "MainFormat", 0, "Video"});
    if (channel == nullptr || main == nullptr)
        return false;
    const Json::Value remoteChannel = *channel;
    const bool extraGiven = findJson(table, {0, "ExtraFormat"}) != nullptr;
    if (objectSlot(table, {0, "ExtraFormat", 0, "Video"}) == nullptr)
        return false;
    table[0]["VideoFormat"] = "PAL";

    COnvifInfoCenter& cache = COnvifInfoCenter::instance();
    Json::Value& mainVideo = table[0]["MainFormat"][0]["Video"];
    mainVideo["RemoteChannel"] = remoteChannel;
    mainVideo["streamType"] = "Main";
    if (!cache.getEncodeCapsInfo(m_serverInfo, mainVideo, true)) {
        XL_LOG(kLogError, "COnvifConfigManager::getCapabilityInfo main-stream fail!\n");
        return false;
    }
    Json::Value& extraVideo = table[0]["ExtraFormat"][0]["Video"];
    extraVideo["RemoteChannel"] = remoteChannel;
    extraVideo["streamType"] = "Extra";
    if (!cache.getEncodeCapsInfo(m_serverInfo, extraVideo, true)) {
        XL_LOG(kLogError, "COnvifConfigManager::getCapabilityInfo extra-stream fail!\n");
        // A channel without an extra stream has no "ExtraFormat".
        if (!extraGiven)
            table[0].removeMember("ExtraFormat");
    }
    return true;
}

bool COnvifConfigManager::getConfigEncode(Json::Value& table) {
    const Json::Value& channel = member(table, "RemoteChannel");
    if (!table.isObject() || !channel.isInt())
        return false;
    Json::Value* extra = objectSlot(table, {"Encode", 0, "ExtraFormat", 0});
    Json::Value* main = objectSlot(table, {"Encode", 0, "MainFormat", 0});
    if (extra == nullptr || main == nullptr)
        return false;
    COnvifInfoCenter& cache = COnvifInfoCenter::instance();
    for (const bool isMain : {false, true}) {
        Json::Value& stream = table["Encode"][0][isMain ? "MainFormat" : "ExtraFormat"][0];
        stream["RemoteChannel"] = channel.asInt();
        stream["streamType"] = isMain ? "Main" : "Extra";
        const bool read = cache.getVideoEncodeCfgInfo(m_serverInfo, stream, true);
        stream["AudioEnable"] = false;
        if (read)
            continue;
        stream["VideoEnable"] = false;
        if (isMain) {
            XL_LOG(kLogError, "COnvifConfigManager::getConfigEncode main-stream fail!\n");
            return false;
        }
    }
    return true;
}

bool COnvifConfigManager::setConfigEncode(const Json::Value& table) {
    const Json::Value& channel = member(table, "RemoteChannel");
    const Json::Value* main = findJson(table, {"Encode", 0, "MainFormat", 0});
    if (!table.isObject() || !channel.isInt() || main == nullptr || !main->isObject())
        return false;

    bool written = true;
    const Json::Value* extra = findJson(table, {"Encode", 0, "ExtraFormat", 0});
    if (extra != nullptr && extra->isObject() && readBool(*extra, {"VideoEnable"})) {
        Json::Value stream = *extra, scratch(Json::objectValue);
        stream["RemoteChannel"] = channel.asInt();
        stream["streamType"] = "Extra";
        // The main stream is written all the same; the refusal shows in the result.
        if (!setVideoEncoderCfg(m_serverInfo, stream, scratch)) {
            XL_LOG(kLogError, "COnvifConfigManager::setConfigEncode extra-stream fail!\n");
            written = false;
        }
    }
    Json::Value stream = *main, scratch(Json::objectValue);
    stream["RemoteChannel"] = channel.asInt();
    stream["streamType"] = "Main";
    if (!setVideoEncoderCfg(m_serverInfo, stream, scratch))
        return false;
    return written;
}

// ---- profiles and channels -----------------------------------------------------------------------------------

bool COnvifConfigManager::getConfigProfiles(Json::Value& table) {
    if (!isObjectOrNull(table))
        return false;
    Json::Value request(Json::objectValue);
    if (!getProfilesOp(m_serverInfo, request, table))
        return false;
    const bool ownMaker = COnvifInfoCenter::instance().getDeviceInfoItem(m_serverInfo, "Manufacturer") == kOwnMaker;

    std::map<int, std::string> channels;
    std::map<std::string, std::vector<std::string>> profilesBySource;
    std::vector<std::string> sources;  // in order of first appearance
    const Json::Value& profiles = member(table, "Profiles");
    XL_LOG(kLogInfo, "Profiles num [%d]\n", profiles.isArray() ? static_cast<int>(profiles.size()) : 0);
    for (Json::ArrayIndex i = 0; profiles.isArray() && i < profiles.size(); ++i) {
        const Json::Value& profile = profiles[i];
        const std::string source = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
        if (source.empty()) {
            XL_LOG(kLogError, ownMaker ? "sourceToken is NULL or !!! i=%d\n" : "sourceToken is NULL or ! i=%d\n",
                   static_cast<int>(i));
            continue;
        }
        int channel;
        if (ownMaker) {
            channel = std::atoi(source.c_str()) / 100;
        } else {
            // One channel for each video source, however many profiles share it, as the profile cache counts.
            auto known = std::find(sources.begin(), sources.end(), source);
            if (known == sources.end())
                known = sources.insert(sources.end(), source);
            channel = static_cast<int>(known - sources.begin());
        }
        channels[channel] = source;
        const std::string token = jsonText(profile, "token");
        if (!token.empty())
            profilesBySource[source].push_back(token);
    }

    XL_LOG(kLogInfo, "m_videoSrcToken2ProfileToken size ////////// [%d][%d]\n", static_cast<int>(channels.size()),
           static_cast<int>(profilesBySource.size()));
    for (const auto& [channel, source] : channels)
        XL_LOG(kLogInfo, "[%d]  [%s]\n", channel, source.c_str());
    std::lock_guard lock(m_mutex);
    m_remoteChn2VideoSrcToken = std::move(channels);
    m_videoSrcToken2ProfileToken = std::move(profilesBySource);
    return true;
}

bool COnvifConfigManager::getRemoteChnProfiles(Json::Value& table) {
    std::lock_guard lock(m_mutex);
    if (m_remoteChn2VideoSrcToken.empty() || m_videoSrcToken2ProfileToken.empty()) {
        XL_LOG(kLogError, " m_remoteChn2VideoSrcToken or m_videoSrcToken2ProfileToken is empty()!!!\n");
        return false;
    }
    const Json::Value& channel = member(table, "Channel");
    if (channel.isNull()) {
        XL_LOG(kLogError, " getConfig RemoteChnProfiles:No argument[\"Channel\"] in table!\n");
        return false;
    }
    Json::Value* result = objectSlot(table, {"Result"});
    if (result == nullptr || !channel.isInt())
        return false;
    (*result)["MaxChannelId"] = m_remoteChn2VideoSrcToken.size() == 1 ? 1 : m_remoteChn2VideoSrcToken.rbegin()->first;
    const auto found = m_remoteChn2VideoSrcToken.find(channel.asInt());
    if (channel.asInt() == -1 || found == m_remoteChn2VideoSrcToken.end())
        return true;
    (*result)["VideoSourceToken"] = found->second;
    Json::Value tokens(Json::arrayValue);
    if (const auto profiles = m_videoSrcToken2ProfileToken.find(found->second);
        profiles != m_videoSrcToken2ProfileToken.end()) {
        for (const std::string& token : profiles->second)
            tokens.append(token);
    }
    (*result)["ProfileTokens"] = std::move(tokens);
    return true;
}

// ---- motion and tamper detection ------------------------------------------------------------------------------

bool COnvifConfigManager::getConfigVideoCover(Json::Value& table) {
    std::string ruleName;
    if (!getConfigRules(table, "TamperDetector", "TamperDetectorRuleName", ruleName))
        return false;
    std::lock_guard lock(m_mutex);
    m_tamperDetectorRuleName = ruleName;
    return true;
}

bool COnvifConfigManager::getConfigMotionDetect(Json::Value& table) {
    std::string ruleName;
    if (!getConfigRules(table, "CellMotionDetector", "MotionDetectRuleName", ruleName)) {
        // The first of the usual two failure lines only.
        XL_LOG(kLogError, "COnvifConfigManager::getConfig fail! argu[%s]\n", "MotionDetect");
        return false;
    }
    std::lock_guard lock(m_mutex);
    m_motionDetectRuleName = ruleName;
    return true;
}

bool COnvifConfigManager::setConfigVideoCover(const Json::Value& table) {
    std::string ruleName;
    {
        std::lock_guard lock(m_mutex);
        ruleName = m_tamperDetectorRuleName;
    }
    return setConfigRules(table, "TamperDetector", "TamperDetectorRuleName", ruleName);
}

bool COnvifConfigManager::setConfigMotionDetect(const Json::Value& table) {
    std::string ruleName;
    {
        std::lock_guard lock(m_mutex);
        ruleName = m_motionDetectRuleName;
    }
    return setConfigRules(table, "CellMotionDetector", "MotionDetectRuleName", ruleName);
}

bool COnvifConfigManager::getConfigRules(Json::Value& table, const char* ruleType, const char* nameKey,
                                         std::string& ruleName) {
    if (!table.isObject())
        return false;
    Json::Value request(Json::objectValue);
    request["RemoteChannel"] = member(table, "RemoteChannel");
    request["RuleType"] = ruleType;
    if (!getRules(m_serverInfo, request, table))
        return false;
    if (const Json::Value& name = member(table, nameKey); name.isString())
        ruleName = name.asString();
    return true;
}

bool COnvifConfigManager::setConfigRules(const Json::Value& table, const char* ruleType, const char* nameKey,
                                         const std::string& ruleName) {
    if (!table.isObject())
        return false;
    Json::Value request = table, scratch(Json::objectValue);
    request["RuleType"] = ruleType;
    // The name learnt by the last read; the rule writer sends the camera's own when that one is not its.
    request[nameKey] = ruleName;
    return modifyRules(m_serverInfo, request, scratch);
}

}  // namespace RPC::Onvif
