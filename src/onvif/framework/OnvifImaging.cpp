#include "onvif/framework/OnvifImaging.h"

#include <optional>
#include <string>

#include "base/Log.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"

namespace RPC::Onvif {

namespace {

constexpr const char* kPictureSettings[] = {"Brightness", "Contrast", "ColorSaturation", "Sharpness", "WhiteBalance"};
constexpr const char* kFocusItems[] = {"DefaultSpeed", "NearLimit", "FarLimit"};

// The host's scales.
struct Scale {
    double low, high;
};
constexpr Scale kPictureScale{0, 100};
constexpr Scale kFocusScale{1, 8};

struct Range {
    double min, max;
};

// The camera's range at `path` below "ImagingOptions", when it gives both bounds as numbers.
std::optional<Range> rangeAt(const Json::Value& options, JsonPath path) {
    const Json::Value* range = findJson(options, {"ImagingOptions"});
    for (const JsonKey& step : path)
        range = range == nullptr ? nullptr : step.step(*range);
    if (range == nullptr)
        return std::nullopt;
    const Json::Value& min = member(*range, "Min");
    const Json::Value& max = member(*range, "Max");
    if (!min.isNumeric() || !max.isNumeric())
        return std::nullopt;
    return Range{min.asDouble(), max.asDouble()};
}

double toCamera(double value, Range range, Scale scale) {
    return range.min + (range.max - range.min) * (value - scale.low) / (scale.high - scale.low);
}

// Nothing for a range of one value, which gives no scale.
std::optional<double> toHost(double value, Range range, Scale scale) {
    if (range.max == range.min)
        return std::nullopt;
    return (value - range.min) * (scale.high - scale.low) / (range.max - range.min) + scale.low;
}

bool isTable(const Json::Value& value) { return value.isObject() || value.isNull(); }

// The channel's profile, asked with the table's channel and stream.
bool channelProfile(const ServerInfo& device, const Json::Value& in, Json::Value& profile) {
    profile = Json::Value(Json::objectValue);
    for (const char* key : {"RemoteChannel", "streamType"})
        if (!isBlank(member(in, key)))
            profile[key] = member(in, key);
    return COnvifInfoCenter::instance().getProfile(device, profile);
}

}  // namespace

bool setImagingCfg(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    if (!isTable(in) || !isTable(out))
        return false;
    Json::Value profile;
    if (!channelProfile(device, in, profile))
        return false;
    Json::Value request(Json::objectValue), options(Json::objectValue);
    const std::string source = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
    if (!source.empty()) {
        request["VideoSourceToken"] = source;
        options["VideoSourceToken"] = source;
    }
    COnvifInfoCenter::instance().getImagingCapsInfo(device, options, true);
    if (!options.isObject() || !options.isMember("ImagingOptions")) {
        XL_LOG(kLogError, "get ImagingOptions fail,so can't execute CMD_SET_IMAGING_SETTINGS\n");
        return false;
    }
    Json::Value& settings = request["ImagingSettings"];
    settings = Json::Value(Json::objectValue);
    for (const char* name : kPictureSettings) {
        const Json::Value& given = member(member(in, "ImagingSettings"), name);
        if (isBlank(given))
            continue;
        settings[name] = given;
        if (const std::optional<Range> range = rangeAt(options, {name}); range && given.isNumeric())
            settings[name] = toCamera(given.asDouble(), *range, kPictureScale);
    }
    if (!commonOpList(device, request, out, "ImagingService", "ImagingCfg", "SetImagingSettings"))
        return false;
    COnvifInfoCenter::instance().modInfoState(device, ImagingSettings, 0);
    return true;
}

bool getImagingCfg(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    if (!isTable(in) || !isTable(out))
        return false;
    Json::Value options = in;
    Json::Value profile;
    if (!channelProfile(device, in, profile))
        return false;
    const std::string source = readString(profile, {"VideoSourceConfiguration", "SourceToken"});
    if (!source.empty())
        in["VideoSourceToken"] = source;
    Json::Value reply(Json::objectValue);
    if (!commonOpList(device, in, reply, "ImagingService", "ImagingCfg", "GetImagingSettings"))
        return false;
    if (!source.empty())
        options["VideoSourceToken"] = source;
    COnvifInfoCenter::instance().getImagingCapsInfo(device, options, true);

    Json::Value result(Json::objectValue);
    if (const Json::Value& settings = member(reply, "ImagingSettings"); settings.isObject()) {
        Json::Value& host = result["ImagingSettings"];
        host = Json::Value(Json::objectValue);
        for (const char* name : kPictureSettings) {
            const Json::Value& value = member(settings, name);
            if (isBlank(value))
                continue;
            const std::optional<Range> range = rangeAt(options, {name});
            if (!range || !value.isNumeric()) {
                host[name] = value;
            } else if (const std::optional<double> scaled = toHost(value.asDouble(), *range, kPictureScale)) {
                host[name] = *scaled;
            }
        }
        const Json::Value& focus = member(settings, "Focus");
        if (const Json::Value& mode = member(focus, "AutoFocusMode"); !isBlank(mode))
            host["Focus"]["AutoFocusMode"] = mode;
        for (const char* item : kFocusItems) {
            const Json::Value& value = member(focus, item);
            const std::optional<Range> range = rangeAt(options, {"Focus", item});
            if (!value.isNumeric() || !range)
                continue;
            if (const std::optional<double> scaled = toHost(value.asDouble(), *range, kFocusScale))
                host["Focus"][item] = *scaled;
        }
    }
    if (const std::string token = jsonText(in, "VideoSourceToken"); !token.empty()) {
        reply["VideoSourceToken"] = token;
        result["VideoSourceToken"] = token;
    }
    COnvifInfoCenter::instance().setImagingSettingsInfo(device, reply, false);
    COnvifInfoCenter::instance().setImagingSettingsInfo(device, result, true);
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    for (const std::string& name : result.getMemberNames())
        out[name] = result[name];
    return true;
}

}  // namespace RPC::Onvif
