#include <array>
#include <cstdio>

#include "adapters/brands/panasonic/Panasonic.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

// ---- The conversions

namespace Panasonic {

namespace {

// Settings lines read KEY="value" and capability lines KEY=value, each ended by CR LF.
const Kit::KeyValueFormat kLines{.separator = "=", .terminator = "\n"};

struct ResolutionName {
    std::string_view size;
    std::string_view name;
};

constexpr ResolutionName kResolutionNames[] = {
    {"704x576", "D1"},      {"704x480", "D1"},          {"352x576", "HD1"},    {"352x480", "HD1"},
    {"704x288", "BCIF"},    {"704x240", "BCIF"},        {"352x288", "CIF"},    {"352x240", "CIF"},
    {"176x144", "QCIF"},    {"176x120", "QCIF"},        {"640x480", "VGA"},    {"320x240", "QVGA"},
    {"640x360", "NHD"},     {"320x180", "QNHD"},        {"480x480", "SVCD"},   {"160x120", "QQVGA"},
    {"160x128", "QQVGA"},   {"800x600", "SVGA"},        {"800x592", "SVGA"},   {"1024x576", "XVGA"},
    {"1024x768", "XVGA"},   {"1280x800", "WXGA"},       {"1280x1024", "SXGA"}, {"1600x1024", "WSXGA"},
    {"1600x1200", "UXGA"},  {"1920x1200", "WUXGA"},     {"240x192", "LTF"},    {"1280x720", "720P"},
    {"1920x1080", "1080P"}, {"1280x960", "1_3M"},       {"1872x1408", "2_5M"}, {"3744x1408", "5M"},
    {"2048x1536", "3M"},    {"2432x2050", "5_M"},       {"1216x1024", "1_2M"}, {"1408x1024", "1408_1024"},
    {"3296x2472", "8M"},    {"2560x1920", "2560_1920"}, {"960x576", "960H"},   {"960x480", "960H"},
};

// A settings value without the quotation marks around it.
std::optional<std::string> unquoted(std::optional<std::string> value) {
    if (value && value->size() >= 2 && value->front() == '"' && value->back() == '"')
        return value->substr(1, value->size() - 2);
    return value;
}

// The encoder keys of one codec family: bit rate, size, priority and frame rate of a stream.
struct StreamKeys {
    const char* bitRate;
    const char* size;
    const char* priority;
    const char* frameRate;
};
constexpr StreamKeys kH264[2] = {{"H264BWC", "H264SIZE", "H264FPRIORITY", "H264NRFRAMERATE"},
                                 {"H264BWC_2", "H264SIZE_2", "H264FPRIORITY_2", "H264NRFRAMERATE_2"}};
constexpr StreamKeys kMpeg4[2] = {{"MPEGBWC", "MPEGSIZE", "FPRIORITY", "NRFRAMERATE"},
                                  {"MPEGBWC_2", "MPEGSIZE_2", "FPRIORITY_2", "NRFRAMERATE_2"}};

Json::Value readStream(const Kit::KeyValueReader& reader, const StreamKeys& keys, bool h264, std::string_view ratio,
                       const char* parser) {
    const auto value = [&](const char* key) {
        std::optional<std::string> found = unquoted(reader.value(key));
        if (!found)
            XL_LOG(kLogWarning, "%s pana_key:%s\n", parser, key);
        return found;
    };
    const std::optional<std::string> bitRate = value(keys.bitRate);
    const std::optional<std::string> size = value(keys.size);
    const std::optional<std::string> priority = value(keys.priority);
    const std::optional<std::string> frameRate = value(keys.frameRate);
    if (!size)
        return Json::Value();
    const auto [width, height] = StringtoImageSize(*size, ratio).value_or(std::pair{640, 480});
    Json::Value stream(Json::objectValue);
    stream["VideoEnable"] = true;
    stream["AudioEnable"] = false;
    Json::Value& video = stream["Video"];
    video["Compression"] = h264 ? "H.264" : "MPEG4";
    video["Width"] = static_cast<Json::UInt>(width);
    video["Height"] = static_cast<Json::UInt>(height);
    if (priority) {
        if (*priority == "1") {
            video["BitRateControl"] = "VBR";
            video["Quality"] = 6;
        } else {
            video["BitRateControl"] = "CBR";
        }
    }
    if (bitRate)
        video["BitRate"] = static_cast<Json::Int>(Kit::leadingNumber(*bitRate).value_or(0));
    if (frameRate)
        video["FPS"] = static_cast<Json::Int>(Kit::leadingNumber(*frameRate).value_or(0));
    return stream;
}

// The first step at or above `value`, or `above` past the last step.
template <size_t N>
unsigned snap(unsigned value, const std::array<unsigned, N>& steps, unsigned above) {
    for (const unsigned step : steps)
        if (value <= step)
            return step;
    return above;
}

// A resolution list: every comma-separated item, empty ones included.
Json::Value resolutionNames(const std::string& value) {
    Json::Value names(Json::arrayValue);
    size_t from = 0;
    for (;;) {
        const size_t comma = value.find(',', from);
        names.append(Pana_Resolution_num2str(value.substr(from, comma - from)));
        if (comma == std::string::npos)
            return names;
        from = comma + 1;
    }
}

}  // namespace

std::optional<std::string> settingsValue(std::string_view text, std::string_view key) {
    return unquoted(Kit::KeyValueReader(text, kLines).value(key));
}

std::string Pana_Resolution_num2str(std::string_view size) {
    // The camera writes some sizes with a trailing blank.
    while (!size.empty() && size.back() == ' ')
        size.remove_suffix(1);
    for (const ResolutionName& row : kResolutionNames)
        if (row.size == size)
            return std::string(row.name);
    XL_LOG(kLogWarning, "%s:No Such Resolution[%.*s] In Panasonic IPC!\n", "RPC::Pana_Resolution_num2str",
           static_cast<int>(size.size()), size.data());
    return {};
}

std::optional<std::pair<int, int>> StringtoImageSize(std::string_view size, std::string_view ratio) {
    const bool wide = ratio == "16_9";
    if (size == "640")
        return wide ? std::pair{640, 360} : std::pair{640, 480};
    if (size == "320")
        return wide ? std::pair{320, 180} : std::pair{320, 240};
    if (size == "960")
        return std::pair{960, 720};
    if (size == "800")
        return std::pair{800, 600};
    if (size == "1280")
        return wide ? std::pair{1280, 720} : std::pair{1280, 960};
    if (size == "2048")
        return wide ? std::pair{1920, 1080} : std::pair{2048, 1536};
    if (size == "1920")
        return std::pair{1920, 1080};
    return std::nullopt;
}

Json::Value parseEncode(std::string_view text, bool h264, std::string_view ratio) {
    const Kit::KeyValueReader reader(text, kLines);
    const StreamKeys* keys = h264 ? kH264 : kMpeg4;
    const char* parser = h264 ? "ParserPanaSerial_H264Encode_Configer" : "ParserPanaSerial_Mpeg4Encode_Configer";
    Json::Value table(Json::objectValue);
    Json::Value& encode = table["Encode"][0];
    encode["MainFormat"][0] = readStream(reader, keys[0], h264, ratio, parser);
    encode["ExtraFormat"][0] = readStream(reader, keys[1], h264, ratio, parser);
    return table;
}

unsigned adaptfrate(unsigned rate) { return snap(rate, std::array<unsigned, 5>{10, 12, 15, 20, 30}, 30); }

unsigned adaptbitrate(unsigned rate, bool extra) {
    return snap(rate, std::array<unsigned, 8>{512, 768, 1024, 1536, 2048, 3072, 4096, 8192}, extra ? 2048 : 4096);
}

std::optional<std::string> EnocedJsonTableParsertoCGI(const Json::Value& table) {
    const Json::Value* main = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    const Json::Value* extra = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 0});
    if (main == nullptr || extra == nullptr || !main->isObject() || !extra->isObject() || main->empty() ||
        extra->empty()) {
        XL_LOG(kLogError, "%s:%d json table is nullvalue! b1[%d] b2[%d]\n", __FILE__, __LINE__,
               main == nullptr || !main->isObject() || main->empty(),
               extra == nullptr || !extra->isObject() || extra->empty());
        return std::nullopt;
    }
    const std::string compression = RPC::readString(*main, {"Video", "Compression"});
    const bool h264 = compression == "H.264";
    if (!h264 && compression != "MPEG4") {
        XL_LOG(kLogError, "CPanasonicConfigOprManager: the camera has no compression \"%s\"\n", compression.c_str());
        return std::nullopt;
    }
    struct Stream {
        int width;
        unsigned fps;
        unsigned bitRate;
        int priority;
    };
    const auto read = [](const Json::Value& stream, bool extraStream) {
        const std::string control = RPC::readString(stream, {"Video", "BitRateControl"});
        return Stream{RPC::readInt(stream, {"Video", "Width"}),
                      adaptfrate(static_cast<unsigned>(RPC::readInt(stream, {"Video", "FPS"}))),
                      adaptbitrate(static_cast<unsigned>(RPC::readInt(stream, {"Video", "BitRate"})), extraStream),
                      control == "VBR" ? 1 : 0};
    };
    const Stream m = read(*main, false);
    const Stream e = read(*extra, true);
    const char* format =
        h264 ? "STREAMMODE=%d&H264BWC=%u&H264SIZE=%d&H264FPRIORITY=%d&H264NRFRAMERATE=%u&H264BWC_2=%u&H264SIZE_2=%d"
               "&H264FPRIORITY_2=%d&H264NRFRAMERATE_2=%u"
             : "STREAMMODE=%d&MPEGBWC=%u&MPEGSIZE=%d&FPRIORITY=%d&NRFRAMERATE=%u&MPEGBWC_2=%u&MPEGSIZE_2=%d"
               "&FPRIORITY_2=%d&NRFRAMERATE_2=%u";
    char query[512];
    std::snprintf(query, sizeof query, format, h264 ? 1 : 0, m.bitRate, m.width, m.priority, m.fps, e.bitRate, e.width,
                  e.priority, e.fps);
    return std::string("/cgi-bin/setdata?") + query;
}

