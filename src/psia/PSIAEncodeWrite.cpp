// Writing the host's "Encode" table back to a PSIA device. Each stream's document is the one that reading
// "Encode" stored, with the elements changed whose host values differ from what that document reads as, so a
// table written back unchanged leaves the device's settings as they were.
#include <optional>
#include <string>

#include "base/Json.h"
#include "base/Log.h"
#include "base/RPCXmlJson.h"
#include "psia/PSIAConfigOprManager.h"
#include "psia/PSIAConfigTables.h"
#include "psia/PSIAMsgHandle.h"
#include "psia/PsiaBaseInfo.h"

namespace RPC::PSIA {

namespace {

// A host value counts when it exists and is not null.
const Json::Value* hostValue(const Json::Value& node, JsonPath path) {
    const Json::Value* found = findJson(node, path);
    return found != nullptr && !found->isNull() ? found : nullptr;
}

bool isScalar(const Json::Value& value) { return value.isString() || value.isNumeric() || value.isBool(); }

// Equal as the host means it: numbers by value, texts by text.
bool sameValue(const Json::Value& host, const Json::Value& read) {
    if (host.isNumeric() && read.isNumeric())
        return host.asDouble() == read.asDouble();
    if (host.isString() && read.isString())
        return host.asString() == read.asString();
    if (host.isBool() && read.isBool())
        return host.asBool() == read.asBool();
    return false;
}

// The host's switch: a boolean, a number, or the texts a device writes ("true", "false", "1", "0").
std::optional<bool> switchValue(const Json::Value& value) {
    if (value.isBool())
        return value.asBool();
    if (value.isNumeric())
        return value.asDouble() != 0;
    if (value.isString()) {
        const std::string text = value.asString();
        if (text == "true" || text == "1")
            return true;
        if (text == "false" || text == "0")
            return false;
    }
    return std::nullopt;
}

// A whole number from the host that the device's units can hold.
std::optional<unsigned> hostCount(const Json::Value& value) {
    if (!value.isIntegral() || !value.isConvertibleTo(Json::uintValue))
        return std::nullopt;
    return value.asUInt();
}

// Quality 1 to 6 on the device's scale of 1 to 100, unless the device itself counts 1 to 6.
unsigned qualityToDevice(unsigned quality, int stored) {
    static constexpr unsigned kScale[] = {1, 20, 40, 60, 80, 100};
    if (stored >= 2 && stored <= 6)
        return quality;
    return quality >= 1 && quality <= 6 ? kScale[quality - 1] : quality;
}

struct BooleanStyle {
    const char* yes;
    const char* no;
    const char* of(bool value) const { return value ? yes : no; }
};

class FormatWriter {
public:
    FormatWriter(const Json::Value& node, const Json::Value& capability, BooleanStyle style)
        : m_node(node), m_capability(capability), m_style(style) {}

    // Applies the host's node to `channel` ({"id", "Video", ...} of the stored document); false, with a log
    // line, for a host value of the wrong kind.
    bool apply(Json::Value& channel, const std::string& id) const {
        const Json::Value read = readEncodeFormat(documentOf(channel));
        channel["id"] = id;
        channel["enabled"] = m_style.yes;
        if (!writeSwitch(channel, "Audio", "AudioEnable", read) || !writeSwitch(channel, "Video", "VideoEnable", read))
            return false;
        Json::Value& video = channel["Video"];
        if (!video.isObject() && !video.isNull()) {
            XL_LOG(kLogError, "the stored Video element is no element list\n");
            return false;
        }
        return writeText(video, "videoCodecType", "Compression", read) &&
               writeText(video, "videoQualityControlType", "BitRateControl", read) &&
               writeText(video, "constantBitRate", "BitRate", read) && writeSize(video, read) &&
               writeScaled(video, "maxFrameRate", "FPS", 100, read) &&
               writeScaled(video, "keyFrameInterval", "GOP", 1000, read) && writeQuality(video, read);
    }

private:
    static Json::Value documentOf(const Json::Value& channel) {
        Json::Value document;
        document["StreamingChannel"] = channel;
        return document;
    }

