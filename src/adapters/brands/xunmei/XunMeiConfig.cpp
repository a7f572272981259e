#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <tuple>

#include "adapters/brands/xunmei/Xunmei.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CXunMeiConfigOprManager";
constexpr const char* kVideoParam = "/cgi-bin/videoparam.cgi?action=";

// Blanks and line ends around a text between tags.
std::string trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    return std::string(text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1));
}

// The text from the end of `open` to the next `close`, searched from `from`; nothing when either is missing.
// `at` is left behind the closing tag.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close,
                                        size_t& at) {
    const size_t begin = text.find(open, at);
    if (begin == std::string_view::npos)
        return std::nullopt;
    const size_t end = text.find(close, begin + open.size());
    if (end == std::string_view::npos)
        return std::nullopt;
    at = end + close.size();
    return text.substr(begin + open.size(), end - begin - open.size());
}

std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
    size_t at = 0;
    return between(text, open, close, at);
}

// Whether a write's reply says the camera took it: a body without an "<error>" element.
bool accepted(const std::string& body) {
    if (body.empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        return false;
    }
    return !between(body, "<error>", "</error>");
}

// Width and height of a text "WxH", each from its leading digits; 0 for what has none.
std::pair<unsigned, unsigned> sizeOf(const std::string& text) {
    const size_t x = text.find('x');
    const auto number = [](std::string_view part) {
        const auto value = Kit::leadingNumber(part);
        return value && *value > 0 && *value <= 0xFFFF ? static_cast<unsigned>(*value) : 0u;
    };
    if (x == std::string::npos)
        return {number(text), 0};
    return {number(std::string_view(text).substr(0, x)), number(std::string_view(text).substr(x + 1))};
}

long long decimalOf(const std::string& text) { return Kit::leadingNumber(text).value_or(0); }

// Element 0 of the array `key` of `parent`, made an object; what is there of another kind is replaced.
Json::Value& firstOf(Json::Value& parent, const char* key) {
    Json::Value& array = parent[key];
    if (!array.isArray() || array.empty() || !array[0].isObject())
        array = Json::Value(Json::arrayValue), array.append(Json::Value(Json::objectValue));
    return array[0];
}

// A calendar field of "TimeSync", as text of digits; a number is taken as its digits.
std::optional<std::string> timeField(const Json::Value& table, const char* group, const char* field) {
    const Json::Value* value = RPC::findJson(table, {group, field});
    if (value == nullptr || !(value->isString() || value->isIntegral()))
        return std::nullopt;
    const std::string text = RPC::readString(table, {group, field});
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return text;
}

}  // namespace

CXunMeiConfigOprManager::CXunMeiConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    const auto reader = [this](bool (CXunMeiConfigOprManager::*read)(Json::Value&), const char* failure) -> Reader {
        return [this, read, failure](Json::Value& table) {
            const bool done = (this->*read)(table);
            if (!done)
                XL_LOG(kLogError, "%s", failure);
            return done;
        };
    };
    // Every write logs in first.
    const auto writer = [this](std::function<bool(const Json::Value&)> write) -> Writer {
        return [this, write = std::move(write)](const Json::Value& table, int&) { return logIn() && write(table); };
    };
    addTable("Base", reader(&CXunMeiConfigOprManager::getBaseInformation, "get Base information failed\n"));
    alias("ALL", "Base");
    addTable("Capability",
             reader(&CXunMeiConfigOprManager::getCapabilityInformation, "get Capability information failed\n"));
    addTable("Encode", reader(&CXunMeiConfigOprManager::getConfigEncode, "get Encode information failed\n"),
             writer([this](const Json::Value& table) {
                 const bool written = setConfigEncode(table);
                 XL_LOG(kLogError, "set encode config %d!\n", written ? 1 : 0);
                 return written;
             }));
    addTable("TimeSync", {}, writer([this](const Json::Value& table) { return setTimeToIPC(table); }));
    // The camera has no channel title; hosts have always had true for it.
    addTable(
        "ChannelTitle", [](Json::Value&) { return true; }, writer([](const Json::Value&) { return true; }));
    refuseUsualWithMember("get %s information failed\n");
}

std::optional<std::string> CXunMeiConfigOprManager::sendGetRequest(const Kit::Query& query) {
    std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera(), query, kWho, Kit::ReplyPolicy::ok);
    if (!reply)
        return std::nullopt;
    return std::move(reply->body);
}

