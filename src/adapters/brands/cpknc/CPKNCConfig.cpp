#include <array>

#include "adapters/brands/cpknc/CPKNC.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CCPKNCConfigOprManager";
constexpr const char* kList = "/cgi-bin/admin/param.cgi?action=list&group=";

struct ResolutionName {
    const char* camera;
    const char* host;
};

constexpr ResolutionName kResolutions[] = {
    {"1920x1080", "1080p"}, {"1080p", "1080p"},  {"1280x1024", "SXGA"}, {"sxga", "SXGA"},     {"1280x960", "1_3M"},
    {"1280x720", "720p"},   {"720p", "720p"},    {"1024x576", "XVGA"},  {"1024x768", "XVGA"}, {"800x480", "SVGA"},
    {"800x600", "SVGA"},    {"svga", "SVGA"},    {"640x368", "VGA"},    {"640x480", "VGA"},   {"vga", "VGA"},
    {"320x192", "QVGA"},    {"320x240", "QVGA"}, {"176x144", "QCIF"},   {"qcif", "QCIF"},     {"352x288", "CIF"},
    {"cif", "CIF"},         {"704x576", "D1"},   {"d1", "D1"},          {"704x288", "BCIF"},  {"2CIF", "BCIF"},
    {"640x360", "NHD"},     {"320x180", "QNHD"}, {"160x90", "QQNHD"},
};

// The eight stream profiles: a size and a role each; the profile group is the position, the stream index of
// the image settings the position plus one.
constexpr std::array<const char*, 8> kProfiles = {"1280x720main", "1280x720extra", "640x360main", "640x360extra",
                                                  "320x180main",  "320x180extra",  "160x90main",  "160x90extra"};

// The first line of a reply body.
std::string firstLine(const std::string& body) { return body.substr(0, body.find('\n')); }

// One stream as the camera's profile and rate control give it.
struct CameraStream {
    std::string codec;
    unsigned width = 0;
    unsigned height = 0;
    long long fps = 0;
    long long bitRate = 0;
    std::string mode;
};

}  // namespace

CCPKNCConfigOprManager::CCPKNCConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Capability", failureLogged([this](Json::Value& t) { return getCapabilityInformation(t); },
                                         "get Capability information failed\n"));
    alias("ALL", "Capability");
    addTable("Encode",
             failureLogged([this](Json::Value& t) { return getConfigEncode(t); }, "get Encode information failed\n"),
             [this](const Json::Value& t, int&) { return setConfigEncode(t); });
    writeOnlyEncode();
    addTable("Base", [this](Json::Value& t) {
        const bool read = getBaseInformation(t);
        if (!read)
            XL_LOG(kLogError, "get Base information failed\n");
        return read;
    });
}

std::string CCPKNCConfigOprManager::ResolveResolution(const std::string& resolution) {
    for (const ResolutionName& row : kResolutions)
        if (resolution == row.camera)
            return row.host;
    return "unsupported";
}

int CCPKNCConfigOprManager::findPosNVRResolution(const std::string& key) {
    for (size_t i = 0; i < kProfiles.size(); ++i)
        if (key == kProfiles[i])
            return static_cast<int>(i);
    return -1;
}

std::optional<std::string> CCPKNCConfigOprManager::sendGetRequest(const std::string& target, Kit::ReplyPolicy policy) {
    std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera(), Kit::Query(target), kWho, policy);
    if (!reply)
        return std::nullopt;
    return std::move(reply->body);
}

bool CCPKNCConfigOprManager::getBaseInformation(Json::Value& table) {
    std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera(), Kit::Query(std::string(kList) + "Brand.ProdShortName"),
                                                      kWho, Kit::ReplyPolicy::anyStatus);
    // No camera, or a wrong password, is no login; a camera that answers otherwise has no model to tell.
    if (!reply || reply->status == 401)
        return false;
    std::string model;
    if (reply->status == 200) {
        const auto value = Kit::KeyValueReader(reply->body, {.endOfTextEndsValue = false}).value("ProdShortName");
        if (!value) {
            XL_LOG(kLogError, "%s: the model reply [%s] has no value\n", kWho,
                   RPC::bodyForLog(firstLine(reply->body)).c_str());
            return false;
        }
        model = *value;
    }
    Kit::BaseInfo{.manufacturer = "CPKNC", .model = model}.write(table);
    Json::Value stored = table;
    if (!camera().cache().UpdateAllBaselnfo(stored)) {
        XL_LOG(kLogError, "update baseinfo failed\n");
        return false;
    }
    return true;
}

