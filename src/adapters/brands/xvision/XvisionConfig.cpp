#include <algorithm>
#include <initializer_list>

#include "adapters/brands/xvision/Xvision.h"
#include "adapters/kit/DirectCgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CXvisionConfigOprManager";
constexpr int64_t kTimeoutMs = 2500;
constexpr const char* kProfiles = "/config.cgi?action=list&group=StreamProfile.S..Parameters";
// The extra stream's number in the camera's parameters is the main stream's plus this.
constexpr int kExtraOffset = 3;

struct Row {
    std::initializer_list<std::string_view> texts;
    XvisionResolution resolution;
};

// The camera's resolution texts, in the order they are looked up. Only the rows with a tag are streams of the
// camera's own profiles, with a number in its parameters.
const Row kRows[] = {
    {{"1920x1080", "1080p"}, {"1080p", 1920, 1080}},
    {{"1280x1024", "sxga"}, {"SXGA", 1280, 1024, "sxga", 1}},
    {{"1280x960"}, {"1_3M", 1280, 960}},
    {{"1280x720", "720p"}, {"720p", 1280, 720}},
    {{"1024x576"}, {"XVGA", 1024, 576}},
    {{"1024x768"}, {"XVGA", 1024, 768}},
    {{"800x480", "800x600", "svga"}, {"SVGA", 800, 600}},
    {{"640x368", "640x480", "vga"}, {"VGA", 640, 480, "vga", 2}},
    {{"320x192", "320x240", "qvga"}, {"QVGA", 320, 240, "qvga", 3}},
    {{"176x144", "qcif"}, {"QCIF", 176, 144}},
    {{"352x288", "cif"}, {"CIF", 352, 288}},
    {{"704x576", "d1"}, {"D1", 704, 576}},
    {{"704x288", "2CIF"}, {"BCIF", 704, 288}},
    {{"640x360"}, {"NHD", 640, 360}},
    {{"320x180"}, {"QNHD", 320, 180}},
    {{"qqvga", "160x128"}, {"QQVGA", 160, 128, "qqvga", 4}},
    {{"160x90"}, {"QQNHD", 160, 90}},
};

// One stream as its profile line and its rate-control mode give it.
struct Stream {
    XvisionResolution resolution;
    int fps = 0;
    int bitRate = 0;
    std::optional<std::string> bitRateControl{};
};

int number(const std::optional<std::string>& text) {
    return text ? static_cast<int>(Kit::leadingNumber(*text).value_or(0)) : 0;
}

std::optional<std::string> modeName(const std::string& mode) {
    if (mode == "vbr" || mode == "EVBR")
        return "VBR";
    if (mode == "cbr" || mode == "ECBR")
        return "CBR";
    return std::nullopt;
}

}  // namespace

std::optional<XvisionResolution> CXvisionConfigOprManager::resolveResolution(std::string_view text) {
    for (const Row& row : kRows)
        for (const std::string_view accepted : row.texts)
            if (accepted == text)
                return row.resolution;
    return std::nullopt;
}

CXvisionConfigOprManager::CXvisionConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Capability", [this](Json::Value& t) { return readCapability(t); });
    alias("ALL", "Capability");
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return readEncode(t); },
        [this](const Json::Value& t, int& result) { return writeEncode(t, result); });
    writeOnlyEncode();
}

// The reply's body. Replies are read whole: the end of a reply also ends its last line, which some cameras leave
// without a line end.
bool CXvisionConfigOprManager::request(const std::string& target, std::string& body) const {
    const std::optional<Kit::CgiReply> reply =
        Kit::directCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok, {.timeoutMs = kTimeoutMs});
    if (!reply)
        return false;
    body = reply->body;
    return true;
}