    bool refuse(const char* key) const {
        XL_LOG(kLogError, "setConfigEncode: the host's %s is of the wrong kind\n", key);
        return false;
    }

    bool writeSwitch(Json::Value& channel, const char* part, const char* key, const Json::Value& read) const {
        const Json::Value* value = hostValue(m_node, {key});
        if (value == nullptr || element(channel, {part, "enabled"}).empty())
            return true;
        if (const Json::Value* was = findJson(read, {key}); was != nullptr && sameValue(*value, *was))
            return true;
        const std::optional<bool> on = switchValue(*value);
        if (!on)
            return refuse(key);
        channel[part]["enabled"] = m_style.of(*on);
        return true;
    }

    bool writeText(Json::Value& video, const char* name, const char* key, const Json::Value& read) const {
        const Json::Value* value = hostValue(m_node, {"Video", key});
        if (value == nullptr)
            return true;
        if (!isScalar(*value))
            return refuse(key);
        if (const Json::Value* was = findJson(read, {"Video", key}); was != nullptr && sameValue(*value, *was))
            return true;
        video[name] = CRPCXmlJson::jsonValueToString(*value);
        return true;
    }

    bool writeSize(Json::Value& video, const Json::Value& read) const {
        const Json::Value* name = hostValue(m_node, {"Video", "ImageSizeStr"});
        const Json::Value* mapping = findJson(m_capability, {"ResMapping"});
        const bool renamed = name != nullptr && !sameValue(*name, read["Video"]["ImageSizeStr"]);
        if (renamed && mapping != nullptr && mapping->isObject()) {
            // A name that the capabilities lack keeps the stored size.
            const std::string size = name->isString() ? readString(*mapping, {name->asString()}) : std::string();
            if (size.empty())
                return true;
            const size_t x = size.find('x');
            video["videoResolutionWidth"] = std::to_string(textInt(Json::Value(size)));
            video["videoResolutionHeight"] =
                std::to_string(textInt(Json::Value(x == std::string::npos ? size : size.substr(x + 1))));
            return true;
        }
        return writeText(video, "videoResolutionWidth", "Width", read) &&
               writeText(video, "videoResolutionHeight", "Height", read);
    }

    // Frame rates from 100 on are hundredths, key-frame intervals from 1000 on thousandths.
    bool writeScaled(Json::Value& video, const char* name, const char* key, unsigned scale,
                     const Json::Value& read) const {
        const Json::Value* value = hostValue(m_node, {"Video", key});
        if (value == nullptr || element(video, {name}).empty())
            return true;
        if (sameValue(*value, read["Video"][key]))
            return true;
        const std::optional<unsigned> count = hostCount(*value);
        if (!count)
            return refuse(key);
        const int stored = textInt(element(video, {name}));
        const unsigned long long written =
            stored >= static_cast<int>(scale) ? static_cast<unsigned long long>(*count) * scale : *count;
        video[name] = std::to_string(written);
        return true;
    }

    bool writeQuality(Json::Value& video, const Json::Value& read) const {
        const Json::Value* value = hostValue(m_node, {"Video", "Quality"});
        if (value == nullptr || sameValue(*value, read["Video"]["Quality"]))
            return true;
        const std::optional<unsigned> quality = hostCount(*value);
        if (!quality)
            return refuse("Quality");
        video["fixedQuality"] = std::to_string(qualityToDevice(*quality, textInt(element(video, {"fixedQuality"}))));
        return true;
    }