bool CCPKNCConfigOprManager::getCapabilityInformation(Json::Value& table) {
    const std::string forceH264 =
        "/cgi-bin/admin/config.cgi?Image.I0.Appearance1.Format=h264&Image.I0.Appearance2.Format=h264"
        "&Image.I0.Appearance3.Format=h264&Image.I0.Appearance4.Format=h264&Image.I0.Appearance5.Format=h264"
        "&Image.I0.Appearance6.Format=h264&Image.I0.Appearance7.Format=h264&Image.I0.Appearance8.Format=h264"
        "&action=update";
    if (!sendGetRequest(forceH264, Kit::ReplyPolicy::ok))
        XL_LOG(kLogError, "Send SetFormatH264 failed! strCgi=%s\n", forceH264.c_str());

    const std::optional<std::string> formats =
        sendGetRequest(std::string(kList) + "Properties.Image.Format", Kit::ReplyPolicy::ok);
    if (!formats) {
        XL_LOG(kLogError, "Get ImageFormat falied!\n");
        return false;
    }
    Kit::StreamCapability capability;
    if (formats->find("h264") != std::string::npos)
        capability.compressionTypes.emplace_back("H.264");
    if (formats->find("mpeg4") != std::string::npos)
        capability.compressionTypes.emplace_back("MPEG4");

    const std::optional<std::string> fps =
        sendGetRequest(std::string(kList) + "Image.I0.RateControl.MaxFPS", Kit::ReplyPolicy::ok);
    if (!fps) {
        XL_LOG(kLogError, "Get MaxFPS falied!\n");
        return false;
    }
    const auto maxFps = Kit::KeyValueReader(*fps).number("MaxFPS");
    capability.fpsMax = maxFps && *maxFps >= 0 && *maxFps <= 1000 ? static_cast<int>(*maxFps) : 0;

    const std::optional<std::string> sizes =
        sendGetRequest(std::string(kList) + "Properties.Image.Resolution", Kit::ReplyPolicy::ok);
    if (!sizes) {
        XL_LOG(kLogError, "Get ImageResolution falied!\n");
        return false;
    }
    for (const std::string& size : Kit::KeyValueReader(*sizes).list("Resolution", ',')) {
        const std::string host = ResolveResolution(size);
        if (host != "unsupported")
            capability.resolutionTypes.push_back(host);
    }

    Kit::CapabilityTable{.main = capability, .extra = capability, .mainAudio = true}.write(table);
    table[0]["ExtraFormat"][0]["AudioEnable"] = true;
    if (!camera().cache().UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed!\n");
        return false;
    }
    return true;
}

bool CCPKNCConfigOprManager::getConfigEncode(Json::Value& table) {
    Json::Value sizes;
    camera().cache().GetCurNVREncoderInfo(sizes);
    if (!sizes.isObject() || sizes.empty()) {
        XL_LOG(kLogError, "Get CurNVREncoderInfo failed!\n");
        return false;
    }
    const int positions[2] = {findPosNVRResolution(sizes.get("MainResolution", "").asString() + "main"),
                              findPosNVRResolution(sizes.get("ExtraResolution", "").asString() + "extra")};
    if (positions[0] < 0 || positions[1] < 0) {
        XL_LOG(kLogError, "findPosNVRResolution failed!\n");
        return false;
    }
    CameraStream streams[2];
    for (int i = 0; i < 2; ++i) {
        const char* role = i == 0 ? "Main" : "Extra";
        const std::optional<std::string> profile = sendGetRequest(
            std::string(kList) + "StreamProfile.S" + std::to_string(positions[i]) + ".Default.Parameters",
            Kit::ReplyPolicy::ok);
        if (!profile) {
            XL_LOG(kLogError, "Get %sEncode falied!\n", role);
            return false;
        }
        const Kit::KeyValueReader parameters(firstLine(*profile) + "&", {.terminator = "&"});
        CameraStream& stream = streams[i];
        stream.codec = parameters.value("videocodec").value_or("");
        const std::string resolution = parameters.value("resolution").value_or("");
        const size_t x = resolution.find('x', 1);
        const auto width = Kit::leadingNumber(resolution.substr(0, x == std::string::npos ? 0 : x));
        const auto height = Kit::leadingNumber(x == std::string::npos ? "" : resolution.substr(x + 1));
        if (!width || !height || *width < 0 || *height < 0 || *width > 0xFFFF || *height > 0xFFFF) {
            XL_LOG(kLogError, "Get Reslution falied!\n");
            return false;
        }
        stream.width = static_cast<unsigned>(*width);
        stream.height = static_cast<unsigned>(*height);
        stream.fps = parameters.number("fps").value_or(0);
        stream.bitRate = parameters.number("videobitrate").value_or(0);

        const std::optional<std::string> mode =
            sendGetRequest(std::string(kList) + "Image.I0.RateControl" + std::to_string(positions[i] + 1) + ".Mode",
                           Kit::ReplyPolicy::ok);
        if (!mode) {
            XL_LOG(kLogError, "Get %sEncode RateControl falied!\n", role);
            return false;
        }
        const std::string line = firstLine(*mode);
        const size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0) {
            XL_LOG(kLogError, "Find %sEncode RateControl  falied!\n", role);
            return false;
        }
        stream.mode = line.substr(equals + 1);
        if (!stream.mode.empty() && stream.mode.back() == '\r')
            stream.mode.pop_back();
    }

    // Audio that cannot be read is off.
    const std::string audioTarget = "/cgi-bin/admin/param.cgi?action=list&&group=Audio.A0.Enabled";
    bool audio = false;
    if (const auto reply = sendGetRequest(audioTarget, Kit::ReplyPolicy::ok))
        audio = Kit::KeyValueReader(*reply).value("Audio.A0.Enabled") == "yes";
    else
        XL_LOG(kLogError, "Send strAudioEnable failed! strCgi=%s\n", audioTarget.c_str());

    // The host's other members stay; an "Encode" of another shape is replaced, as indexing it would throw.
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    Json::Value& encode = table["Encode"];
    if (!encode.isArray())
        encode = Json::Value(Json::arrayValue);
    if (!encode[0].isObject())
        encode[0] = Json::Value(Json::objectValue);
    for (int i = 0; i < 2; ++i) {
        const CameraStream& stream = streams[i];
        Json::Value out(Json::objectValue);
        out["AudioEnable"] = audio;
        out["VideoEnable"] = true;
        Json::Value& video = out["Video"];
        if (stream.mode == "vbr" || stream.mode == "EVBR")
            video["BitRateControl"] = "VBR";
        else if (stream.mode == "cbr" || stream.mode == "ECBR")
            video["BitRateControl"] = "CBR";
        video["Quality"] = 6;
        video["Compression"] = stream.codec == "h264" ? "H.264" : stream.codec == "mpeg4" ? "MPEG4" : "MJPEG";
        video["Height"] = stream.height;
        video["Width"] = stream.width;
        video["BitRate"] = static_cast<Json::Int64>(stream.bitRate);
        video["FPS"] = static_cast<Json::Int64>(stream.fps);
        Json::Value& format = encode[0][i == 0 ? "MainFormat" : "ExtraFormat"];
        if (!format.isArray())
            format = Json::Value(Json::arrayValue);
        format[0] = out;
    }
    if (!camera().cache().UpdateCurVideoEncInfo(table)) {
        XL_LOG(kLogError, "UpdateCurVideoEncInfo failed\n");
        return false;
    }
    XL_LOG(kLogInfo, "getConfigEncode end =,= \n");
    return true;
}

