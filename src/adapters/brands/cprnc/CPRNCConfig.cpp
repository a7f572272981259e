#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "adapters/brands/cprnc/CPRNC.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CCPRNCConfigOprManager";
constexpr const char* kList = "/cgi-bin/admin/param.cgi?action=list";
constexpr const char* kFrameSkipModel = "CP-RNP-12D";

// The camera's texts, the size each row is filed under, the host's name and the text the camera takes when the
// size is written.
const Kit::ResolutionRow kResolutions[] = {
    {{"1920x1080", "1080p"}, "1920x1080", "1080p", "1080p"},
    {{"1280x1024", "sxga"}, "1280x1024", "SXGA", "sxga"},
    {{"1280x960"}, "1280x960", "1_3M", "1280x960"},
    {{"1280x720", "720p"}, "1280x720", "720p", "720p"},
    {{"1024x576", "1024x768"}, "1024x576", "XVGA", "xga"},
    {{"800x480", "800x600", "svga", "800x592"}, "800x480", "SVGA", "svga"},
    {{"640x368", "640x480", "vga"}, "640x368", "VGA", "vga"},
    {{"320x192", "320x240"}, "320x192", "QVGA", "320x240"},
    {{"176x144", "qcif"}, "176x144", "QCIF", "qcif"},
    {{"352x288", "cif"}, "352x288", "CIF", "cif"},
    {{"704x576", "d1"}, "704x576", "D1", "d1"},
    {{"704x288", "2CIF"}, "704x288", "BCIF", "2CIF"},
    {{"640x360"}, "640x360", "NHD", "640x360"},
    {{"320x180"}, "320x180", "QNHD", "320x180"},
    {{"160x90"}, "160x90", "QQNHD", "160x90"},
    {{"xga"}, "1024x768", "XVGA", "1024x768"},
};

// The frame rates of the frame-skip indexes 0 to 6.
constexpr std::array<int, 7> kFrameSkipRates = {25, 5, 2, 1, 12, 8, 6};

int numberOf(std::string_view text) {
    const std::optional<long long> number = Kit::leadingNumber(text);
    return number && *number >= INT_MIN && *number <= INT_MAX ? static_cast<int>(*number) : 0;
}

Json::Value oneElement(const Json::Value& element) {
    Json::Value array(Json::arrayValue);
    array.append(element);
    return array;
}

}  // namespace

CCPRNCConfigOprManager::CCPRNCConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Capability", failureLogged([this](Json::Value& t) { return getCapabilityInformation(t); },
                                         "get Capability information failed\n"));
    alias("ALL", "Capability");
    addTable("Encode",
             failureLogged([this](Json::Value& t) { return getConfigEncode(t); }, "get Encode information failed\n"),
             [this](const Json::Value& t, int&) { return setConfigEncode(t); });
    addTable("Base", [this](Json::Value& t) {
        if (!getBaseInformation(t)) {
            XL_LOG(kLogError, "get Base information failed\n");
            return false;
        }
        // The capabilities are read along with the identity, for the device cache; they decide the answer.
        Json::Value scratch;
        if (getCapabilityInformation(scratch))
            return true;
        XL_LOG(kLogError, "get Capability information failed!\n");
        return false;
    });

    writeOnlyEncode();
    readBaseAtStart();
}

std::optional<CCPRNCConfigOprManager::Resolution> CCPRNCConfigOprManager::ResolveResolution(std::string_view text) {
    const Kit::ResolutionRow* row = Kit::findRow(kResolutions, text);
    if (row == nullptr)
        return std::nullopt;
    // "1024x768" is 1024x768, though it is filed, and written, with 1024x576.
    const Kit::Size size = Kit::parseSize(text).value_or(Kit::parseSize(row->size).value_or(Kit::Size{}));
    return Resolution{size.width, size.height, row->tag, row->name};
}

std::optional<int> CCPRNCConfigOprManager::frameSkipRate(long long index) {
    if (index < 0 || index >= static_cast<long long>(kFrameSkipRates.size()))
        return std::nullopt;
    return kFrameSkipRates[static_cast<size_t>(index)];
}

int CCPRNCConfigOprManager::frameSkipIndex(int rate) {
    size_t best = 0;
    for (size_t i = 1; i < kFrameSkipRates.size(); ++i) {
        const long long distance = std::llabs(static_cast<long long>(kFrameSkipRates[i]) - rate);
        const long long bestDistance = std::llabs(static_cast<long long>(kFrameSkipRates[best]) - rate);
        if (distance < bestDistance || (distance == bestDistance && kFrameSkipRates[i] < kFrameSkipRates[best]))
            best = i;
    }
    return static_cast<int>(best);
}

bool CCPRNCConfigOprManager::skipsFrames() const {
    std::lock_guard lock(m_mutex);
    return m_model == kFrameSkipModel;
}