Json::Value parseCapability(std::string_view text, bool h264, std::string_view ratio) {
    const Kit::KeyValueReader reader(text, kLines);
    const std::string suffix = ratio == "16_9" ? "1_3m_r16_9" : ratio == "4_3_800" ? "1_3m_r4_3_800" : "1_3m";
    const std::string keys[2] = {
        h264 ? "video_server.image.h264.resolution_each_mode." + suffix : "video_server.image.mpeg4.resolution",
        h264 ? "video_server.image.h264-2.resolution_each_mode." + suffix : "video_server.image.mpeg4-2.resolution"};
    Json::Value table(Json::arrayValue);
    Json::Value& entry = table[0];
    entry["VideoFormat"] = "PAL";
    const char* formats[2] = {"MainFormat", "ExtraFormat"};
    for (int i = 0; i < 2; ++i) {
        const std::optional<std::string> value = reader.value(keys[i]);
        if (!value) {
            XL_LOG(kLogError, "%s parser failure strKeyWord is:%s\n",
                   h264 ? "ParserH264formatIPCCapability" : "Pana_IPCCapability", keys[i].c_str());
            continue;
        }
        Json::Value& video = entry[formats[i]][0]["Video"];
        video["CompressionTypes"].append(h264 ? "H.264" : "MPEG4");
        video["FPSMax"] = 30;
        video["ResolutionTypes"] = resolutionNames(*value);
    }
    return table;
}

}  // namespace Panasonic

