#include <algorithm>
#include <climits>

#include "adapters/brands/jvc/JVC.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CJVCConfigOprManager";

// One picture size in the camera's three spellings: its encoder's, its capability list's and the host's.
struct FrameSize {
    int width;
    int height;
    std::string_view encoder;
    std::string_view capability;
    std::string_view host;
};

constexpr FrameSize kFrameSizes[] = {
    {1920, 1080, "1920x1080", "1920x1080", "1080p"}, {1280, 960, "quadvga", "1280x960", "1_3M"},
    {1280, 720, "1280x720", "1280x720", "720p"},     {640, 480, "vga", "640x480", "VGA"},
    {640, 360, "640x360", "640x360", "NHD"},         {320, 240, "qvga", "320x240", "QVGA"},
};

const FrameSize* sizeByEncoder(std::string_view text) {
    for (const FrameSize& size : kFrameSizes)
        if (size.encoder == text)
            return &size;
    return nullptr;
}

const FrameSize* sizeBySize(int width, int height) {
    for (const FrameSize& size : kFrameSizes)
        if (size.width == width && size.height == height)
            return &size;
    return nullptr;
}

std::string_view hostName(std::string_view capability) {
    for (const FrameSize& size : kFrameSizes)
        if (size.capability == capability)
            return size.host;
    return "NODEFINE";
}

// What each model offers; the capability texts of its list, in the camera's order.
struct ModelCapability {
    std::string_view model;  // empty: every other model
    int fpsMax;
    std::vector<std::string> compressions;
    std::vector<std::string_view> sizes;
    bool extra;
};

const ModelCapability& capabilityOf(const std::string& model) {
    static const ModelCapability kModels[] = {
        {Jvc::kHttpModel, 30, {"MPEG4"}, {"640x480", "320x240"}, false},
        {"VN-H37", 15, {"H.264", "MJPG"}, {"1920x1080", "1280x960", "1280x720", "640x480", "320x240", "640x360"}, true},
        {"", 30, {"H.264", "MJPG"}, {"1920x1080", "1280x960", "1280x720", "640x480", "320x240", "640x360"}, true},
    };
    for (const ModelCapability& row : kModels)
        if (row.model == model)
            return row;
    return kModels[std::size(kModels) - 1];
}

// The encoder's types as the host names them.
struct EncoderType {
    std::string_view camera;
    const char* compression;
    const char* profile;
};

constexpr EncoderType kTypes[] = {
    {"h264baseline", "H.264", "Baseline"},
    {"h264high", "H.264", "High"},
    {"jpeg", "MJPEG", ""},
    {"MPEG-4", "MPEG4", ""},
};

constexpr const char* kEncodeKeys[] = {"type",    "framesize",      "cbr_mode",  "bitrate",
                                       "quality", "iframeinterval", "framerate", "video.output.status"};

std::optional<int> leadingInt(const std::string& text) {
    const std::optional<long long> number = Kit::leadingNumber(text);
    if (!number)
        return std::nullopt;
    return static_cast<int>(std::clamp<long long>(*number, INT_MIN, INT_MAX));
}

// The camera's bit rate (bit/s) as the host's (kbit/s) and back: multiplied first, so that no rate below
// 1024 is lost, and kept within 64 bits.
long long hostBitRate(long long camera) {
    constexpr long long kLimit = LLONG_MAX / 1024;
    return std::clamp(camera, -kLimit, kLimit) * 1024 / 1000000;
}

long long cameraBitRate(long long host) {
    constexpr long long kLimit = LLONG_MAX / 1000000;
    return std::clamp(host, -kLimit, kLimit) * 1000000 / 1024;
}

// One stream's reply as the host's "MainFormat" or "ExtraFormat" record.
Json::Value streamRecord(const std::string& body, bool httpModel) {
    const auto value = [&](const char* key) { return Jvc::replyValue(body, key, "&200 OK"); };
    Json::Value stream(Json::objectValue);
    const std::string type = value("type").value_or("");
    const auto known =
        std::find_if(std::begin(kTypes), std::end(kTypes), [&](const EncoderType& row) { return row.camera == type; });
    if (known == std::end(kTypes)) {
        stream["VideoEnable"] = false;  // a type the host has no name for (an H.264 main profile)
        return stream;
    }
    stream["VideoEnable"] = true;
    Json::Value& video = stream["Video"];
    video["Compression"] = known->compression;
    video["Profile"] = known->profile;
    if (const auto size = value("framesize")) {
        const FrameSize* row = sizeByEncoder(*size);
        video["Width"] = row != nullptr ? row->width : 0;
        video["Height"] = row != nullptr ? row->height : 0;
    }
    if (const auto mode = value("cbr_mode"))
        video["BitRateControl"] = *mode == (type == "jpeg" ? "afs" : "cbr") ? "CBR" : "VBR";
    if (const auto rate = value("bitrate")) {
        if (const auto number = Kit::leadingNumber(*rate))
            video["BitRate"] = static_cast<Json::Int64>(hostBitRate(*number));
    }
    if (const auto fps = value("framerate"); fps && leadingInt(*fps))
        video["FPS"] = *leadingInt(*fps);
    if (const auto gop = value("iframeinterval"); gop && leadingInt(*gop))
        video["GOP"] = *leadingInt(*gop);
    if (httpModel)
        video["Quality"] = 6;
    else if (const auto quality = value("quality"); quality && leadingInt(*quality))
        video["Quality"] = *leadingInt(*quality);
    return stream;
}

