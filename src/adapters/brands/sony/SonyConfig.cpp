#include <cstdint>
#include <functional>
#include <initializer_list>

#include "adapters/brands/sony/Sony.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CSonyConfigOprManager";

// The inquiry replies: "key=value" pairs joined by "&"; the end of the body ends the last value.
constexpr Kit::KeyValueFormat kPairs{.separator = "=", .terminator = "&"};

using Keys = std::initializer_list<const char*>;
constexpr Keys kBaseKeys = {"ModelName", "Serial", "ChannelNum", "ChannelId", "SoftVersion", "TitleBar"};
constexpr Keys kCapabilityKeys = {"VideoStd", "ImageCodecMaxNum", "ImageCodec1", "ImageCodec2"};
constexpr Keys kEncodeKeys = {"ImageCodec1",     "ImageSize1",   "FrameRate1", "BitRate1",     "AutoRateCtrl1",
                              "IFrameInterval1", "IFrameRatio1", "Quality1",   "TargetRatio1", "Bandwidth1",
                              "ImageCodec2",     "ImageSize2",   "FrameRate2", "BitRate2",     "AutoRateCtrl2",
                              "IFrameInterval2", "IFrameRatio2", "Quality2",   "TargetRatio2", "Bandwidth2"};
constexpr Keys kTitleKeys = {"TitleBar"};

// The longest title, percent-encoded, that the camera's request takes.
constexpr size_t kMaxEncodedTitle = 245;

// The values of `keys` in a reply; a missing key is logged and left out. An image size "1280,720" is kept as
// its width and height ("ImageSize1_Width", "ImageSize1_Height").
std::map<std::string, std::string> readPairs(const std::string& body, Keys keys) {
    const Kit::KeyValueReader reader(body, kPairs);
    std::map<std::string, std::string> values;
    for (const char* key : keys) {
        std::optional<std::string> value = reader.value(key);
        if (!value) {
            XL_LOG(kLogError, "Search ConfigKeyWord:%s failed!\n", key);
            continue;
        }
        const std::string name = key;
        if (const size_t comma = value->find(','); name.rfind("ImageSize", 0) == 0 && comma != std::string::npos) {
            values[name + "_Width"] = value->substr(0, comma);
            values[name + "_Height"] = value->substr(comma + 1);
            continue;
        }
        values[name] = std::move(*value);
    }
    return values;
}

std::string valueOf(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto found = values.find(key);
    return found != values.end() ? found->second : std::string();
}

Json::Value textOrNull(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto found = values.find(key);
    return found != values.end() ? Json::Value(found->second) : Json::Value();
}

int numberOf(const std::map<std::string, std::string>& values, const std::string& key) {
    const std::optional<long long> number = Kit::leadingNumber(valueOf(values, key));
    return number && *number >= INT32_MIN && *number <= INT32_MAX ? static_cast<int>(*number) : 0;
}

Json::Value readStream(const std::map<std::string, std::string>& values, int number) {
    const std::string n = std::to_string(number);
    const std::string codec = valueOf(values, "ImageCodec" + n);
    Json::Value stream(Json::objectValue);
    // The main stream cannot be switched off; the extra one reads "off" when it is.
    stream["VideoEnable"] = number == 1 || codec != "off";
    Json::Value& video = stream["Video"];
    video["Compression"] = codec == "h264" ? "H.264" : codec == "mpeg4" ? "MPEG4" : "OFF";
    video["Width"] = numberOf(values, "ImageSize" + n + "_Width");
    video["Height"] = numberOf(values, "ImageSize" + n + "_Height");
    video["BitRateControl"] = valueOf(values, "AutoRateCtrl" + n) == "on" ? "VBR" : "CBR";
    video["BitRate"] = numberOf(values, "BitRate" + n);
    video["FPS"] = numberOf(values, "FrameRate" + n);
    video["GOP"] = numberOf(values, "IFrameInterval" + n);
    video["Quality"] = numberOf(values, "Quality" + n);
    return stream;
}

bool isEnabled(const Json::Value* stream) {
    return stream != nullptr && stream->isObject() && RPC::readUInt(*stream, {"VideoEnable"}) == 1;
}