std::optional<std::string> CCPRNCConfigOprManager::sendGetRequest(const std::string& target, const char* failure) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, failure, target.c_str());
        return std::nullopt;
    }
    return reply->body;
}

bool CCPRNCConfigOprManager::getBaseInformation(Json::Value& table) {
    const auto body = sendGetRequest(std::string(kList) + "&group=Brand.ProdNbr", "Send URL err! url:%s\n");
    if (!body) {
        XL_LOG(kLogError, "get getBaseInformation failed\n");
        return false;
    }
    // "root.Brand.ProdNbr=<model>": the model runs from the first "=" to the line end.
    const size_t equals = body->find('=');
    if (equals == std::string::npos) {
        XL_LOG(kLogError, "get getBaseInformation failed: no model in the reply\n");
        return false;
    }
    std::string model = body->substr(equals + 1, body->find('\n', equals) - equals - 1);
    if (!model.empty() && model.back() == '\r')
        model.pop_back();
    Kit::BaseInfo{"CPRNC", model}.write(table);
    {
        std::lock_guard lock(m_mutex);
        m_model = model;
    }
    camera().cache().UpdateAllBaselnfo(table);
    return true;
}

bool CCPRNCConfigOprManager::getCapabilityInformation(Json::Value& table) {
    const std::string imageTarget = std::string(kList) + "&group=Properties.Image";
    const auto image = sendGetRequest(imageTarget, "Send strCapInfo failed! strCapInfo=%s\n");
    if (!image)
        return false;
    const auto rates = sendGetRequest(std::string(kList) + "&group=Image.I0.RateControl",
                                      "Send strCapFPSInfo failed! strCapInfo=%s\n");
    if (!rates)
        return false;
    const Kit::KeyValueReader imageReader(*image);

    Json::Value main(Json::objectValue);
    Json::Value& video = main["Video"];
    video["FPSMax"] = numberOf(Kit::KeyValueReader(*rates).value("MaxFPS").value_or(""));
    video["CompressionTypes"] = Json::Value(Json::arrayValue);
    for (const std::string& format : imageReader.list("Format", ',')) {
        if (format == "mjpeg")
            continue;
        video["CompressionTypes"].append(format == "h264" ? "H.264" : format == "mpeg4" ? "MPEG4" : "");
    }
    main["AudioEnable"] = true;
    // Each resolution keeps its place; one the table lacks leaves its place empty.
    Json::Value names(Json::arrayValue);
    const std::vector<std::string> resolutions = imageReader.list("Resolution", ',');
    for (size_t i = 0; i < resolutions.size(); ++i)
        if (const auto resolution = ResolveResolution(resolutions[i]))
            names[static_cast<Json::ArrayIndex>(i)] = std::string(resolution->host);
    video["ResolutionTypes"] = names;

    Json::Value record(Json::objectValue);
    record["VideoFormat"] = "PAL";
    record["MainFormat"] = oneElement(main);
    record["ExtraFormat"] = record["MainFormat"];
    table = oneElement(record);
    camera().cache().UpdateCapabilityInfo(table);
    return true;
}

bool CCPRNCConfigOprManager::getConfigEncode(Json::Value& table) {
    const bool skips = skipsFrames();
    const std::string target = std::string(kList) + "&group=Image.I0.Appearance&group=Image.I0.RateControl" +
                               (skips ? "&group=Frameskip" : "&group=Framerate");
    const auto body = sendGetRequest(target, "Send strCapInfo failed! strRecvBuff=%s\n");
    if (!body)
        return false;
    const Kit::KeyValueReader reader(*body);
    const auto text = [&](const char* key) {
        const auto value = reader.value(key);
        if (!value)
            XL_LOG(kLogError, "search keyWord[%s] failed!\n", key);
        return value.value_or("");
    };
    std::string mainFps;
    std::string extraFps;
    if (skips) {
        const std::string index = text("Frameskip.H264");
        const std::optional<int> rate = frameSkipRate(Kit::leadingNumber(index).value_or(-1));
        if (!rate)
            XL_LOG(kLogError, "frame skip index[%s] has no frame rate\n", index.c_str());
        mainFps = extraFps = rate ? std::to_string(*rate) : std::string();
    } else {
        mainFps = text("Framerate.H264");
        extraFps = text("Framerate.H264_2");
    }
    std::vector<std::string> resolutions = reader.list("Resolution", ',');
    resolutions.resize(std::max<size_t>(resolutions.size(), 3));

    const auto stream = [&](const std::string& resolution, const std::string& bitRate, const std::string& mode,
                            const std::string& fps, const char* missing) {
        Json::Value format(Json::objectValue);
        format["VideoEnable"] = true;
        Json::Value& video = format["Video"];
        video["BitRateControl"] = mode == "cbr" ? "CBR" : "VBR";
        video["Quality"] = 6;
        video["FPS"] = numberOf(fps);
        if (resolution != "disable" && !resolution.empty())
            video["Compression"] = "H.264";
        else
            XL_LOG(kLogInfo, missing, resolution.c_str());
        if (const auto size = ResolveResolution(resolution)) {
            video["Width"] = size->width;
            video["Height"] = size->height;
        }
        video["BitRate"] = numberOf(bitRate);
        return oneElement(format);
    };
    Json::Value encode(Json::objectValue);
    encode["MainFormat"] = stream(resolutions[1], text("H264Bitrate"), text("RateControl.H264Mode"), mainFps,
                                  "MsgRecvResolution[(unsigned int)1]=%s!\n");
    encode["ExtraFormat"] = stream(resolutions[2], text("H264_2Bitrate"), text("RateControl.H264_2Mode"), extraFps,
                                   "MsgRecvResolution[(unsigned int)2]=%s!\n");
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Encode"] = oneElement(encode);
    camera().cache().UpdateCurVideoEncInfo(table);
    XL_LOG(kLogInfo, "getConfigEncode end =,= \n");
    return true;
}