bool nonEmpty(const Json::Value* value) {
    return value != nullptr && !value->isNull() && !((value->isObject() || value->isArray()) && value->empty());
}

bool isEnabled(const Json::Value& stream) {
    const Json::Value* enable = RPC::findJson(stream, {"VideoEnable"});
    if (enable == nullptr)
        return false;
    return enable->isBool() ? enable->asBool() : RPC::readUInt(*enable, {}) == 1;
}

// One stream's settings as the parameters of encoder `stream`; nothing for a size the camera lacks.
std::optional<std::string> encodeParameters(const Json::Value& video, int stream, bool httpModel) {
    const FrameSize* size = sizeBySize(RPC::readInt(video, {"Width"}), RPC::readInt(video, {"Height"}));
    if (size == nullptr) {
        XL_LOG(kLogError, "CJVCConfigOprManager: the camera has no size %dx%d\n", RPC::readInt(video, {"Width"}),
               RPC::readInt(video, {"Height"}));
        return std::nullopt;
    }
    const bool h264 = RPC::readString(video, {"Compression"}) == "H.264";
    const bool cbr = RPC::readString(video, {"BitRateControl"}) == "CBR";
    const std::string n = "encode(" + std::to_string(stream) + ").";
    std::string text;
    const auto add = [&](const char* key, const std::string& value) {
        if (!text.empty())
            text += "&";
        text += n + key + "=" + value;
    };
    // The camera's encoder is always given the baseline profile; what is not H.264 is written as JPEG.
    if (!httpModel)
        add("type", h264 ? "h264baseline" : "jpeg");
    add("framesize", std::string(size->encoder));
    add("cbr_mode", h264 ? (cbr ? "cbr" : "vbr") : (cbr ? "afs" : "vfs"));
    add("bitrate", std::to_string(cameraBitRate(RPC::readInt64(video, {"BitRate"}))));
    if (!httpModel)
        add("quality", std::to_string(RPC::readInt(video, {"Quality"})) + "k");
    add("iframeinterval", std::to_string(RPC::readInt(video, {"GOP"})));
    add("framerate", std::to_string(RPC::readInt(video, {"FPS"})));
    return text;
}

}  // namespace

CJVCConfigOprManager::CJVCConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& table) { return readBase(table); });
    alias("ALL", "Base");
    addTable("Capability", [this](Json::Value& table) { return readCapability(table); });
    addTable(
        "Encode", [this](Json::Value& table) { return readEncode(table); },
        [this](const Json::Value& table, int& result) { return writeEncode(table, result); });
    // The camera's widgets have always been answered with an empty table.
    addTable("VideoWidget", [](Json::Value& table) {
        if (!table.isObject())
            table = Json::Value(Json::objectValue);
        table["VideoWidget"] = Json::Value();
        return true;
    });
    for (const char* name : {"VideoColor", "MotionDetect", "Network"})
        refuse(name);
    Json::Value scratch;
    if (!getConfig("Base", scratch))
        XL_LOG(kLogError, "get Base Config failed!\n");
}

bool CJVCConfigOprManager::readBase(Json::Value& table) {
    const auto reply = Jvc::get(
        camera(), Kit::Query("/api/param?system.model&system.software.revision&system.software.programid"), kWho);
    if (!reply) {
        XL_LOG(kLogError, "JVC getBaseInformation failed!\n");
        return false;
    }
    const std::optional<std::string> model = Jvc::replyValue(reply->body, "model", "&200");
    if (!model || model->empty()) {
        XL_LOG(kLogError, "HttpMsg Parser failed!\n");
        return false;
    }
    Json::Value base(Json::objectValue);
    base["Manufacturer"] = "JVC";
    base["ModelName"] = *model;
    base["Description"] = Json::Value();
    base["ProductClass"] = *model;
    base["programid"] = Jvc::replyValue(reply->body, "programid", "&200").value_or("");
    base["HardwareVersion"] = "1.0.0";
    base["SoftwareVersion"] = Jvc::replyValue(reply->body, "revision", "&200").value_or("");
    if (!camera().cache().UpdateAllBaselnfo(base)) {
        XL_LOG(kLogError, "UpdateAllBaselnfo failed!\n");
        return false;
    }
    table = base;
    return true;
}