// A text of exactly `width` digits.
std::optional<std::string> digits(const Json::Value& table, RPC::JsonPath path, size_t width) {
    const Json::Value* member = RPC::findJson(table, path);
    if (member == nullptr || !member->isString())
        return std::nullopt;
    std::string text = member->asString();
    if (text.size() != width || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return text;
}

Kit::StreamCapability capabilityOf(const SonyStreamCaps& caps, int fpsMax,
                                   const std::function<std::string(const std::string&)>& name) {
    Kit::StreamCapability capability;
    capability.fpsMax = fpsMax;
    for (const std::string_view codec : caps.codecs)
        capability.compressionTypes.emplace_back(codec);
    // A size without a name keeps its position, as an empty name.
    for (const Kit::Size& size : caps.sizes)
        capability.resolutionTypes.push_back(name(std::to_string(size.width) + "x" + std::to_string(size.height)));
    return capability;
}

}  // namespace

CSonyConfigOprManager::CSonyConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    alias("ALL", "Base");
    addTable("Capability", [this](Json::Value& t) { return readCapability(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return readEncode(t); },
        [this](const Json::Value& t, int&) { return writeEncode(t); });
    // Known and not offered: the host's table gains a null member of its name.
    refuseUsualWithMember("get %s information failed\n");
    addTable(
        "ChannelTitle", [this](Json::Value& t) { return readChannelTitle(t); },
        [this](const Json::Value& t, int&) { return writeChannelTitle(t); });
    addTable("TimeSync", {}, [this](const Json::Value& t, int&) { return writeTime(t); });

    readAtStart({"Base", "Encode", "ChannelTitle"});
}

std::optional<std::string> CSonyConfigOprManager::inquiry(const char* what, const char* unsent, const char* unread) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query(std::string("/command/inquiry.cgi?inq=") + what), kWho);
    if (!reply) {
        XL_LOG(kLogError, "%s", unsent);
        return std::nullopt;
    }
    if (reply->body.empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        XL_LOG(kLogError, "%s", unread);
        return std::nullopt;
    }
    return reply->body;
}

std::string CSonyConfigOprManager::ResolveResolution(const std::string& size, bool reverse) {
    std::lock_guard lock(m_mutex);
    if (reverse) {
        for (const auto& [camera, standard] : m_mapSonyRes2QLRes)
            if (standard == size)
                return camera;
        return {};
    }
    std::string text = size;
    if (const size_t x = text.find('X'); x != std::string::npos)
        text[x] = 'x';
    const std::optional<Kit::Size> parsed = Kit::parseSize(text);
    const std::optional<SonyResolution> row = parsed ? sonyResolutionOf(*parsed) : std::nullopt;
    if (!row) {
        XL_LOG(kLogError, "No Such Resolution[%s] In Sony IPC!\n", size.c_str());
        return {};
    }
    m_mapSonyRes2QLRes[std::to_string(parsed->width) + "," + std::to_string(parsed->height)] =
        std::to_string(row->standard.width) + "x" + std::to_string(row->standard.height);
    return std::string(row->name);
}

bool CSonyConfigOprManager::readBase(Json::Value& table) {
    const std::optional<std::string> body = inquiry("system", "send http request about getBaseInformation failed!\n",
                                                    "Parser HttpMsg about BaseConfig failed!\n");
    if (!body)
        return false;
    const auto values = readPairs(*body, kBaseKeys);
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Manufacturer"] = "Sony";
    table["ModelName"] = textOrNull(values, "ModelName");
    table["Description"] = textOrNull(values, "TitleBar");
    table["ProductClass"] = textOrNull(values, "ModelName");
    table["SerialNumber"] = textOrNull(values, "Serial");
    table["HardwareVersion"] = "1.0.0";
    table["SoftwareVersion"] = textOrNull(values, "SoftVersion");
    if (!camera().cache().UpdateAllBaselnfo(table)) {
        XL_LOG(kLogError, "update baseinfo is failed\n");
        return false;
    }
    return true;
}