bool CXvisionConfigOprManager::readBase(Json::Value& table) {
    std::string body;
    if (!request("/cgi-bin/admin/param.cgi?action=list&group=Brand.ProdShortName", body)) {
        XL_LOG(kLogError, "Get Http Message Failed!\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    const std::optional<std::string> model =
        Kit::KeyValueReader(body, {.separator = "=", .terminator = "\n"}).value("ProdShortName");
    if (!model) {
        XL_LOG(kLogError, "Search KeyWord Failed!\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Manufacturer"] = "Xvision";
    table["ModelName"] = *model;
    camera().cache().UpdateAllBaselnfo(table);
    return true;
}

bool CXvisionConfigOprManager::readCapability(Json::Value& table) {
    std::string rate;
    std::string profiles;
    if (!request("/cgi-bin/admin/param.cgi?action=list&group=Image.I0.RateControl.MaxFPS", rate) ||
        !request(kProfiles, profiles)) {
        XL_LOG(kLogError, "Get MaxFPS falied!\n");
        XL_LOG(kLogError, "get Capability information failed\n");
        return false;
    }
    const int fpsMax = number(Kit::KeyValueReader(rate, {.separator = "=", .terminator = "\n"}).value("MaxFPS"));
    std::vector<std::string> h264;
    std::vector<std::string> mpeg4;
    const Kit::KeyValueReader lines(profiles, {.separator = "=", .terminator = "\n"});
    for (const std::string& line : lines.values("Parameters")) {
        const std::string resolution =
            Kit::KeyValueReader(line, {.separator = "=", .terminator = "&"}).value("resolution").value_or("");
        if (line.find("h264") != std::string::npos)
            h264.push_back(resolution);
        else if (line.find("mpeg4") != std::string::npos)
            mpeg4.push_back(resolution);
    }
    Json::Value filled = table.isArray() || table.isNull() ? table : Json::Value(Json::arrayValue);
    Json::Value& channel = filled[0];
    if (!channel.isObject())
        channel = Json::Value(Json::objectValue);
    channel["VideoFormat"] = "PAL";
    const auto stream = [&](const char* format, const char* compression, const std::vector<std::string>& list) {
        Json::Value& entry = channel[format][0];
        entry["AudioEnable"] = true;
        Json::Value& video = entry["Video"];
        video["FPSMax"] = fpsMax;
        video["CompressionTypes"] = Json::Value(Json::arrayValue);
        video["CompressionTypes"].append(compression);
        // The camera's positions are kept: a resolution outside the table leaves its place empty.
        Json::Value types(Json::arrayValue);
        for (const std::string& text : list) {
            const std::optional<XvisionResolution> row = resolveResolution(text);
            types.append(row ? Json::Value(std::string(row->name)) : Json::Value());
        }
        video["ResolutionTypes"] = types;
    };
    channel["MainFormat"] = Json::Value(Json::arrayValue);
    channel["ExtraFormat"] = Json::Value(Json::arrayValue);
    stream("MainFormat", "H.264", h264);
    stream("ExtraFormat", "MPEG4", mpeg4);
    table = filled;
    camera().cache().UpdateCapabilityInfo(table);
    // The streams the camera plays now, for "Encode" and the media session, unless some are recorded already.
    if (!recordedXvisionResolutions(camera()) && !h264.empty() && !mpeg4.empty())
        recordXvisionResolutions(camera(), {.main = h264.front(), .extra = mpeg4.front()});
    return true;
}

bool CXvisionConfigOprManager::readEncode(Json::Value& table) {
    const std::optional<XvisionResolutions> recorded = recordedXvisionResolutions(camera());
    if (!recorded) {
        XL_LOG(kLogError, "Get Xvision CurNVREncoderInfo is NULL!\n");
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    std::string profiles;
    if (!request(kProfiles, profiles)) {
        XL_LOG(kLogError, "Get Xvision StreamProfile failed!\n");
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    const auto readStream = [&](const char* which, const std::string& key, int offset) -> std::optional<Stream> {
        const size_t at = Kit::KeyValueReader::findWhole(profiles, key);
        if (at == std::string::npos) {
            XL_LOG(kLogError, "Get Xvision %s StreamProfile iKeyNum1 failed!\n", which);
            return std::nullopt;
        }
        const size_t end = std::min(profiles.find('\n', at), profiles.size());
        const Kit::KeyValueReader line(profiles.substr(at, end - at) + "&", {.separator = "=", .terminator = "&"});
        const std::optional<XvisionResolution> row = resolveResolution(line.value("resolution").value_or(""));
        if (!row) {
            XL_LOG(kLogError, "Get Xvision %s  ResolveResolution  failed!\n", which);
            return std::nullopt;
        }
        Stream stream{
            .resolution = *row, .fps = number(line.value("fps")), .bitRate = number(line.value("videobitrate"))};
        // A resolution of no profile of the camera's own has no rate control to read.
        if (row->keyNum == 0)
            return stream;
        std::string mode{};
        if (!request("/cgi-bin/admin/param.cgi?action=list&group=Image.I0.RateControl" +
                         std::to_string(row->keyNum + offset) + ".Mode",
                     mode)) {
            XL_LOG(kLogError, "Get Xvision %s BitRateControl failed!\n", which);
            return std::nullopt;
        }
        const std::optional<std::string> value =
            Kit::KeyValueReader(mode, {.separator = "=", .terminator = "\n"}).value("Mode");
        if (value)
            stream.bitRateControl = modeName(*value);
        return stream;
    };
    const std::optional<Stream> main = readStream("main", "videocodec=h264&resolution=" + recorded->main, 0);
    if (!main) {
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    const std::optional<Stream> extra =
        readStream("extra", "videocodec=mpeg4&resolution=" + recorded->extra, kExtraOffset);
    if (!extra) {
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    const auto format = [](const Stream& stream, const char* compression) {
        Json::Value entry(Json::objectValue);
        entry["VideoEnable"] = true;
        entry["AudioEnable"] = true;
        Json::Value& video = entry["Video"];
        video["Quality"] = 6;
        video["Compression"] = compression;
        video["Width"] = static_cast<Json::UInt>(stream.resolution.width);
        video["Height"] = static_cast<Json::UInt>(stream.resolution.height);
        video["BitRate"] = stream.bitRate;
        video["FPS"] = stream.fps;
        if (stream.bitRateControl)
            video["BitRateControl"] = *stream.bitRateControl;
        return entry;
    };
    Json::Value filled = table.isObject() ? table : Json::Value(Json::objectValue);
    if (!filled["Encode"].isArray())
        filled["Encode"] = Json::Value(Json::arrayValue);
    Json::Value& channel = filled["Encode"][0];
    if (!channel.isObject())
        channel = Json::Value(Json::objectValue);
    channel["MainFormat"] = Json::Value(Json::arrayValue);
    channel["ExtraFormat"] = Json::Value(Json::arrayValue);
    channel["MainFormat"][0] = format(*main, "H.264");
    channel["ExtraFormat"][0] = format(*extra, "MPEG4");
    table = filled;
    camera().cache().UpdateCurVideoEncInfo(table);
    XL_LOG(kLogInfo, "getConfigEncode end =,= \n");
    return true;
}

bool CXvisionConfigOprManager::writeEncode(const Json::Value& table, int& result) {
    struct Target {
        XvisionResolution row;
        bool enabled = false;
        int fps = 0;
        int bitRate = 0;
        std::string mode{};
    };
    const auto readTarget = [&](const char* format, const char* which) -> std::optional<Target> {
        const Json::Value* stream = RPC::findJson(table, {"Encode", 0, format, 0});
        if (stream == nullptr || !stream->isObject()) {
            XL_LOG(kLogError, "Set Xvision Encode: the table has no %s stream\n", which);
            return std::nullopt;
        }
        const std::string size = std::to_string(RPC::readUInt(*stream, {"Video", "Width"})) + "x" +
                                 std::to_string(RPC::readUInt(*stream, {"Video", "Height"}));
        const std::optional<XvisionResolution> row = resolveResolution(size);
        if (!row || row->keyNum == 0) {
            XL_LOG(kLogError, "Get Xvision %s set  ResolveResolution  failed!\n", which);
            return std::nullopt;
        }
        Target target{.row = *row, .enabled = RPC::readBool(*stream, {"VideoEnable"})};
        if (target.enabled) {
            const Json::Value* fps = RPC::findJson(*stream, {"Video", "FPS"});
            const Json::Value* rate = RPC::findJson(*stream, {"Video", "BitRate"});
            if (fps == nullptr || !fps->isIntegral() || rate == nullptr || !rate->isIntegral()) {
                XL_LOG(kLogError, "Set Xvision Encode: the %s stream has no frame rate or bit rate\n", which);
                return std::nullopt;
            }
            target.fps = RPC::readInt(*stream, {"Video", "FPS"});
            target.bitRate = RPC::readInt(*stream, {"Video", "BitRate"});
            target.mode = RPC::readString(*stream, {"Video", "BitRateControl"}) == "CBR" ? "cbr" : "vbr";
        }
        return target;
    };
    const std::optional<Target> main = readTarget("MainFormat", "main");
    if (!main)
        return false;
    const std::optional<Target> extra = readTarget("ExtraFormat", "extra");
    if (!extra)
        return false;
    std::string cgi = "/config.cgi?";
    const auto append = [&](const Target& target, int number) {
        if (!target.enabled)
            return;
        const std::string n = std::to_string(number);
        cgi += "Image.I0.Stream" + n + ".FPS=" + std::to_string(target.fps) + "&Image.I0.RateControl" + n +
               ".Mode=" + target.mode + "&Image.I0.RateControl" + n +
               ".TargetBitrate=" + std::to_string(target.bitRate) + "&";
    };
    append(*main, main->row.keyNum);
    append(*extra, extra->row.keyNum + kExtraOffset);
    cgi += "action=update";
    XL_LOG(kLogError, "strCgi.c_str()=%s\n", cgi.c_str());
    std::string body;
    if (!request(cgi, body)) {
        XL_LOG(kLogError, "Set Xvision Encode  Message Failed!\n");
        return false;
    }
    // The streams the next read and the media session use.
    recordXvisionResolutions(camera(), {.main = std::string(main->row.tag), .extra = std::string(extra->row.tag)});
    result = 1;
    return true;
}

}  // namespace RPC::HttpRtsp