// ---- The manager

namespace {

constexpr const char* kWho = "CPanasonicConfigOprManager";
// The model's line of "/cgi-bin/getinfo": NAME=... up to CR LF.
const Kit::KeyValueFormat kInfoLines{.separator = "=", .terminator = "\n"};

// The image ratio of a settings text: "4_3_800" when the camera reports SVGA; nothing when it reports none.
std::optional<std::string> imageRatioOf(std::string_view settings) {
    if (Panasonic::settingsValue(settings, "IMAGESVGA") == "1")
        return "4_3_800";
    return Panasonic::settingsValue(settings, "IMAGERATIO");
}

}  // namespace

CPanasonicConfigOprManager::CPanasonicConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) {
        if (!getBaseInformation(t)) {
            XL_LOG(kLogError, "get Base information failed\n");
            return false;
        }
        Json::Value scratch;
        if (!getConfigEncode(scratch)) {
            XL_LOG(kLogError, "get Encode information failed\n");
            return false;
        }
        return true;
    });
    alias("ALL", "Base");
    addTable("Capability", failureLogged([this](Json::Value& t) { return getCapabilityInformation(t); },
                                         "get Capability information failed\n"));
    addTable("Encode",
             failureLogged([this](Json::Value& t) { return getConfigEncode(t); }, "get Encode information failed\n"),
             [this](const Json::Value& t, int&) { return setConfigEncode(t); });
    addTable("ChannelTitle",
             failureLogged([this](Json::Value& t) { return getConfigChannelTitle(t); }, "get ChannelTitle failed\n"),
             [this](const Json::Value& t, int&) { return setConfigChannelTitle(t); });
    addTable("TimeSync", {}, [this](const Json::Value& t, int&) { return setTimeToIPC(t); });
    for (const char* refused : {"VideoWidget", "VideoColor", "MotionDetect", "Network"})
        refuseLogged(refused, "get %s information failed\n");

    Json::Value scratch;
    if (!readOnceAtStart("Base", scratch)) {
        XL_LOG(kLogError, "constructor:get Base Config failed!\n");
        return;
    }
    for (const char* table : {"Encode", "ChannelTitle"}) {
        scratch = Json::Value();
        getConfig(table, scratch);
    }
}