bool CSonyConfigOprManager::readChannelTitle(Json::Value& table) {
    const std::optional<std::string> body = inquiry("system", "send http request about getConfigChannelTitle failed!\n",
                                                    "parse HttpMsg about getConfigChannelTitle failed!\n");
    if (!body)
        return false;
    const auto values = readPairs(*body, kTitleKeys);
    const auto title = values.find("TitleBar");
    if (title == values.end()) {
        XL_LOG(kLogError, "parse HttpMsg about getConfigChannelTitle failed!\n");
        return false;
    }
    Kit::writeChannelTitle(table, title->second);
    return true;
}

bool CSonyConfigOprManager::writeChannelTitle(const Json::Value& table) {
    const std::optional<std::string> name = Kit::readChannelTitle(table);
    if (!name) {
        XL_LOG(kLogError, "setConfigChannelTitle: a table without \"Name\" is not sent\n");
        return false;
    }
    // Everything but the unreserved characters is encoded, so that a title stays one value.
    const std::string encoded = Kit::percentEncode(*name, "");
    if (encoded.size() > kMaxEncodedTitle) {
        XL_LOG(kLogError, "setConfigChannelTitle: the title is longer than the camera takes\n");
        return false;
    }
    Kit::Query query("/command/system.cgi?");
    query.literal("&TitleBar=").literal(encoded);
    if (!Kit::cgiCommand(camera(), query, kWho)) {
        XL_LOG(kLogError, "setConfigChannelTitle:send http request about setConfigChannelTitle is failed\n");
        return false;
    }
    return true;
}

bool CSonyConfigOprManager::writeTime(const Json::Value& table) {
    XL_LOG(kLogInfo, "setTimeToIPC...\n");
    const auto year = digits(table, {"Date", "Year"}, 4);
    const auto month = digits(table, {"Date", "Month"}, 2);
    const auto day = digits(table, {"Date", "Day"}, 2);
    const auto hour = digits(table, {"Time", "Hour"}, 2);
    const auto minute = digits(table, {"Time", "Minute"}, 2);
    const auto second = digits(table, {"Time", "Second"}, 2);
    if (!year || !month || !day || !hour || !minute || !second) {
        XL_LOG(kLogError, "setTimeToIPC: each member must be two digits (four for the year); nothing sent\n");
        return false;
    }
    // The camera takes the year's last two digits; the "3" closes the value as the camera's CGI has it.
    Kit::Query query("/command/etc.cgi?Time=");
    query.literal(year->substr(2) + *month + *day + *hour + *minute + *second + "3");
    if (!Kit::cgiCommand(camera(), query, kWho)) {
        XL_LOG(kLogError, "setTimeToIPC:send http request about setTimeToIPC is failed\n");
        return false;
    }
    return true;
}

bool CSonyConfigOprManager::readEncode(Json::Value& table) {
    const std::optional<std::string> body = inquiry("camera", "send http request about getConfigEncode failed!\n",
                                                    "Parser httpMsg about getConfigEncode failed!\n");
    if (!body)
        return false;
    const auto values = readPairs(*body, kEncodeKeys);
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    Json::Value& encode = table["Encode"][0];
    encode["MainFormat"][0] = readStream(values, 1);
    encode["ExtraFormat"][0] = readStream(values, 2);
    if (!camera().cache().UpdateCurVideoEncInfo(table)) {
        XL_LOG(kLogError, "update Encode information is failed\n");
        return false;
    }
    return true;
}