bool CXunMeiConfigOprManager::logIn() {
    Kit::Query query("/cgi-bin/login.cgi");
    query.add("username", camera().user()).addSecret("password", camera().password());
    const std::optional<std::string> reply = sendGetRequest(query);
    if (!reply) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed!\n");
        return false;
    }
    if (!accepted(*reply)) {
        XL_LOG(kLogError, "login failed!\n");
        return false;
    }
    XL_LOG(kLogError, "login  success!\n");
    return true;
}

// ---- Base and the clock

bool CXunMeiConfigOprManager::getBaseInformation(Json::Value& table) {
    const std::optional<std::string> reply = sendGetRequest(Kit::Query("/cgi-bin/serverreport.cgi?action=get"));
    if (!reply) {
        XL_LOG(kLogError, "send http request about getBaseInformation failed!\n");
        return false;
    }
    if (reply->empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        XL_LOG(kLogError, "HttpMsg Parser failed!\n");
        return false;
    }
    const std::optional<std::string_view> model = between(*reply, "<DeviceIndex>", "</DeviceIndex>");
    if (!model)
        XL_LOG(kLogError, "Search ConfigKeyWord:%s failed!\n", "<DeviceIndex>");
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["ModelName"] = model ? Json::Value(trimmed(*model)) : Json::Value();
    table["Manufacturer"] = "XunMei";
    XL_LOG(kLogError, "BaseInfomation:%s\n", model ? trimmed(*model).c_str() : "");
    Json::Value stored = table;
    if (!camera().cache().UpdateAllBaselnfo(stored)) {
        XL_LOG(kLogError, "update baseinfo is failed\n");
        return false;
    }
    return true;
}

bool CXunMeiConfigOprManager::setTimeToIPC(const Json::Value& table) {
    XL_LOG(kLogError, "CXunMeiConfigOprManager::setTimeToIPC\n");
    const std::optional<std::string> fields[6] = {
        timeField(table, "Date", "Year"), timeField(table, "Date", "Month"),  timeField(table, "Date", "Day"),
        timeField(table, "Time", "Hour"), timeField(table, "Time", "Minute"), timeField(table, "Time", "Second")};
    std::string text;
    for (size_t i = 0; i < 6; ++i) {
        if (!fields[i]) {
            XL_LOG(kLogError, "%s: a TimeSync table without all six fields as digits is not written\n", kWho);
            return false;
        }
        // The year goes as the host wrote it; the others take a leading zero.
        const std::string field = i > 0 && fields[i]->size() < 2 ? "0" + *fields[i] : *fields[i];
        if (i == 3 && field != *fields[i])
            XL_LOG(kLogError, "hour %s\n", RPC::peerExcerpt(field).c_str());
        text += (i > 0 ? "-" : "") + field;
    }
    const std::optional<std::string> reply =
        sendGetRequest(Kit::Query("/cgi-bin/date.cgi?action=set&actname=manual&datetime=" + text));
    if (!reply) {
        XL_LOG(kLogError, "setTimeToIPC:send http request about setTimeToIPC is failed\n");
        return false;
    }
    return accepted(*reply);
}

// ---- Encode