std::optional<std::string> CPanasonicConfigOprManager::sendGetRequest(const std::string& target, const char* failure,
                                                                      bool bodyNeeded) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "%s", failure);
        return std::nullopt;
    }
    if (bodyNeeded && reply->body.empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        return std::nullopt;
    }
    return reply->body;
}

std::optional<Json::Value> CPanasonicConfigOprManager::modelledBase(const char* failure) {
    Json::Value base;
    camera().cache().GetAllBaselnfo(base);
    if (!base.isObject() || !base.isMember("ModelName")) {
        XL_LOG(kLogError, "query model failed!\n");
        XL_LOG(kLogError, "%s", failure);
        return std::nullopt;
    }
    return base;
}

bool CPanasonicConfigOprManager::getBaseInformation(Json::Value& table) {
    Json::Value base;
    camera().cache().GetAllBaselnfo(base);
    if (!base.isObject())
        base = Json::Value(Json::objectValue);
    const std::optional<std::string> info =
        sendGetRequest("/cgi-bin/getinfo?FILE=1", "send http request about getBaseInformation failed\n", false);
    if (!info)
        return false;
    Kit::BaseInfo{.manufacturer = "Panasonic",
                  .model = Kit::KeyValueReader(*info, kInfoLines).value("NAME").value_or("")}
        .write(base);

    const std::optional<std::string> settings =
        sendGetRequest("/cgi-bin/setdata", "send http request about getBaseInformation failed\n");
    if (!settings)
        return false;
    for (const char* key : {"IMAGERATIO", "IMAGESVGA", "STREAMMODE", "OSDNAME"})
        if (!Panasonic::settingsValue(*settings, key))
            XL_LOG(kLogWarning, "ParserPanaSerial_Base_Configer can't find value,pana_key:%s\n", key);
    const std::optional<std::string> ratio = imageRatioOf(*settings);
    const std::optional<std::string> mode = Panasonic::settingsValue(*settings, "STREAMMODE");
    // A reply that names neither keeps what the cache knew.
    if ((ratio && !ratio->empty()) || (mode && !mode->empty())) {
        base["IMAGERATIO"] = ratio ? Json::Value(*ratio) : Json::Value();
        base["STREAMMODE"] = mode ? Json::Value(*mode) : Json::Value();
    }
    if (!camera().cache().UpdateAllBaselnfo(base)) {
        XL_LOG(kLogError, "update baseinfo failed\n");
        return false;
    }
    table = base;
    return true;
}

bool CPanasonicConfigOprManager::getConfigEncode(Json::Value& table) {
    const std::optional<std::string> settings =
        sendGetRequest("/cgi-bin/setdata", "send http request about getConfigEncode failed!\n");
    if (!settings)
        return false;
    std::optional<Json::Value> base = modelledBase("Parser HttpMsg about getConfigEncode failed!\n");
    if (!base)
        return false;
    // The reply's own stream mode and ratio decide, and the cache learns them: a codec changed since the last
    // "Base" read is read, and streamed, as what it is now.
    const std::optional<std::string> mode = Panasonic::settingsValue(*settings, "STREAMMODE");
    const std::optional<std::string> ratio = imageRatioOf(*settings);
    if (mode)
        (*base)["STREAMMODE"] = *mode;
    if (ratio)
        (*base)["IMAGERATIO"] = *ratio;
    if (mode || ratio)
        camera().cache().UpdateAllBaselnfo(*base);
    const Json::Value parsed = Panasonic::parseEncode(*settings, RPC::readString(*base, {"STREAMMODE"}) == "1",
                                                      RPC::readString(*base, {"IMAGERATIO"}));
    if (!camera().cache().UpdateCurVideoEncInfo(parsed)) {
        XL_LOG(kLogError, "update Encode information failed\n");
        return false;
    }
    table = parsed;
    return true;
}