std::optional<std::string> CSonyConfigOprManager::streamQuery(const Json::Value& stream, int number,
                                                              const std::string& model) {
    const std::string n = std::to_string(number);
    const Json::Value* found = RPC::findJson(stream, {"Video"});
    const Json::Value video = found != nullptr && found->isObject() ? *found : Json::Value(Json::objectValue);
    const unsigned width = RPC::readUInt(video, {"Width"});
    const unsigned height = RPC::readUInt(video, {"Height"});
    const std::string size = std::to_string(width) + "x" + std::to_string(height);

    // A size that the model lists for this stream is the camera's own; another goes as the camera size recorded
    // for its standard size when "Capability" was read.
    const SonyModel& row = sonyModel(model);
    const SonyStreamCaps& caps = number == 1 ? row.main : row.extra;
    std::string cameraSize;
    if (width <= INT32_MAX && height <= INT32_MAX && caps.lists(static_cast<int>(width), static_cast<int>(height)))
        cameraSize = std::to_string(width) + "," + std::to_string(height);
    else
        cameraSize = ResolveResolution(size, true);
    if (cameraSize.empty()) {
        XL_LOG(kLogError,
               number == 1 ? "The Main_stream resolution[%s] is not supported!\n"
                           : "The Extra_stream resolution[%s] is not supported!\n",
               size.c_str());
        return std::nullopt;
    }

    // Only the two codecs the camera names are written; any other leaves the stream's codec as it is.
    const std::string compression = RPC::readString(video, {"Compression"});
    const char* codec = compression == "H.264" ? "h264" : compression == "MPEG4" ? "mpeg4" : nullptr;
    unsigned frameRate = RPC::readUInt(video, {"FPS"});
    unsigned bitRate = RPC::readUInt(video, {"BitRate"});
    if (sonySnapsRates(model, number == 2))
        sonyFitRates(bitRate, frameRate);
    unsigned quality = RPC::readUInt(video, {"Quality"});
    if (quality <= 2)
        ++quality;

    std::string text;
    if (codec != nullptr)
        text += "ImageCodec" + n + "=" + codec + "&";
    text += "ImageSize" + n + "=" + cameraSize + "&FrameRate" + n + "=" + std::to_string(frameRate) + "&BitRate" + n +
            "=" + std::to_string(bitRate) + "&Quality" + n + "=" + std::to_string(quality);
    return text;
}

bool CSonyConfigOprManager::writeEncode(const Json::Value& table) {
    const Json::Value* encode = RPC::findJson(table, {"Encode", 0});
    if (encode == nullptr || !encode->isObject()) {
        XL_LOG(kLogError, "setConfigEncode: a table without \"Encode\" is not sent\n");
        return false;
    }
    const std::optional<std::string> cached = learnModel();
    if (!cached)
        XL_LOG(kLogError, "get GetModelName from CHttpRtspDeviceBaseInfo failed\n");
    const std::string model = cached.value_or("");

    std::string target = "/command/camera.cgi?";
    if (const Json::Value* main = RPC::findJson(*encode, {"MainFormat", 0}); isEnabled(main)) {
        const std::optional<std::string> part = streamQuery(*main, 1, model);
        if (!part)
            return false;
        target += *part;
    }
    if (const Json::Value* extra = RPC::findJson(*encode, {"ExtraFormat", 0}); isEnabled(extra)) {
        const std::optional<std::string> part = streamQuery(*extra, 2, model);
        if (!part)
            return false;
        target += "&" + *part;
    }
    XL_LOG(kLogInfo, "setConfigEncode url:%s\n", target.c_str());
    if (!Kit::cgiCommand(camera(), Kit::Query(target), kWho)) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed\n");
        return false;
    }
    return true;
}

std::optional<std::string> CSonyConfigOprManager::learnModel() {
    if (std::optional<std::string> model = camera().model())
        return model;
    // Not read at construction, as from a camera that answered its first request late: read now. Where it still
    // fails, the model is as unknown as before.
    Json::Value scratch;
    readBase(scratch);
    return camera().model();
}

bool CSonyConfigOprManager::readCapability(Json::Value& table) {
    const std::optional<std::string> model = learnModel();
    if (!model) {
        XL_LOG(kLogError, "get GetModelName from CHttpRtspDeviceBaseInfo failed\n");
        return false;
    }
    const std::optional<std::string> body =
        inquiry("camera", "send http request about getCapabilityInformation failed!\n",
                "Parser HttpMsg about getCapabilityInformation failed!\n");
    if (!body)
        return false;
    const auto values = readPairs(*body, kCapabilityKeys);
    const std::string standard = valueOf(values, "VideoStd");
    const SonyModel& row = sonyModel(*model);
    const auto name = [this](const std::string& size) { return ResolveResolution(size, false); };

    Kit::CapabilityTable capability;
    capability.videoFormat = !standard.empty() && (standard[0] == 'p' || standard[0] == 'P') ? "PAL" : "NTSC";
    capability.main = capabilityOf(row.main, row.fpsMax, name);
    if (valueOf(values, "ImageCodec2") != "off")
        capability.extra = capabilityOf(row.extra, row.fpsMax, name);
    capability.write(table);
    if (!camera().cache().UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