std::optional<CXunMeiConfigOprManager::EncodeText> CXunMeiConfigOprManager::parseEncode(std::string_view body) {
    if (body.empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        return std::nullopt;
    }
    const auto block = [&](const char* open, const char* close) -> std::optional<std::string_view> {
        const size_t begin = body.find(open);
        if (begin == std::string_view::npos) {
            XL_LOG(kLogError, "Search ConfigKeyWord:%s failed!\n", open);
            return std::nullopt;
        }
        const auto text = between(body.substr(begin), open, close);
        if (!text)
            XL_LOG(kLogError, "search %s failed\n", close);
        return text;
    };
    // The fields of one section, each text as it stands between its tags.
    const auto fields = [](std::string_view text, const char* section, const char* sectionEnd,
                           std::initializer_list<std::pair<const char*, std::string*>> wanted) {
        const auto inner = between(text, section, sectionEnd);
        if (!inner) {
            XL_LOG(kLogError, "search %s failed\n", section);
            return false;
        }
        for (const auto& [open, out] : wanted) {
            const std::string_view name(open);
            const std::string close = "</" + std::string(name.substr(1, name.find_first_of(" >") - 1)) + ">";
            const auto value = between(*inner, open, close);
            if (!value) {
                XL_LOG(kLogError, "search %s failed\n", open);
                return false;
            }
            *out = trimmed(*value);
        }
        return true;
    };

    EncodeText encode;
    const auto vin = block("<vin>", "</vin>");
    if (!vin)
        return std::nullopt;
    const auto rate = between(*vin, "<framerate current=\"true\">", "</framerate>");
    if (!rate) {
        XL_LOG(kLogError, "search </vin> failed\n");
        return std::nullopt;
    }
    encode.frameRate = trimmed(*rate);

    const auto venc = block("<venc>", "</venc>");
    if (!venc)
        return std::nullopt;
    for (auto [section, sectionEnd, stream] :
         {std::tuple{"<main>", "</main>", &encode.main}, std::tuple{"<second>", "</second>", &encode.second}})
        if (!fields(*venc, section, sectionEnd,
                    {{"<enc_type>", &stream->encType}, {"<resolution current=\"true\">", &stream->resolution}}))
            return std::nullopt;

    const auto param = block("<param>", "</param>");
    if (!param)
        return std::nullopt;
    for (auto [section, sectionEnd, stream] :
         {std::tuple{"<main>", "</main>", &encode.main}, std::tuple{"<second>", "</second>", &encode.second}}) {
        // The camera lists its modes before the current one; a reply without the list is not one it gives.
        std::string modes;
        if (!fields(*param, section, sectionEnd,
                    {{"<bitrate_control>", &modes},
                     {"<bitrate_control current=\"true\">", &stream->bitrateControl},
                     {"<average_bitrate>", &stream->averageBitrate}}))
            return std::nullopt;
    }

    const size_t qualityAt = body.find("<quality>");
    const auto quality = qualityAt == std::string_view::npos
                             ? std::optional<std::string_view>()
                             : between(body.substr(qualityAt), "<quality>", "</quality>");
    if (!quality) {
        if (qualityAt == std::string_view::npos)
            XL_LOG(kLogError, "Search ConfigKeyWord:%s failed!\n", "<quality>");
        else
            XL_LOG(kLogError, "search </quality>failed\n");
        return std::nullopt;
    }
    encode.quality = trimmed(*quality);
    return encode;
}

bool CXunMeiConfigOprManager::getConfigEncode(Json::Value& table) {
    const std::optional<std::string> reply = sendGetRequest(Kit::Query(std::string(kVideoParam) + "get&group=video"));
    if (!reply) {
        XL_LOG(kLogError, "send http request about getConfigEncode failed!\n");
        return false;
    }
    const std::optional<EncodeText> encode = parseEncode(*reply);
    if (!encode) {
        XL_LOG(kLogError, "Parser HttpMsg about getCapabilityInformation failed!\n");
        return false;
    }
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    Json::Value& channel = firstOf(table, "Encode");
    const long long fps = decimalOf(encode->frameRate);
    for (auto [format, stream] : {std::pair{"MainFormat", &encode->main}, std::pair{"ExtraFormat", &encode->second}}) {
        Json::Value out(Json::objectValue);
        out["VideoEnable"] = true;
        Json::Value& video = out["Video"];
        // The camera's own word ("H264"); a write takes it back.
        video["Compression"] = stream->encType;
        const auto [width, height] = sizeOf(stream->resolution);
        video["Width"] = width;
        video["Height"] = height;
        video["BitRateControl"] = stream->bitrateControl;
        video["BitRate"] = static_cast<Json::Int64>(decimalOf(stream->averageBitrate) / 1024);
        video["FPS"] = static_cast<Json::Int64>(fps);
        firstOf(channel, format) = out;
    }
    if (!camera().cache().UpdateCurVideoEncInfo(table)) {
        XL_LOG(kLogError, "update Encode information is failed\n");
        return false;
    }
    return true;
}

std::string CXunMeiConfigOprManager::WxH2Resolution(int width, int height, bool secondStream) {
    struct Row {
        int width;
        int height;
        const char* text;
        const char* secondText;
    };
    // The 704-wide rows also take the 720 of the camera's own texts, which a read reports.
    static constexpr Row kRows[] = {
        {1920, 1080, "1920x1080", "1920x1080"}, {1280, 960, "1280x960", "1280x960"},
        {1280, 720, "1280x720", "1280x720"},    {704, 576, "720x576", "720x480"},
        {720, 576, "720x576", "720x480"},       {352, 288, "352x288", "352x240"},
        {352, 240, "352x240", "352x240"},       {704, 480, "720x480", "720x480"},
        {720, 480, "720x480", "720x480"},
    };
    for (const Row& row : kRows)
        if (row.width == width && row.height == height)
            return secondStream ? row.secondText : row.text;
    XL_LOG(kLogError, "No Such Resolution[%d %d] In XunMei IPC!\n", width, height);
    return {};
}