    const Json::Value& m_node;
    const Json::Value& m_capability;
    const BooleanStyle m_style;
};

// False when a part of the host's table that a write reads is there but of another kind ("Encode" no list, a
// format no object, ...); a part that is missing only leaves its elements as stored.
bool wellShaped(const Json::Value& table) {
    const auto kindAt = [&](JsonPath path, bool (Json::Value::*kind)() const) {
        const Json::Value* found = findJson(table, path);
        return found == nullptr || found->isNull() || (found->*kind)();
    };
    if (!kindAt({"Encode"}, &Json::Value::isArray) || !kindAt({"Encode", 0}, &Json::Value::isObject))
        return false;
    for (const char* format : {"MainFormat", "ExtraFormat"}) {
        if (!kindAt({"Encode", 0, format}, &Json::Value::isArray) ||
            !kindAt({"Encode", 0, format, 0}, &Json::Value::isObject) ||
            !kindAt({"Encode", 0, format, 0, "Video"}, &Json::Value::isObject))
            return false;
    }
    return true;
}

}  // namespace

bool CPSIAConfigOprManager::setConfigEncode(const Json::Value& table) {
    const std::optional<unsigned> channel = Tables::remoteChannel(&table);
    if (!channel) {
        XL_LOG(kLogError, "Not find RemoteChannel, setConfigEncode fail\n");
        return false;
    }
    CPsiaBaseInfo* record = CPsiaBaseInfo::find(m_server.address, m_server.port, *channel);
    Json::Value stored;
    if (record == nullptr || !record->GetStreamingChannelInfo(stored) || !stored.isArray()) {
        XL_LOG(kLogError, "GetStreamingChannelInfo fail\n");
        return false;
    }
    Json::Value capability;
    if (!record->GetCapabilityInfo(capability)) {
        XL_LOG(kLogError, "GetCapabilityInfo fail\n");
        return false;
    }
    std::string ids[2];
    if (!getStreamID(*channel, ids[0], ids[1])) {
        XL_LOG(kLogError, "get Streaming channels ID fail!\n");
        return false;
    }
    if (ids[0].empty())
        return false;
    if (!wellShaped(table)) {
        XL_LOG(kLogError, "setConfigEncode: the Encode table is of the wrong shape\n");
        return false;
    }

    const std::string enabled = readString(stored, {0, "StreamingChannel", "enabled"});
    const BooleanStyle style =
        enabled == "true" || enabled == "false" ? BooleanStyle{"true", "false"} : BooleanStyle{"1", "0"};
    CPSIAMsgHandle handle(m_server);
    for (unsigned stream = 0; stream < 2; ++stream) {
        if (ids[stream].empty())
            continue;
        const char* format = stream == 0 ? "MainFormat" : "ExtraFormat";
        const Json::Value* node = findJson(table, {"Encode", 0, format, 0});
        Json::Value document = stored[stream];
        const Json::Value* channelDocument = findJson(document, {"StreamingChannel"});
        if (channelDocument == nullptr || !channelDocument->isObject()) {
            XL_LOG(kLogError, "GetStreamingChannelInfo fail\n");
            return false;
        }
        const Json::Value& caps = element(capability, {0, format, 0, "Video"});
        if (node != nullptr && !FormatWriter(*node, caps, style).apply(document["StreamingChannel"], ids[stream]))
            return false;
        if (node == nullptr) {
            document["StreamingChannel"]["id"] = ids[stream];
            document["StreamingChannel"]["enabled"] = style.yes;
        }
        const std::string url = Tables::streamingChannelPath(ids[stream]);
        if (url.empty())
            return false;
        Json::Value request = document;
        request["urlPath"] = url;
        Json::Value reply;
        if (!handle.SetPsiaInfo(request, reply)) {
            XL_LOG(kLogError, "SetPsiaInfo is failed, strReqUrl is: %s\n", url.c_str());
            return false;
        }
        if (!parseRspStatus(reply, "setConfigEncode"))
            return false;
        // What the device took is what the next write starts from.
        stored[stream] = document;
        record->UpdateStreamingChannelInfo(stored);
    }
    return true;
}

}  // namespace RPC::PSIA
