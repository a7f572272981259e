#include <algorithm>
#include <cstdlib>
#include <vector>

#include "adapters/brands/axis/AXIS.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CAXISConfigOprManager";

// The camera's texts and the host names they stand for; the first row that accepts a text wins.
const Kit::ResolutionRow kResolutions[] = {
    {{"704x576", "704x480", "D1", "4CIF"}, "704x576", "D1"},
    {{"352x576", "352x480", "HD1"}, "352x576", "HD1"},
    {{"704x288", "704x240", "2CIF"}, "704x288", "BCIF"},
    {{"352x288", "352x240", "CIF"}, "352x288", "CIF"},
    {{"176x144", "176x120", "QCIF"}, "176x144", "QCIF"},
    {{"640x480"}, "640x480", "VGA"},
    {{"320x240"}, "320x240", "QVGA"},
    {{"480x480"}, "480x480", "SVCD"},
    {{"160x120", "160x128"}, "160x128", "QQVGA"},
    {{"800x480", "800x600", "800x592"}, "800x600", "SVGA"},
    {{"1024x576", "1024x768"}, "1024x768", "XVGA"},
    {{"1280x800"}, "1280x800", "WXGA"},
    {{"1280x1024"}, "1280x1024", "SXGA"},
    {{"1600x1024"}, "1600x1024", "WSXGA"},
    {{"1600x1200"}, "1600x1200", "UXGA"},
    {{"1920x1200"}, "1920x1200", "WUXGA"},
    {{"240x192"}, "240x192", "LTF"},
    {{"1280x720"}, "1280x720", "720P"},
    {{"1920x1080"}, "1920x1080", "1080P"},
    {{"1280x960"}, "1280x960", "1_3M"},
    {{"1872x1408"}, "1872x1408", "2_5M"},
    {{"3744x1408"}, "3744x1408", "5M"},
    {{"2048x1536"}, "2048x1536", "3M"},
    {{"2432x2050"}, "2432x2050", "5_M"},
    {{"1216x1024"}, "1216x1024", "1_2M"},
    {{"1408x1024"}, "1408x1024", "1408_1024"},
    {{"3296x2472"}, "3296x2472", "8M"},
    {{"2560x1920"}, "2560x1920", "2560_1920"},
    {{"960x576", "960x480"}, "960x576", "960H"},
};

constexpr std::string_view kUnsupported[] = {"1024x640", "800x500", "800x450", "640x400", "640x360",
                                             "480x360",  "480x300", "480x270", "240x180", "320x200",
                                             "320x180",  "160x100", "160x90"};

std::pair<int, int> sizeOf(const std::string& text) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return {0, 0};
    return {std::atoi(text.substr(0, x).c_str()), std::atoi(text.substr(x + 1).c_str())};
}

// A profile's parameters: "videocodec=h264&resolution=1280x720&..." after the profile's own name.
const Kit::KeyValueFormat kProfile{.separator = "=", .terminator = "&"};

}  // namespace

CAXISConfigOprManager::CAXISConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    addTable("Capability", [this](Json::Value& t) { return readCapability(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return readEncode(t); },
        [this](const Json::Value& t, int&) { return writeEncode(t); });
    addTable(
        "ChannelTitle", [this](Json::Value& t) { return readChannelTitle(t); },
        [this](const Json::Value& t, int&) { return writeChannelTitle(t); });
    addTable(
        "MotionDetect", [this](Json::Value& t) { return readMotion(t); },
        [this](const Json::Value& t, int&) { return writeMotion(t); });
    addTable("TimeSync", {}, [this](const Json::Value& t, int&) { return writeTime(t); });
    // Known to the host and not read from this camera.
    for (const char* refused : {"VideoWidget", "VideoColor", "Network"})
        refuseLogged(refused, "get %s information failed\n");
    alias("ALL", "Base");

    readBaseAtStart();
    readAtStart({"Capability", "Encode", "ChannelTitle"});
}

std::optional<std::string> CAXISConfigOprManager::list(const std::string& target) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok);
    if (!reply)
        return std::nullopt;
    if (reply->body.empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        return std::nullopt;
    }
    return reply->body;
}