int CXunMeiConfigOprManager::frameRateStep(int fps) {
    // The camera's steps; 5, 10, 15, 20, 25 and rates above 30 go as they are.
    if (fps < 5)
        return 5;
    if (fps > 30 || fps % 5 == 0)
        return fps;
    if (fps > 20 && fps < 25)
        return 24;
    return (fps / 5 + 1) * 5;
}

std::optional<std::string> CXunMeiConfigOprManager::encodeRequest(const Json::Value& table) const {
    const Json::Value* main = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    const Json::Value* extra = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 0});
    if (main == nullptr || extra == nullptr || !main->isObject() || !extra->isObject() || main->empty() ||
        extra->empty()) {
        std::printf("%s:%d json table is nullvalue\n", "XunMeiConfig.cpp", __LINE__);
        return std::nullopt;
    }
    const auto codec = [](const Json::Value& stream) {
        const std::string compression = RPC::readString(stream, {"Video", "Compression"});
        return compression == "H.264" || compression == "H264" ? "H264" : "MJPEG";
    };
    const auto mode = [](const Json::Value& stream) {
        return RPC::readString(stream, {"Video", "BitRateControl"}) == "CBR" ? "CBR" : "VBR";
    };
    // Kilobits from the host, bits for the camera, whose field is a 32-bit number.
    const auto bitRate = [](const Json::Value& stream) -> std::optional<std::string> {
        const int64_t kilobits = RPC::readInt64(stream, {"Video", "BitRate"});
        if (kilobits < 0 || kilobits > INT32_MAX / 1024) {
            XL_LOG(kLogError, "%s: a bit rate of %lld kbit/s is not written\n", kWho, static_cast<long long>(kilobits));
            return std::nullopt;
        }
        return std::to_string(kilobits * 1024);
    };
    const std::optional<std::string> mainRate = bitRate(*main);
    if (!mainRate)
        return std::nullopt;
    const std::string resolution =
        WxH2Resolution(RPC::readInt(*main, {"Video", "Width"}), RPC::readInt(*main, {"Video", "Height"}), false);
    if (resolution.empty())
        return std::nullopt;
    std::string request = std::string(kVideoParam) + "set&group=video&mainstream=" + codec(*main) +
                          "&enc_main_resolution=" + resolution + "&main_average_bitrate=" + *mainRate +
                          "&main_bitrate_mode=" + mode(*main) +
                          "&Vin_framerate=" + std::to_string(frameRateStep(RPC::readInt(*main, {"Video", "FPS"})));
    if (RPC::readUInt(*extra, {"VideoEnable"}, RPC::readBool(*extra, {"VideoEnable"}) ? 1 : 0) == 1) {
        // The second stream's sizes depend on the main stream's; below 1280x720 it is always the NTSC D1.
        const int width = RPC::readInt(*extra, {"Video", "Width"});
        const int height = RPC::readInt(*extra, {"Video", "Height"});
        std::string second = "720x480";
        if (resolution == "1280x720" || resolution == "1920x1080")
            second = WxH2Resolution(width, height, true);
        else if (resolution == "1280x960")
            second = WxH2Resolution(width, height, false);
        const std::optional<std::string> extraRate = bitRate(*extra);
        if (second.empty() || !extraRate)
            return std::nullopt;
        request += std::string("&secondstream=") + codec(*extra) + "&enc_second_resolution=" + second +
                   "&second_average_bitrate=" + *extraRate + "&second_bitrate_mode=" + mode(*extra);
    }
    return request;
}

bool CXunMeiConfigOprManager::setConfigEncode(const Json::Value& table) {
    const std::optional<std::string> request = encodeRequest(table);
    if (!request) {
        XL_LOG(kLogError, "sJsonTableParser failed!\n");
        return false;
    }
    const std::optional<std::string> reply = sendGetRequest(Kit::Query(*request));
    if (!reply) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed!\n");
        return false;
    }
    if (!accepted(*reply)) {
        XL_LOG(kLogError, "Parser HttpMsg about setEncodeConfig failed!\n");
        return false;
    }
    return true;
}

// ---- Capability