bool CCPRNCConfigOprManager::setConfigEncode(const Json::Value& table) {
    const Json::Value* encode = RPC::findJson(table, {"Encode", 0});
    if (encode == nullptr || !encode->isObject()) {
        XL_LOG(kLogError, "setConfigEncode(): the table holds no Encode\n");
        return false;
    }
    const Json::Value* main = RPC::findJson(*encode, {"MainFormat", 0});
    const Json::Value* extra = RPC::findJson(*encode, {"ExtraFormat", 0});
    const bool mainOn = main != nullptr && RPC::readUInt(*main, {"VideoEnable"}) == 1;
    const bool extraOn = extra != nullptr && RPC::readUInt(*extra, {"VideoEnable"}) == 1;
    const bool skips = skipsFrames();

    // The tag of a stream's size; nothing, after the log line, for a size the table lacks.
    const auto tagOf = [](const Json::Value& stream, const char* refused) -> std::optional<std::string> {
        const std::string size = std::to_string(RPC::readInt(stream, {"Video", "Width"})) + "x" +
                                 std::to_string(RPC::readInt(stream, {"Video", "Height"}));
        const auto resolution = ResolveResolution(size);
        if (!resolution) {
            XL_LOG(kLogError, refused, size.c_str());
            return std::nullopt;
        }
        return std::string(resolution->tag);
    };
    std::string mainTag;
    std::string extraTag;
    if (mainOn) {
        const auto tag = tagOf(*main, "setConfigEncode(): The resolution[%s] is not supported!\n");
        if (!tag)
            return false;
        mainTag = *tag;
    }
    if (extraOn) {
        const auto tag = tagOf(*extra, "setConfigEncode() The resolution[%s] is not supported !\n");
        if (!tag)
            return false;
        extraTag = *tag;
    }
    if (mainOn != extraOn) {
        // The resolution list names both streams: the one not written keeps the camera's current entry.
        const auto body = sendGetRequest(std::string(kList) + "&group=Image.I0.Appearance",
                                         "Send strCapInfo failed! strRecvBuff=%s\n");
        if (!body)
            return false;
        std::vector<std::string> current = Kit::KeyValueReader(*body).list("Resolution", ',');
        current.resize(std::max<size_t>(current.size(), 3));
        (mainOn ? extraTag : mainTag) = current[mainOn ? 2 : 1];
    }

    Kit::Query query("/cgi-bin/admin/param.cgi?action=update&");
    const auto number = [](const Json::Value& stream, const char* key) {
        return std::to_string(RPC::readInt(stream, {"Video", key}));
    };
    if (mainOn) {
        query.literal("Image.I0.Appearance.H264Bitrate=").literal(number(*main, "BitRate"));
        if (skips)
            query.literal("&Frameskip.H264=")
                .literal(std::to_string(frameSkipIndex(RPC::readInt(*main, {"Video", "FPS"}))));
        else
            query.literal("&Framerate.H264=").literal(number(*main, "FPS"));
        query.literal("&");
    }
    if (extraOn) {
        query.literal("Image.I0.Appearance.H264_2Bitrate=").literal(number(*extra, "BitRate")).literal("&");
        if (!skips)
            query.literal("Framerate.H264_2=").literal(number(*extra, "FPS")).literal("&");
    }
    if (mainOn || extraOn)
        query.literal("Image.I0.Appearance.Resolution=disable,").appendRaw(mainTag).literal(",").appendRaw(extraTag);
    XL_LOG(kLogError, "strCgi.c_str()=%s\n", query.logText().c_str());
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "Send http request about setConfigEncode failed! strCgi=%s\n", query.logText().c_str());
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