std::string CAXISConfigOprManager::ResolveResolution(const std::string& resolution, bool reverse) {
    std::lock_guard lock(m_mutex);
    if (reverse) {
        // The camera's own text of exactly that size first: of "800x480" and "800x600", 800x600 is the latter.
        if (const auto exact = m_mapAXISRes2QLRes.find(resolution); exact != m_mapAXISRes2QLRes.end())
            return exact->first;
        for (const auto& [text, canonical] : m_mapAXISRes2QLRes)
            if (canonical == resolution)
                return text;
        return {};
    }
    if (const Kit::ResolutionRow* row = Kit::findRow(kResolutions, resolution)) {
        m_mapAXISRes2QLRes[resolution] = std::string(row->size);
        return std::string(row->name);
    }
    if (std::find(std::begin(kUnsupported), std::end(kUnsupported), resolution) != std::end(kUnsupported)) {
        XL_LOG(kLogError, "unsupported res:%s\n", resolution.c_str());
        return "unsupported";
    }
    XL_LOG(kLogError, "No Such Resolution[%s] In AXIS IPC!\n", resolution.c_str());
    return {};
}

WH CAXISConfigOprManager::ConvertRes2WH(const std::string& resolution) {
    std::lock_guard lock(m_mutex);
    const auto found = m_mapAXISRes2QLRes.find(resolution);
    if (found == m_mapAXISRes2QLRes.end() || found->second.find('x') == std::string::npos) {
        XL_LOG(kLogError, "m_mapAXISRes2QLRes.size=%d,pos=%d,res=%s,temp=%s\n",
               static_cast<int>(m_mapAXISRes2QLRes.size()), -1, resolution.c_str(),
               found == m_mapAXISRes2QLRes.end() ? "" : found->second.c_str());
        return {};
    }
    const auto [width, height] = sizeOf(found->second);
    return {width, height};
}

bool CAXISConfigOprManager::readBase(Json::Value& table) {
    const auto body = list("/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr");
    if (!body) {
        XL_LOG(kLogError, "send http request about getBaseInformation failed!\n");
        return false;
    }
    const auto model = Kit::KeyValueReader(*body).value("root.brand.prodnbr");
    if (!model) {
        XL_LOG(kLogError, "parse HttpMsg about getBaseInformation failed!\n");
        return false;
    }
    Kit::BaseInfo{"AXIS", *model}.write(table);
    camera().cache().UpdateAllBaselnfo(table);
    return true;
}

bool CAXISConfigOprManager::readCapability(Json::Value& table) {
    const auto body = list("/axis-cgi/param.cgi?action=list&group=Properties.Image");
    if (!body) {
        XL_LOG(kLogError, "send http request about getCapabilityInformation failed!\n");
        return false;
    }
    std::vector<std::string> sizes;
    for (const std::string& item : Kit::KeyValueReader(*body).list("root.Properties.Image.Resolution", ','))
        if (item.find('x') != std::string::npos)
            sizes.push_back(item);
    // Largest first, by width and then by height.
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const std::string& a, const std::string& b) { return sizeOf(a) > sizeOf(b); });

    Kit::CapabilityTable capability;
    capability.main.compressionTypes = {"H.264"};
    capability.main.fpsMax = 30;
    for (const std::string& size : sizes) {
        const std::string name = ResolveResolution(size, false);
        // An unknown size is logged by the lookup and left out, like an unsupported one.
        if (!name.empty() && name != "unsupported")
            capability.main.resolutionTypes.push_back(name);
    }
    capability.extra = capability.main;
    capability.write(table);
    camera().cache().UpdateCapabilityInfo(table);
    std::lock_guard lock(m_mutex);
    m_capabilityRead = true;
    return true;
}

void CAXISConfigOprManager::learnSizes() {
    {
        std::lock_guard lock(m_mutex);
        if (m_capabilityRead)
            return;
    }
    // Not read at construction, as from a camera that left its first requests unanswered: read now. Where it
    // still fails, the sizes are as unknown as before.
    Json::Value scratch;
    readCapability(scratch);
}

