#include "onvif/framework/OnvifInfoCenter.h"

#include "base/Log.h"
#include "base/Url.h"
#include "onvif/framework/OnvifDeviceTime.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"
#include "onvif/framework/OnvifProfiles.h"
#include "onvif/framework/OnvifVideoEncoder.h"
#include "xenolink/Time.h"

namespace RPC::Onvif {

namespace {

using Quelto::Bascor::CMutexGuard;

constexpr uint32_t kEncoderConfigurationValidityMs = 10000;
constexpr uint32_t kImagingSettingsValidityMs = 5000;

// Where each service's address sits below "Local"/"Capabilities".
struct ServiceAddress {
    const char* word;
    const char* path[3];  // ending at "XAddr"; unused steps null
};

const ServiceAddress kServiceAddresses[] = {
    {"MediaService", {"Media", "XAddr"}},
    {"EventsService", {"Events", "XAddr"}},
    {"PTZService", {"PTZ", "XAddr"}},
    {"DeviceService", {"Device", "XAddr"}},
    {"DeviceIOService", {"Extension", "DeviceIO", "XAddr"}},
    {"ImagingService", {"Imaging", "XAddr"}},
    {"AnalyticsService", {"Analytics", "XAddr"}},
    {"ReceiverService", {"Receiver", "XAddr"}},
    {"RecordingService", {"Recording", "XAddr"}},
    {"SearchService", {"Search", "XAddr"}},
    {"ReplayService", {"Replay", "XAddr"}},
    {"AnalyticsDeviceService", {"AnalyticsDevice", "XAddr"}},
    {"DisplayService", {"Display", "XAddr"}},
    {"ScdlService", {"Extension", "scdl", "XAddr"}},
    {"RecordingControl", {"Extension", "Recording", "XAddr"}},
    {"RecordingSearch", {"Extension", "Search", "XAddr"}},
    {"ReplayControl", {"Extension", "Replay", "XAddr"}},
};

uint64_t now() { return Quelto::Bascor::CTime::getCurrentMilliSecond(); }

const char* sideName(bool local) { return local ? "Local" : "Remote"; }

bool fresh(const InfoEntry& entry) { return entry.validity == 0 || now() - entry.timeLast < entry.validity; }

void markStored(InfoEntry& entry) {
    entry.state = 1;
    entry.timeLast = now();
}

// A stamp written as decimal digits; anything else counts as 0 in its place.
uint64_t parseStamp(const std::string& text) {
    uint64_t value = 0;
    for (char c : text)
        value = value * 10 + (c >= '0' && c <= '9' ? static_cast<uint64_t>(c - '0') : 0);
    return value;
}

bool isObjectOrNull(const Json::Value& value) { return value.isObject() || value.isNull(); }

}  // namespace

COnvifInfoCenter& COnvifInfoCenter::instance() {
    static const std::unique_ptr<COnvifInfoCenter> center = makeClosed<COnvifInfoCenter>();
    return *center;
}

COnvifInfoCenter::COnvifInfoCenter() : CThread("OnvifInfoCenter", 64) {}

void COnvifInfoCenter::threadProc() { XL_LOG(kLogInfo, "ThreadProc Begin!\n"); }

DeviceInfoRecord& COnvifInfoCenter::getDeviceRecord(const ServerInfo& device) {
    const std::string key = device.address + ":" + std::to_string(device.port);
    CMutexGuard guard(m_mutex);
    std::unique_ptr<DeviceInfoRecord>& record = m_records[key];
    if (!record) {
        record = std::make_unique<DeviceInfoRecord>();
        record->key = key;
        for (int i = 0; i < kInfoEntryCount; ++i)
            record->entries[i].index = i;
        record->entries[EncoderConfiguration].validity = kEncoderConfigurationValidityMs;
        record->entries[ImagingSettings].validity = kImagingSettingsValidityMs;
    }
    return *record;
}

bool COnvifInfoCenter::isEntryValid(const InfoEntry& entry, bool local) const {
    return entry.state != 0 && fresh(entry) && !isBlank(member(entry.data, sideName(local)));
}

bool COnvifInfoCenter::infoValidityCheck(const InfoEntry& entry, const std::string& token, bool local) const {
    const Json::Value& side = member(entry.data, sideName(local));
    bool valid = entry.state != 0 && fresh(entry) && side.isObject() && side.isMember(token);
    if (valid) {
        if (const Json::Value* stamp = findJson(side, {"@" + token, "TimeLast"})) {
            const std::string text = readString(*stamp, {});
            if (local)
                XL_LOG(kLogWarning, "infoValidityCheck TimeLast = %s \n", text.c_str());
            valid = entry.validity != 0 && now() - parseStamp(text) < entry.validity;
        }
    }
    if (!valid)
        XL_LOG(kLogError, "[ERRLN]\n");
    return valid;
}

// ---- stores --------------------------------------------------------------------------------------------------

bool COnvifInfoCenter::setDeviceInformation(const ServerInfo& device, Json::Value value, bool local) {
    DeviceInfoRecord& record = getDeviceRecord(device);
    CMutexGuard guard(m_mutex);
    InfoEntry& entry = record.entries[DeviceInformation];
    entry.data[sideName(local)] = std::move(value);
    markStored(entry);
    return true;
}

bool COnvifInfoCenter::setDeviceCapsInfo(const ServerInfo& device, Json::Value value, bool local) {
    DeviceInfoRecord& record = getDeviceRecord(device);
    CMutexGuard guard(m_mutex);
    InfoEntry& entry = record.entries[Capabilities];
    entry.data[sideName(local)] = std::move(value);
    markStored(entry);
    return true;
}

bool COnvifInfoCenter::setProfiles(const ServerInfo& device, Json::Value value, bool /*local*/) {
    return storeProfiles(device, std::move(value), true);
}

bool COnvifInfoCenter::storeProfiles(const ServerInfo& device, Json::Value value, bool fromDevice) {
    DeviceInfoRecord& record = getDeviceRecord(device);
    CMutexGuard guard(m_mutex);
    InfoEntry& entry = record.entries[Profiles];
    entry.data["Local"] = std::move(value);
    record.profilesFromDevice = fromDevice;
    markStored(entry);
    return true;
}

bool COnvifInfoCenter::setEncodeCapsInfo(const ServerInfo& device, Json::Value value, bool local) {
    std::string token = jsonText(value, "VideoConfigurationToken");
    if (token.empty()) {
        const std::string profileToken = jsonText(value, "ProfileToken");
        if (!profileToken.empty()) {
            // Looked up before the cache's lock is taken: the lookup may have to ask the camera.
            Json::Value query(Json::objectValue);
            query["ProfileToken"] = profileToken;
            if (!getProfile(device, query))
                return false;
            token = readString(query, {"VideoEncoderConfiguration", "token"});
        }
    }
    return storeKeyed(device, EncoderOptions, token, std::move(value), local, false);
}

bool COnvifInfoCenter::setVideoEncodeCfgInfo(const ServerInfo& device, Json::Value value, bool local) {
    const std::string token = jsonText(value, "VideoConfigurationToken");
    return storeKeyed(device, EncoderConfiguration, token, std::move(value), local, true);
}

bool COnvifInfoCenter::setImagingCapsInfo(const ServerInfo& device, Json::Value value, bool local) {
    const std::string token = jsonText(value, "VideoSourceToken");
    return storeKeyed(device, ImagingOptions, token, std::move(value), local, false);
}

bool COnvifInfoCenter::setImagingSettingsInfo(const ServerInfo& device, Json::Value value, bool local) {
    const std::string token = jsonText(value, "VideoSourceToken");
    return storeKeyed(device, ImagingSettings, token, std::move(value), local, false);
}

bool COnvifInfoCenter::setMoveOptionsInfo(const ServerInfo& device, Json::Value value, bool local) {
    const std::string token = jsonText(value, "VideoSourceToken");
    return storeKeyed(device, MoveOptions, token, std::move(value), local, false);
}

bool COnvifInfoCenter::storeKeyed(const ServerInfo& device, InfoType type, const std::string& token, Json::Value value,
                                  bool local, bool stamp) {
    DeviceInfoRecord& record = getDeviceRecord(device);
    CMutexGuard guard(m_mutex);
    InfoEntry& entry = record.entries[type];
    Json::Value& side = entry.data[sideName(local)];
    if (!side.isObject())
        side = Json::Value(Json::objectValue);
    side[token] = std::move(value);
    if (stamp)
        side["@" + token]["TimeLast"] = std::to_string(now());
    markStored(entry);
    return true;
}

bool COnvifInfoCenter::modInfoState(const ServerInfo& device, int type, int state) {
    DeviceInfoRecord& record = getDeviceRecord(device);
    CMutexGuard guard(m_mutex);
    if (type == AllInfoTypes) {
        for (InfoEntry& entry : record.entries) {
            entry.state = state;
            entry.data = Json::Value(Json::objectValue);
        }
        record.profilesFromDevice = false;
    } else if (type >= 0 && type < kInfoEntryCount) {
        InfoEntry& entry = record.entries[type];
        entry.state = state;
        if (state == 0) {
            entry.data = Json::Value(Json::objectValue);
            if (type == Profiles)
                record.profilesFromDevice = false;
        }
    } else {
        XL_LOG(kLogWarning, "modInfoState: no entry %d\n", type);
    }
    return true;
}

// ---- readers -------------------------------------------------------------------------------------------------

bool COnvifInfoCenter::readWhole(const ServerInfo& device, InfoType type, bool local, Fetch fetch, Json::Value& out) {
    DeviceInfoRecord& record = getDeviceRecord(device);
    bool valid;
    {
        CMutexGuard guard(m_mutex);
        valid = isEntryValid(record.entries[type], local);
    }
    if (!valid) {
        Json::Value in(Json::objectValue), reply(Json::objectValue);
        if (!fetch(device, in, reply))
            return false;
    }
    CMutexGuard guard(m_mutex);
    const Json::Value& side = member(record.entries[type].data, sideName(local));
    if (isBlank(side))
        return false;
    out = side;
    return true;
}

bool COnvifInfoCenter::readKeyed(const ServerInfo& device, InfoType type, const std::string& token, bool local,
                                 Fetch fetch, Json::Value request, Json::Value& out) {
    DeviceInfoRecord& record = getDeviceRecord(device);
    bool valid;
    {
        CMutexGuard guard(m_mutex);
        valid = infoValidityCheck(record.entries[type], token, local);
    }
    if (!valid) {
        Json::Value reply(Json::objectValue);
        if (!fetch(device, request, reply)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
    }
    CMutexGuard guard(m_mutex);
    const Json::Value* found = findJson(record.entries[type].data, {sideName(local), token});
    if (found == nullptr) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    out = *found;
    return true;
}

bool COnvifInfoCenter::getDeviceCapsInfo(const ServerInfo& device, Json::Value& request, bool local) {
    if (!isObjectOrNull(request))
        return false;
    DeviceInfoRecord& record = getDeviceRecord(device);
    bool valid;
    {
        CMutexGuard guard(m_mutex);
        valid = isEntryValid(record.entries[Capabilities], local);
    }
    if (!valid) {
        Json::Value in(Json::objectValue), out(Json::objectValue);
        if (!getCapabilities(device, in, out)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
    }
    CMutexGuard guard(m_mutex);
    const Json::Value& data = record.entries[Capabilities].data;
    if (!local) {
        const Json::Value& remote = member(data, "Remote");
        if (isBlank(remote))
            return false;
        request = remote;
        return true;
    }
    if (!data.isMember("Local"))
        return false;
    const Json::Value& capabilities = data["Local"];
    if (isBlank(capabilities)) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    const Json::Value& word = member(request, "ServiceAddrType");
    if (word.isNull() || (word.isString() && word.asString() == "All")) {
        request = capabilities;
        return true;
    }
    if (word.isString()) {
        for (const ServiceAddress& service : kServiceAddresses) {
            if (word.asString() != service.word)
                continue;
            const Json::Value* address = findJson(capabilities, {"Capabilities"});
            for (const char* step : service.path)
                if (address != nullptr && step != nullptr)
                    address = findJson(*address, {step});
            if (address != nullptr && address->isString() && !address->asString().empty()) {
                request["XAddr"] = *address;
                return true;
            }
            break;
        }
    }
    // The operation then finds no address and fails in its core.
    request.removeMember("XAddr");
    request["XAddr_ALL"] = capabilities;
    return true;
}

bool COnvifInfoCenter::getDeviceInformation(const ServerInfo& device, Json::Value& out, bool local) {
    Json::Value information;
    if (!readWhole(device, DeviceInformation, local, &getDeviceInfomation, information))
        return false;
    // The host's own keys ("RemoteChannel") stay in the table it reads.
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    for (const std::string& name : information.getMemberNames())
        out[name] = information[name];
    return true;
}

std::string COnvifInfoCenter::getDeviceInfoItem(const ServerInfo& device, const std::string& key) {
    Json::Value information;
    if (!readWhole(device, DeviceInformation, true, &getDeviceInfomation, information))
        return {};
    if (key != "Manufacturer" && key != "Model")
        return {};
    return jsonText(information, key.c_str());
}

bool COnvifInfoCenter::getProfile(const ServerInfo& device, Json::Value& query) {
    if (!isObjectOrNull(query))
        return false;
    DeviceInfoRecord& record = getDeviceRecord(device);
    bool valid;
    {
        CMutexGuard guard(m_mutex);
        valid = isEntryValid(record.entries[Profiles], true);
    }
    if (!valid) {
        Json::Value in(Json::objectValue), out(Json::objectValue);
        if (!getProfiles(device, in, out)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
    }
    CMutexGuard guard(m_mutex);
    static const Json::Value kNone;
    const Json::Value* found = findJson(record.entries[Profiles].data, {"Local", "Profiles"});
    const Json::Value& profiles = found == nullptr ? kNone : *found;
    const auto all = [&] {
        if (!profiles.isArray() || profiles.empty()) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        query["Profiles"] = profiles;
        return true;
    };

    const Json::Value& channel = member(query, "RemoteChannel");
    if (channel.isInt() && query.isMember("streamType")) {
        const std::string streamType = jsonText(query, "streamType");
        if (streamType == "All")
            return all();
        if (streamType != "Main" && streamType != "Extra") {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        const Json::Value* profile = findJson(profiles, {channel.asInt(), streamType == "Main" ? 0 : 1});
        if (profile == nullptr || isBlank(*profile)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        query = *profile;
        return true;
    }
    const std::string token = jsonText(query, "ProfileToken");
    if (token.empty())
        return all();
    if (profiles.isArray()) {
        for (const Json::Value& group : profiles) {
            if (!group.isArray())
                continue;
            for (const Json::Value& profile : group) {
                if (jsonText(profile, "token") == token) {
                    query = profile;
                    return true;
                }
            }
        }
    }
    XL_LOG(kLogError, "[ERRLN]\n");
    return false;
}

bool COnvifInfoCenter::imagingRead(const ServerInfo& device, Json::Value& query, bool local, InfoType type,
                                   Fetch fetch) {
    std::string token = jsonText(query, "VideoSourceToken");
    if (token.empty()) {
        Json::Value profile = query;
        if (!getProfile(device, profile)) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        token = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
    }
    Json::Value request(Json::objectValue);
    request["VideoSourceToken"] = token;
    return readKeyed(device, type, token, local, fetch, std::move(request), query);
}

bool COnvifInfoCenter::getMoveOptionsInfo(const ServerInfo& device, Json::Value& query, bool local) {
    return imagingRead(device, query, local, MoveOptions, &getMoveOptions);
}

bool COnvifInfoCenter::getImagingCapsInfo(const ServerInfo& device, Json::Value& query, bool local) {
    return imagingRead(device, query, local, ImagingOptions, &getImagingOptions);
}

bool COnvifInfoCenter::encoderRead(const ServerInfo& device, Json::Value& query, bool local, InfoType type,
                                   bool configuration) {
    std::string token = jsonText(query, "VideoConfigurationToken");
    std::string profileToken;
    if (token.empty()) {
        Json::Value profile = query;
        if (!getProfile(device, profile)) {
            if (!configuration)
                XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        token = readString(profile, {"VideoEncoderConfiguration", "token"});
        profileToken = jsonText(profile, "token");
    }
    Json::Value request(Json::objectValue);
    if (!configuration && !profileToken.empty())
        request["ProfileToken"] = profileToken;
    request["VideoConfigurationToken"] = token;
    const Fetch reader = configuration ? &getVideoEncoderCfg : &getVideoEncoderCfgOptions;
    Json::Value answer;
    if (!readKeyed(device, type, token, local, reader, std::move(request), answer))
        return false;
    // The caller's own keys ("RemoteChannel", "streamType") stay in the table it reads.
    if (query.isObject() && answer.isObject()) {
        for (const std::string& name : query.getMemberNames())
            if (!answer.isMember(name))
                answer[name] = query[name];
    }
    query = std::move(answer);
    return true;
}

bool COnvifInfoCenter::getEncodeCapsInfo(const ServerInfo& device, Json::Value& query, bool local) {
    return encoderRead(device, query, local, EncoderOptions, false);
}

bool COnvifInfoCenter::getVideoEncodeCfgInfo(const ServerInfo& device, Json::Value& query, bool local) {
    return encoderRead(device, query, local, EncoderConfiguration, true);
}

bool COnvifInfoCenter::startMulticastStream(const ServerInfo& device, int channel, int stream) {
    Json::Value profile(Json::objectValue);
    profile["RemoteChannel"] = channel;
    profile["streamType"] = stream == 0 ? "Main" : "Extra";
    if (!getProfile(device, profile))
        return false;
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["ProfileToken"] = member(profile, "token");
    if (!startMulticastStreaming(device, request, reply)) {
        XL_LOG(kLogInfo, "StartMulticastStreaming err!\n");
        return false;
    }
    return true;
}

std::string COnvifInfoCenter::mediaUri(const ServerInfo& device, int channel, const char* streamType,
                                       Json::Value request, bool snapshot) {
    Json::Value profile(Json::objectValue);
    profile["streamType"] = streamType;
    profile["RemoteChannel"] = channel;
    if (!getProfile(device, profile))
        return {};
    if (!request.isObject())
        request = Json::Value(Json::objectValue);
    request["ProfileToken"] = member(profile, "token");
    Json::Value reply(Json::objectValue);
    if (!(snapshot ? getSnapShotUri : getStreamUri)(device, request, reply)) {
        if (snapshot)
            XL_LOG(kLogInfo, "getSnapUrl err!\n");
        return {};
    }
    return readString(reply, {"MediaUri", "Uri"});
}

std::string COnvifInfoCenter::getSnapUrl(const ServerInfo& device, int channel) {
    // The RTSP port of the record is not the snapshot's: its URI stays as the camera gave it.
    return mediaUri(device, channel, "Main", Json::Value(Json::objectValue), true);
}

std::string COnvifInfoCenter::getStreamUrl(const ServerInfo& device, int channel, int stream,
                                           const Json::Value& setup) {
    return adaptUrlToDevice(device, mediaUri(device, channel, stream == 0 ? "Main" : "Extra", setup, false));
}

std::string adaptUrlToDevice(const ServerInfo& device, const std::string& url) {
    if (device.rtspPort == 0)
        return url;
    std::string host = device.address;
    if (device.rtspPort != 554)
        host += ":" + std::to_string(device.rtspPort);
    std::string out;
    replaceUrlHost(url, host, out);
    return out;
}

}  // namespace RPC::Onvif