bool CPanasonicConfigOprManager::getCapabilityInformation(Json::Value& table) {
    const std::optional<std::string> text =
        sendGetRequest("/cgi-bin/get_capability", "send http request about getCapabilityInformation failed!\n");
    if (!text)
        return false;
    const std::optional<Json::Value> base = modelledBase("Parser HttpMsg about getCapabilityInformation failed!\n");
    if (!base)
        return false;
    const Json::Value parsed = Panasonic::parseCapability(*text, RPC::readString(*base, {"STREAMMODE"}) == "1",
                                                          RPC::readString(*base, {"IMAGERATIO"}));
    if (!camera().cache().UpdateCapabilityInfo(parsed)) {
        XL_LOG(kLogError, "update CapabilityInfo is failed\n");
        return false;
    }
    table = parsed;
    return true;
}

bool CPanasonicConfigOprManager::getConfigChannelTitle(Json::Value& table) {
    const std::optional<std::string> settings =
        sendGetRequest("/cgi-bin/setdata", "send http request about getConfigChannelTitle failed!\n");
    if (!settings || !modelledBase("parse HttpMsg about getConfigChannelTitle failed!\n"))
        return false;
    const std::optional<std::string> title = Panasonic::settingsValue(*settings, "OSDNAME");
    if (!title) {
        XL_LOG(kLogWarning, "ParserPanaSerial_ChannelTitle_Configer can't find value\n");
        XL_LOG(kLogError, "parse HttpMsg about getConfigChannelTitle failed!\n");
        return false;
    }
    Kit::writeChannelTitle(table, *title);
    return true;
}

bool CPanasonicConfigOprManager::setConfigEncode(const Json::Value& table) {
    const std::optional<std::string> target = Panasonic::EnocedJsonTableParsertoCGI(table);
    if (!target)
        return false;
    if (!Kit::cgiCommand(camera(), Kit::Query(*target), kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed!\n");
        return false;
    }
    // A codec change moves the stream to another path: the cache must learn it before the next stream opens.
    Json::Value base;
    camera().cache().GetAllBaselnfo(base);
    const std::string written =
        RPC::readString(table, {"Encode", 0, "MainFormat", 0, "Video", "Compression"}) == "H.264" ? "1" : "0";
    if (RPC::readString(base, {"STREAMMODE"}) != written) {
        Json::Value scratch;
        if (!getConfigEncode(scratch))
            XL_LOG(kLogError, "%s: the encoder could not be read after a codec change\n", kWho);
    }
    return true;
}

bool CPanasonicConfigOprManager::setConfigChannelTitle(const Json::Value& table) {
    XL_LOG(kLogDebug, "setConfigChannelTitle\n");
    const std::optional<std::string> title = Kit::readChannelTitle(table);
    if (!title) {
        XL_LOG(kLogError, "%s: a ChannelTitle table without a name\n", kWho);
        return false;
    }
    // Every byte but the unreserved ones is percent-encoded; the camera takes at most 255 characters.
    const std::string query = "camid=" + Kit::percentEncode(*title, "");
    if (query.size() > 255) {
        XL_LOG(kLogError, "%s: the title is too long for the camera\n", kWho);
        return false;
    }
    Kit::Query target("/cgi-bin/set_basic?");
    target.literal(query);
    if (!Kit::cgiCommand(camera(), target, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "setConfigChannelTitle:send http request about setConfigChannelTitle is failed\n");
        return false;
    }
    return true;
}

bool CPanasonicConfigOprManager::setTimeToIPC(const Json::Value& table) {
    XL_LOG(kLogInfo, "setTimeToIPC...\n");
    const std::optional<Kit::TimeSync> time = Kit::TimeSync::read(table);
    if (!time) {
        XL_LOG(kLogError, "%s: a TimeSync table that is no date and time\n", kWho);
        return false;
    }
    char query[160];
    std::snprintf(query, sizeof query,
                  "set_year=%d&set_month=%d&set_day=%d&set_hour=%d&set_min=%d&set_sec=%d&set_time=1", time->year,
                  time->month, time->day, time->hour, time->minute, time->second);
    Kit::Query target("/cgi-bin/set_basic?");
    target.literal(query);
    if (!Kit::cgiCommand(camera(), target, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "setTimeToIPC:send http request about setTimeToIPC is failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