std::string CXunMeiConfigOprManager::ResolveResolution(const std::string& resolution) {
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"1280x720", "720P"}, {"1280x960", "1_3M"}, {"1920x1080", "1080p"}, {"720x576", "D1"},
        {"720x480", "D1"},    {"352x288", "CIF"},   {"352x240", "CIF"},
    };
    for (const auto& [camera, host] : kNames)
        if (resolution == camera)
            return host;
    XL_LOG(kLogError, "No Such Resolution[%s] In XunMei IPC!\n", resolution.c_str());
    return {};
}

std::vector<CXunMeiConfigOprManager::ResolutionMode> CXunMeiConfigOprManager::parseResolutions(std::string_view body) {
    constexpr std::string_view kOpen = "<main_mode h264=\"true\" mjpeg=\"true\">";
    constexpr std::string_view kClose = "</main_mode>";
    constexpr std::string_view kSecondOpen = "<second_mode h264=\"true\" mjpeg=\"true\">";
    constexpr std::string_view kSecondClose = "</second_mode>";
    std::vector<ResolutionMode> modes;
    if (body.find(kOpen) == std::string_view::npos) {
        XL_LOG(kLogError, "Search ConfigKeyWord:%s failed!\n", std::string(kOpen).c_str());
        return modes;
    }
    size_t at = 0;
    while (const auto found = between(body, kOpen, kClose, at)) {
        std::string_view block = *found;
        // The block opens with a line end, then the main resolution on a line of its own.
        if (block.substr(0, 2) == "\r\n")
            block.remove_prefix(2);
        else if (!block.empty() && block.front() == '\n')
            block.remove_prefix(1);
        const size_t line = block.find('\n');
        if (line == std::string_view::npos)
            continue;
        ResolutionMode mode{.main = trimmed(block.substr(0, line)), .second = {}};
        size_t from = line;
        while (const auto second = between(block, kSecondOpen, kSecondClose, from))
            mode.second.push_back(trimmed(*second));
        modes.push_back(std::move(mode));
    }
    return modes;
}

bool CXunMeiConfigOprManager::getCapabilityInformation(Json::Value& table) {
    const std::optional<std::string> model = camera().model();
    if (!model)
        XL_LOG(kLogError, "get GetModelName from CHttpRtspDeviceBaseInfo failed\n");
    const std::optional<std::string> reply =
        sendGetRequest(Kit::Query(std::string(kVideoParam) + "get&group=resolution"));
    if (!reply) {
        XL_LOG(kLogError, "send http request about getCapabilityInformation failed!\n");
        return false;
    }
    if (reply->empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        XL_LOG(kLogError, "Parser HttpMsg about getCapabilityInformation failed!\n");
        return false;
    }
    const std::vector<ResolutionMode> modes = parseResolutions(*reply);

    if (!table.isArray() || table.empty() || !table[0].isObject())
        table = Json::Value(Json::arrayValue), table.append(Json::Value(Json::objectValue));
    Json::Value& record = table[0];
    record["VideoFormat"] = "PAL";
    Json::Value mainVideo(Json::objectValue);
    mainVideo["FPSMax"] = 30;
    mainVideo["CompressionTypes"] = Json::Value(Json::arrayValue);
    mainVideo["CompressionTypes"].append("H.264");
    Json::Value extraVideo(Json::objectValue);
    extraVideo["FPSMax"] = 30;
    extraVideo["CompressionTypes"] = mainVideo["CompressionTypes"];
    extraVideo["CompressionTypes"].append("MJPEG");

    // The F23W lists more main resolutions than it can give: only its first three count.
    const size_t count = model == "F23W" ? std::min<size_t>(3, modes.size()) : modes.size();
    std::vector<std::string> mainNames;
    std::vector<std::string> extraNames;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = ResolveResolution(modes[i].main);
        if (name.empty())
            continue;
        for (const std::string& text : modes[i].second) {
            const std::string second = ResolveResolution(text);
            if (!second.empty() && std::find(extraNames.begin(), extraNames.end(), second) == extraNames.end()) {
                extraVideo["ResolutionTypes"][static_cast<Json::ArrayIndex>(extraNames.size())] = second;
                extraNames.push_back(second);
            }
        }
        // A name keeps the position of the camera's text; a position without a new name stays empty.
        if (std::find(mainNames.begin(), mainNames.end(), name) == mainNames.end())
            mainVideo["ResolutionTypes"][static_cast<Json::ArrayIndex>(i)] = name;
        mainNames.push_back(name);
    }
    firstOf(record, "MainFormat")["Video"] = mainVideo;
    firstOf(record, "ExtraFormat")["Video"] = extraVideo;
    if (!camera().cache().UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
