#include "onvif/framework/OnvifProfiles.h"

#include <cstdlib>

#include "base/Log.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"

namespace RPC::Onvif {

namespace {

// What a table entry keeps of a camera's profile, in this order.
constexpr const char* kProfileKeys[][3] = {
    {"token"},
    {"VideoEncoderConfiguration", "token"},
    {"VideoEncoderConfiguration", "Encoding"},
    {"VideoSourceConfiguration", "token"},
    {"VideoSourceConfiguration", "SourceToken"},
    {"Multicast", "Address", "IPv4Address"},
    {"Multicast", "Port"},
    {"AudioSourceConfiguration", "token"},
    {"AudioEncoderConfiguration", "token"},
    {"AudioEncoderConfiguration", "Encoding"},
    {"PTZConfiguration", "token"},
    {"PTZConfiguration", "NodeToken"},
    {"VideoAnalyticsConfiguration", "token"},
};

// More channels than any recorder serves; a source token that names a higher one is not believed.
constexpr int kMaxChannels = 256;

const Json::Value* at(const Json::Value& value, const char* const (&path)[3]) {
    const Json::Value* found = &value;
    for (const char* step : path)
        if (found != nullptr && step != nullptr)
            found = findJson(*found, {step});
    return found;
}

Json::Value& make(Json::Value& value, const char* const (&path)[3]) {
    Json::Value* current = &value;
    for (const char* step : path) {
        if (step == nullptr)
            break;
        if (!current->isObject())
            *current = Json::Value(Json::objectValue);
        current = &(*current)[step];
    }
    return *current;
}

void copyProfile(const Json::Value& from, Json::Value& entry) {
    entry = Json::Value(Json::objectValue);
    for (const auto& path : kProfileKeys)
        if (const Json::Value* value = at(from, path); value != nullptr && !value->isNull())
            make(entry, path) = *value;
}

std::string sourceToken(const Json::Value& profile) {
    const Json::Value* token = findJson(profile, {"VideoSourceConfiguration", "SourceToken"});
    return token != nullptr && token->isString() ? token->asString() : std::string();
}

bool lacksEncoder(const Json::Value& profile) {
    const Json::Value* token = findJson(profile, {"VideoEncoderConfiguration", "token"});
    return token == nullptr || (token->isString() && token->asString().empty());
}

}  // namespace

bool getProfiles(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    Json::Value reply(Json::objectValue);
    if (!commonOpList(device, in, reply, "MediaService", "MediaCfg", "GetProfiles")) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    Json::Value groups(Json::arrayValue);
    const Json::Value& listed = member(reply, "Profiles");
    for (Json::ArrayIndex i = 0; listed.isArray() && i < listed.size(); ++i) {
        Json::Value profile = listed[i];
        const std::string source = sourceToken(profile);
        if (source.empty())
            continue;
        Json::Value* group = nullptr;
        for (Json::Value& candidate : groups)
            for (const Json::Value& entry : candidate)
                if (group == nullptr && sourceToken(entry) == source)
                    group = &candidate;
        const bool second = group != nullptr && group->size() == 1;
        if (group == nullptr)
            group = &groups.append(Json::Value(Json::arrayValue));
        // Only the main and the extra stream are completed; further profiles keep the camera's order.
        if (group->size() < 2 && !device.encoderCompletionOff && lacksEncoder(profile)) {
            Json::Value added(Json::objectValue);
            if (handleAddVideoEncoderCfg(device, second, jsonText(profile, "token"), added)) {
                for (const char* key : {"token", "Encoding"})
                    if (const Json::Value* value = findJson(added, {"VideoEncoderConfiguration", key});
                        value != nullptr && !value->isNull())
                        make(profile, {"VideoEncoderConfiguration", key}) = *value;
            }
        }
        copyProfile(profile, group->append(Json::Value(Json::objectValue)));
    }

    const std::string maker = COnvifInfoCenter::instance().getDeviceInfoItem(device, "Manufacturer");
    if (maker == "Quelto") {
        Json::Value grouped(Json::objectValue);
        grouped["Profiles"] = groups;
        sortProfilesForQuelto(grouped, out);
    } else if (!groups.empty()) {
        if (!out.isObject())
            out = Json::Value(Json::objectValue);
        out["Profiles"] = groups;
    }
    COnvifInfoCenter::instance().setProfiles(device, out, true);
    return true;
}

bool handleAddVideoEncoderCfg(const ServerInfo& device, bool takeSecond, const std::string& profileToken,
                              Json::Value& result) {
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["ProfileToken"] = profileToken;
    if (!getCompatibleVideoEncoderCfgs(device, request, reply)) {
        XL_LOG(kLogError, "handleAddVideoEncoderCfg::getCompatibleVideoEncoderCfg is failed\n");
        return false;
    }
    const Json::Value& configurations = member(reply, "Configurations");
    if (!configurations.isArray() || configurations.empty())
        return false;
    const bool useSecond = takeSecond && configurations.size() >= 2;
    if (useSecond)
        XL_LOG(kLogInfo, "get num 2 encoder\n");
    const Json::Value& chosen = configurations[useSecond ? 1 : 0];
    std::string configurationToken;
    if (chosen.isObject() && chosen.isMember("token")) {
        configurationToken = jsonText(chosen, "token");
        if (!result.isObject())
            result = Json::Value(Json::objectValue);
        result["VideoEncoderConfiguration"]["token"] = chosen["token"];
        if (!chosen["Encoding"].isNull())
            result["VideoEncoderConfiguration"]["Encoding"] = chosen["Encoding"];
    }
    if (!useSecond)
        XL_LOG(kLogInfo, "get num 1 encoder\n");

    Json::Value add(Json::objectValue), added(Json::objectValue);
    add["ProfileToken"] = profileToken;
    add["ConfigurationToken"] = configurationToken;
    if (!addVideoEncodeCfgToProfile(device, add, added)) {
        XL_LOG(kLogError, "handleAddVideoEncoderCfg::addVideoEncodeCfgToProfile is failed\n");
        return false;
    }
    return true;
}

bool sortProfilesForQuelto(const Json::Value& grouped, Json::Value& out) {
    const Json::Value& groups = member(grouped, "Profiles");
    for (Json::ArrayIndex i = 0; groups.isArray() && i < groups.size(); ++i) {
        const Json::Value& group = groups[i];
        const Json::Value* token = findJson(group, {0, "VideoSourceConfiguration", "SourceToken"});
        if (token == nullptr)
            continue;
        if (!token->isString() || token->asString().empty()) {
            XL_LOG(kLogError, "ptrToken is NULL or !!! i=%d\n", static_cast<int>(i));
            continue;
        }
        // The leading decimal number, as atoi reads it, without its overflow.
        const long number = std::strtol(token->asString().c_str(), nullptr, 10);
        const long channel = number / 100;
        if (channel < 0 || channel >= kMaxChannels) {
            XL_LOG(kLogError, "source token %s names no channel\n", token->asString().c_str());
            continue;
        }
        if (group.empty())
            continue;
        if (!out.isObject())
            out = Json::Value(Json::objectValue);
        out["Profiles"][static_cast<Json::ArrayIndex>(channel)] = group;
    }
    return true;
}

}  // namespace RPC::Onvif