bool CAXISConfigOprManager::readEncode(Json::Value& table) {
    learnSizes();
    Json::Value streams[2];
    const char* const groups[2] = {"StreamProfile.S0.Parameters", "StreamProfile.S1.Parameters"};
    for (int s = 0; s < 2; ++s) {
        const auto body = list(std::string("/axis-cgi/param.cgi?action=list&group=") + groups[s]);
        if (!body) {
            XL_LOG(kLogError, s == 0 ? "send http request about getConfigEncode failed!\n"
                                     : "send http request about getConfigEncode extra_stream failed!\n");
            return false;
        }
        const Kit::KeyValueReader profile(*body, kProfile);
        Json::Value& parsed = streams[s];
        for (const char* key : {"videocodec", "resolution", "fps"}) {
            const auto value = profile.value(key);
            if (!value) {
                XL_LOG(kLogError, "Search ConfigKeyWord:%s failed!\n", key);
                XL_LOG(kLogError, s == 0 ? "parse HttpMsg about getConfigEncode main_stream failed!\n"
                                         : "parse HttpMsg about getConfigEncode extra_stream failed!\n");
                return false;
            }
            parsed[key] = *value;
        }
        if (parsed["fps"].asString() == "0")
            parsed["fps"] = "30";
        for (const char* key : {"compression", "videokeyframeinterval"})
            if (const auto value = profile.value(key))
                parsed[key] = *value;
        if (const auto rate = profile.value("videobitrate")) {
            parsed["BitRateControl"] = *rate == "0" ? "vbr" : "cbr";
            parsed["videobitrate"] = *rate == "0" ? std::string("2048") : *rate;
        }
    }

    Kit::EncodeTable encode;
    for (int s = 0; s < 2; ++s) {
        const Json::Value& parsed = streams[s];
        Kit::StreamSettings stream{.enabled = true};
        Kit::VideoSettings& video = stream.video;
        video.compression = parsed["videocodec"].asString();
        video.quality = 6;
        if (parsed.isMember("compression"))
            video.quality = 6 - std::atoi(parsed["compression"].asCString()) / 20;
        const WH size = ConvertRes2WH(parsed["resolution"].asString());
        video.width = size.width;
        video.height = size.height;
        video.fps = std::atoi(parsed["fps"].asCString());
        video.bitRate = parsed.isMember("videobitrate") ? std::atoi(parsed["videobitrate"].asCString()) : 0;
        video.gop =
            parsed.isMember("videokeyframeinterval") ? std::atoi(parsed["videokeyframeinterval"].asCString()) : 2;
        if (streams[0].isMember("BitRateControl"))
            video.bitRateControl = parsed["BitRateControl"].asString() == "vbr" ? "VBR" : "CBR";
        (s == 0 ? encode.main : encode.extra) = stream;
    }
    encode.write(table);
    camera().cache().UpdateCurVideoEncInfo(table);
    return true;
}

bool CAXISConfigOprManager::writeEncode(const Json::Value& table) {
    if (!Kit::EncodeTable::read(table)) {
        XL_LOG(kLogError, "setConfigEncode: the table holds no \"Encode\" record\n");
        return false;
    }
    learnSizes();
    Kit::Query query("/axis-cgi/param.cgi?action=update");
    const char* const formats[2] = {"MainFormat", "ExtraFormat"};
    const char* const keys[2] = {"&root_StreamProfile_S0_Parameters=", "&root_StreamProfile_S1_Parameters="};
    for (int s = 0; s < 2; ++s) {
        const Json::Value* stream = RPC::findJson(table, {"Encode", 0, formats[s], 0});
        if (stream == nullptr || RPC::readUInt(*stream, {"VideoEnable"}) != 1)
            continue;
        const std::string size = std::to_string(RPC::readUInt(*stream, {"Video", "Width"})) + "x" +
                                 std::to_string(RPC::readUInt(*stream, {"Video", "Height"}));
        const std::string resolution = ResolveResolution(size, true);
        if (resolution.empty()) {
            XL_LOG(kLogError, "setConfigEncode() The resolution[%s] is not supported !\n", size.c_str());
            return false;
        }
        // The codec word that a read reports is taken back as the host's name for it.
        const std::string compression = RPC::readString(*stream, {"Video", "Compression"});
        const char* codec = compression == "H.264" || compression == "h264" ? "h264" : "mpeg4";
        const std::string parameters =
            "resolution=" + resolution + "%26fps=" + std::to_string(RPC::readInt(*stream, {"Video", "FPS"})) +
            "%26h264profile=main%26videobitrate=" + std::to_string(RPC::readInt(*stream, {"Video", "BitRate"})) +
            "%26videocodec=" + codec +
            "%26videokeyframeinterval=" + std::to_string(RPC::readInt(*stream, {"Video", "GOP"})) +
            "%26compression=" + std::to_string((6 - RPC::readInt(*stream, {"Video", "Quality"})) * 20);
        query.literal(keys[s]).literal(parameters);
    }
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "setConfigEncode:send http request about setConfigEncode is failed\n");
        return false;
    }
    return true;
}