bool CCPKNCConfigOprManager::setConfigEncode(const Json::Value& table) {
    const std::optional<Kit::EncodeTable> encode = Kit::EncodeTable::read(table);
    if (!encode || !encode->main || !encode->extra) {
        XL_LOG(kLogError, "%s: an Encode table without both streams is not written\n", kWho);
        return false;
    }
    const Kit::StreamSettings* streams[2] = {&*encode->main, &*encode->extra};
    std::string sizes[2];
    int positions[2];
    for (int i = 0; i < 2; ++i) {
        sizes[i] = std::to_string(streams[i]->video.width) + "x" + std::to_string(streams[i]->video.height);
        positions[i] = findPosNVRResolution(sizes[i] + (i == 0 ? "main" : "extra"));
    }
    if (positions[0] < 0 || positions[1] < 0) {
        XL_LOG(kLogError, "setConfigEncode  findPosNVRResolution failed!\n");
        return false;
    }
    std::string target = "/cgi-bin/admin/config.cgi?";
    for (int i = 0; i < 2; ++i) {
        const Kit::StreamSettings& stream = *streams[i];
        if (!stream.enabled)
            continue;
        const Kit::VideoSettings& video = stream.video;
        const int fps = video.fps.value_or(0);
        const int bitRate = video.bitRate.value_or(0);
        if (fps < 0 || bitRate < 0) {
            XL_LOG(kLogError, "%s: a negative frame rate or bit rate is not written\n", kWho);
            return false;
        }
        const std::string codec = video.compression == "H.264"                                  ? "h264"
                                  : video.compression == "MJPG" || video.compression == "MJPEG" ? "mjpeg"
                                                                                                : "mpeg4";
        const std::string mode = video.bitRateControl == "CBR" ? "cbr" : "vbr";
        const std::string index = std::to_string(positions[i] + 1);
        target.append("Image.I0.Appearance").append(index).append(".Format=").append(codec);
        target.append("&Image.I0.Stream").append(index).append(".FPS=").append(std::to_string(fps));
        target.append("&Image.I0.RateControl").append(index).append(".Mode=").append(mode);
        target.append("&Image.I0.RateControl").append(index).append(".TargetBitrate=");
        target.append(std::to_string(bitRate)).append("&");
    }
    target += "action=update";
    XL_LOG(kLogError, "strCgi.c_str()=%s\n", target.c_str());
    if (!sendGetRequest(target, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "Send http request about setConfigEncode failed! strCgi=%s\n", target.c_str());
        return false;
    }
    // Kept once the camera has taken them: the stream and the next read follow them.
    Json::Value record(Json::objectValue);
    record["MainResolution"] = sizes[0];
    record["ExtraResolution"] = sizes[1];
    camera().cache().UpdateCurNVREncoderInfo(record);
    return true;
}

}  // namespace RPC::HttpRtsp