bool CJVCConfigOprManager::readCapability(Json::Value& table) {
    const std::string model = camera().model().value_or("");
    const ModelCapability& row = capabilityOf(model);
    Kit::CapabilityTable capability;
    capability.main.compressionTypes = row.compressions;
    capability.main.fpsMax = row.fpsMax;
    for (const std::string_view size : row.sizes)
        capability.main.resolutionTypes.emplace_back(hostName(size));
    if (row.extra)
        capability.extra = capability.main;
    Json::Value converted(Json::arrayValue);
    capability.write(converted);
    if (!row.extra)
        converted[0]["ExtraFormat"] = Json::Value();
    if (!camera().cache().UpdateCapabilityInfo(converted)) {
        XL_LOG(kLogError, "update CapabilityInfo is failed\n");
        return false;
    }
    table = converted;
    return true;
}

bool CJVCConfigOprManager::readEncode(Json::Value& table) {
    const bool httpModel = camera().model().value_or("") == Jvc::kHttpModel;
    // The VN-V685U has the one encoder 2, which is its main stream.
    const std::vector<int> streams = httpModel ? std::vector<int>{2} : std::vector<int>{1, 2};
    Json::Value encode(Json::objectValue);
    for (const int stream : streams) {
        Kit::Query query("/api/param?");
        const std::string n = "encode(" + std::to_string(stream) + ").";
        for (const char* key : kEncodeKeys) {
            if (std::string_view(key) != kEncodeKeys[0])
                query.literal("&");
            query.literal(std::string_view(key).find('.') == std::string_view::npos ? n + key : key);
        }
        const auto reply = Jvc::get(camera(), query, kWho);
        if (!reply) {
            XL_LOG(kLogError, "send http request about getConfigEncode failed\n");
            return false;
        }
        if (reply->body.empty()) {
            XL_LOG(kLogError, "Parser HttpMsg about EncodeConfig failed\n");
            return false;
        }
        const bool main = stream == streams.front();
        encode[main ? "MainFormat" : "ExtraFormat"][0] = streamRecord(reply->body, httpModel);
    }
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Encode"] = Json::Value(Json::arrayValue);
    table["Encode"].append(encode);
    if (!camera().cache().UpdateCurVideoEncInfo(table)) {
        XL_LOG(kLogError, "update Encode information failed\n");
        return false;
    }
    return true;
}

bool CJVCConfigOprManager::writeEncode(const Json::Value& table, int& result) {
    const bool httpModel = camera().model().value_or("") == Jvc::kHttpModel;
    const Json::Value* main = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    const Json::Value* extra = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 0});
    // The VN-V685U has no extra stream, so its table needs none.
    if (!nonEmpty(main) || (!httpModel && !nonEmpty(extra))) {
        XL_LOG(kLogError, "CJVCConfigOprManager: json table is nullvalue\n");
        return false;
    }
    std::vector<std::pair<std::string, const char*>> requests;
    const Json::Value* mainVideo = RPC::findJson(*main, {"Video"});
    const auto mainParameters =
        encodeParameters(mainVideo != nullptr ? *mainVideo : Json::Value(), httpModel ? 2 : 1, httpModel);
    if (!mainParameters)
        return false;
    requests.emplace_back(*mainParameters, "send http request about setMainConfigEncode failed\n");
    if (!httpModel && isEnabled(*extra)) {
        const Json::Value* extraVideo = RPC::findJson(*extra, {"Video"});
        const auto extraParameters = encodeParameters(extraVideo != nullptr ? *extraVideo : Json::Value(), 2, false);
        if (!extraParameters)
            return false;
        requests.emplace_back(*extraParameters, "send http request about setExtraConfigEncode failed\n");
    }
    // A write ends at its first refused request, and then nothing is saved.
    for (const auto& [parameters, failure] : requests) {
        Kit::Query query("/api/param?");
        query.literal(parameters);
        if (!Jvc::get(camera(), query, kWho)) {
            XL_LOG(kLogError, "%s", failure);
            return false;
        }
    }
    if (!Jvc::get(camera(), Kit::Query("/api/param?encode.status=save"), kWho)) {
        XL_LOG(kLogError, "Save Encode Configuration failed\n");
        return false;
    }
    if (httpModel)
        result = 1;
    return true;
}

}  // namespace RPC::HttpRtsp