bool CAXISConfigOprManager::readChannelTitle(Json::Value& table) {
    const auto body = list("/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String");
    if (!body) {
        XL_LOG(kLogError, "send http request about getConfigChannelTitle failed!\n");
        return false;
    }
    // The whole line: a title may hold "&".
    const auto title = Kit::KeyValueReader(*body).value("root.Image.I0.Text.String");
    if (!title) {
        XL_LOG(kLogError, "Search ChannelTitle failed!\n");
        return false;
    }
    Kit::writeChannelTitle(table, *title);
    return true;
}

bool CAXISConfigOprManager::writeChannelTitle(const Json::Value& table) {
    const auto title = Kit::readChannelTitle(table);
    if (!title)
        return false;
    Kit::Query query("/axis-cgi/param.cgi?action=update");
    query.literal("&root.Image.I0.Text.String=" + Kit::percentEncode(*title, ""));
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "setConfigChannelTitle:send http request about setConfigChannelTitle is failed\n");
        return false;
    }
    return true;
}

namespace {

// The sensitivity of each motion window, in the camera's order; nothing when the list has none.
std::optional<std::vector<int>> sensitivities(const std::string& body) {
    const Kit::KeyValueReader reader(body, {.endOfTextEndsValue = false});
    std::vector<int> levels;
    for (const std::string& value : reader.values("Sensitivity"))
        levels.push_back(static_cast<int>(Kit::leadingNumber(value).value_or(0)));
    if (levels.empty())
        return std::nullopt;
    return levels;
}

}  // namespace

bool CAXISConfigOprManager::readMotion(Json::Value& table) {
    const auto body = list("/axis-cgi/operator/param.cgi?action=list&group=Motion");
    if (!body)
        return false;
    const auto levels = sensitivities(*body);
    if (!levels)
        return false;
    Kit::MotionDetect{.enabled = true, .levels = *levels}.write(table["MotionDetect"]);
    return true;
}

bool CAXISConfigOprManager::writeMotion(const Json::Value& table) {
    const Json::Value* motion = RPC::findJson(table, {"MotionDetect"});
    const Json::Value* levels = motion != nullptr ? RPC::findJson(*motion, {"Level"}) : nullptr;
    if (levels == nullptr || !levels->isArray() || levels->empty()) {
        XL_LOG(kLogInfo, "table do not have right node\n");
        XL_LOG(kLogError, "set MotionDetect information failed\n");
        return false;
    }
    std::vector<int> wanted;
    for (const Json::Value& level : *levels) {
        if (!level.isNumeric()) {
            XL_LOG(kLogError, "set MotionDetect information failed\n");
            return false;
        }
        wanted.push_back(RPC::readInt(level, {}));
    }
    const auto body = list("/axis-cgi/operator/param.cgi?action=list&group=Motion");
    const auto windows = body ? sensitivities(*body) : std::nullopt;
    if (!windows) {
        XL_LOG(kLogInfo, "get motion sensitivity failed\n");
        XL_LOG(kLogError, "set MotionDetect information failed\n");
        return false;
    }
    Kit::Query query("/axis-cgi/operator/param.cgi?action=update");
    for (size_t i = 0; i < windows->size(); ++i)
        query.add("root.Motion.M" + std::to_string(i) + ".Sensitivity", i < wanted.size() ? wanted[i] : wanted[0]);
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "set MotionDetect information failed\n");
        return false;
    }
    return true;
}

bool CAXISConfigOprManager::writeTime(const Json::Value& table) {
    XL_LOG(kLogInfo, "setTimeToIPC...\n");
    const auto time = Kit::TimeSync::read(table);
    if (!time)
        return false;
    Kit::Query query("/axis-cgi/date.cgi?action=set");
    query.add("year", time->year).add("month", time->month).add("day", time->day);
    query.add("hour", time->hour).add("minute", time->minute).add("second", time->second);
    const auto reply = Kit::cgiCall(camera(), query, kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "setTimeToIPC:send http request about setTimeToIPC is failed\n");
        return false;
    }
    if (reply->body.find("Not allowed when NTP sync is enabled") != std::string::npos) {
        XL_LOG(kLogError, "setTimeToIPC is failed, The MSG is: \"Not allowed when NTP sync is enabled\"\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
