#include <array>
#include <climits>
#include <span>
#include <vector>

#include "adapters/brands/sanyo/SANYO.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Url.h"
#include "base/Utility.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CSANYOConfigOprManager";
constexpr const char* kCameraStatus = "/cgi-bin/cam_set.cgi?status=1";
constexpr const char* kCodecStatus = "/cgi-bin/codec_stream.cgi?status=1";
constexpr const char* kServedModel = "VCC-HD4000";
constexpr int kMaxFps = 25;
// The camera's code for its highest frame rate, which every write asks for.
constexpr int kFrameRateCode = 11;
constexpr int kMaxQuality = 5;

struct Size {
    int width;
    int height;
};

// One aspect ratio of the VCC-HD4000: its streams, each list from the smallest size up; the code of a size is
// its position.
struct Layout {
    std::string_view code;
    std::string_view mainCompression;
    std::span<const Size> main;
    std::span<const Size> extra;  // MJPEG, where the ratio has a second stream
};

constexpr Size k169H264[] = {{320, 180}, {640, 360}, {960, 540}, {1280, 720}};
constexpr Size k169Mjpeg[] = {{640, 360}, {1024, 576}, {1280, 720}};
constexpr Size k54H264[] = {{360, 288}, {720, 576}, {1080, 864}};
constexpr Size k43Mjpeg[] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}};
constexpr Size k43MjpegOnly[] = {{320, 240},  {640, 480},   {800, 600},  {1024, 768},
                                 {1280, 960}, {1600, 1200}, {2288, 1712}};
constexpr Size k169H264Only[] = {{320, 180}, {640, 360}, {960, 540}, {1280, 720}, {1920, 1080}};

constexpr Layout kLayouts[] = {
    {"0", "H.264", k169H264, k169Mjpeg},
    {"1", "H.264", k54H264, k43Mjpeg},
    {"2", "MJPEG", k43MjpegOnly, {}},
    {"3", "H.264", k169H264Only, {}},
};

const Layout* layoutOf(std::string_view code) {
    for (const Layout& layout : kLayouts)
        if (layout.code == code)
            return &layout;
    return nullptr;
}

// The codec settings of the status page that a VCC-HD4000 reports, each on a line "key:(value)".
constexpr std::array<const char*, 11> kCodecKeys = {
    "aspect_ratio",    "jpeg_resol", "jpeg_quality", "jframe_rate_admin", "h264_resol", "h264_quality",
    "h264_frame_rate", "jpeg_width", "jpeg_height",  "h264_width",        "h264_height"};

// The text of "key:" (or "key:(" ... ")" with `parenthesised`) up to the line end of that line; nothing when
// the key or the line end is missing, or the line does not close its parenthesis.
std::optional<std::string> statusValue(std::string_view page, std::string_view key, bool parenthesised) {
    for (size_t at = Kit::KeyValueReader::findWhole(page, key); at != std::string_view::npos;
         at = Kit::KeyValueReader::findWhole(page, key, at + 1)) {
        const std::string_view open = parenthesised ? ":(" : ":";
        size_t begin = at + key.size();
        if (page.compare(begin, open.size(), open) != 0)
            continue;
        begin += open.size();
        const size_t end = page.find("\r\n", begin);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view value = page.substr(begin, end - begin);
        if (parenthesised) {
            if (value.empty() || value.back() != ')')
                return std::nullopt;
            value.remove_suffix(1);
        }
        return std::string(value);
    }
    return std::nullopt;
}

int numberOf(const Json::Value& settings, const char* key) {
    const auto number = Kit::leadingNumber(RPC::readString(settings, {key}));
    return number && *number >= INT_MIN && *number <= INT_MAX ? static_cast<int>(*number) : 0;
}

int qualityOf(const Json::Value& stream) {
    const int quality = RPC::readInt(stream, {"Video", "Quality"});
    return quality >= 0 && quality <= kMaxQuality ? quality : kMaxQuality;
}

// One stream's "Video" as the codec settings give it.
void fillVideo(Json::Value& video, std::string_view compression, int width, int height, int quality) {
    video["Compression"] = std::string(compression);
    video["Width"] = width;
    video["Height"] = height;
    video["CustomResolutionName"] = RPC::resolutionName(width, height);
    video["Quality"] = quality;
    video["FPS"] = kMaxFps;
}

Json::Value sizeList(std::span<const Size> sizes) {
    Json::Value list(Json::arrayValue);
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
        list.append(std::to_string(it->width) + "x" + std::to_string(it->height));
    return list;
}

void fillCapability(Json::Value& format, std::string_view compression, std::span<const Size> sizes) {
    Json::Value& video = format[0]["Video"];
    video["FPSMax"] = kMaxFps;
    video["CompressionTypes"][0] = std::string(compression);
    const Json::Value list = sizeList(sizes);
    for (Json::ArrayIndex i = 0; i < list.size(); ++i)
        video["ResolutionTypes"][i] = list[i];
}

}  // namespace

CSANYOConfigOprManager::CSANYOConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return getBaseInformation(t); });
    alias("ALL", "Base");
    addTable("Capability", [this](Json::Value& t) { return getCapabilityInformation(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return getConfigEncode(t); },
        [this](const Json::Value& t, int&) { return setConfigEncode(t); });
}

CSANYOConfigOprManager::Learned CSANYOConfigOprManager::learned() const {
    std::lock_guard lock(m_mutex);
    return m_learned;
}

std::optional<std::string> CSANYOConfigOprManager::statusPage(const char* target, const char* failure) const {
    const auto reply = Kit::cgiCall(camera(), Kit::Query(target), kWho);
    if (!reply) {
        XL_LOG(kLogError, "%s", failure);
        return std::nullopt;
    }
    if (reply->body.empty()) {
        XL_LOG(kLogError, "inArgus invalid!\n");
        return std::nullopt;
    }
    return reply->body;
}

bool CSANYOConfigOprManager::getBaseInformation(Json::Value& table) {
    const auto page = statusPage(kCameraStatus, "send http request about getBaseInformation failed!\n");
    if (!page) {
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    Learned now;
    {
        std::lock_guard lock(m_mutex);
        // A page that names no model is the one model this manager knows.
        const bool named = Kit::KeyValueReader::findWhole(*page, "model_name") != std::string::npos;
        m_learned.model = named ? statusValue(*page, "model_name", false).value_or(std::string()) : kServedModel;
        if (auto tv = statusValue(*page, "tv_format", true))
            m_learned.tvFormat = *tv;
        now = m_learned;
    }
    Json::Value base(Json::objectValue);
    base["Manufacturer"] = "SANYO";
    base["ModelName"] = now.model;
    base["VideoStd"] = now.tvFormat;
    table = base;
    if (!camera().cache().UpdateAllBaselnfo(base)) {
        XL_LOG(kLogError, "update baseinfo is failed\n");
        return false;
    }
    return true;
}

bool CSANYOConfigOprManager::getCapabilityInformation(Json::Value& table) {
    const std::optional<std::string> model = camera().model();
    if (!model) {
        XL_LOG(kLogError, "get GetModelName from CHttpRtspDeviceBaseInfo failed\n");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_learned.model = *model;
    }
    const auto page = statusPage(kCodecStatus, "send http request about getCapabilityInformation failed!\n");
    if (!page) {
        XL_LOG(kLogError, "get Capability information failed\n");
        return false;
    }
    Learned now;
    {
        std::lock_guard lock(m_mutex);
        if (auto ratio = statusValue(*page, "aspect_ratio", true))
            m_learned.aspectRatio = *ratio;
        now = m_learned;
    }
    // Filled over what the host's table holds; a table of another layout is refused as it is.
    Json::Value scratch = table;
    try {
        Json::Value& channel = scratch[0];
        channel["VideoFormat"] = now.tvFormat == "1" ? "PAL" : "NTSC";
        if (now.model != kServedModel) {
            XL_LOG(kLogError, "does not recognize the camera model:%s\n", now.model.c_str());
            XL_LOG(kLogError, "get Capability information failed\n");
            table = std::move(scratch);
            return false;
        }
        if (const Layout* layout = layoutOf(now.aspectRatio)) {
            fillCapability(channel["MainFormat"], layout->mainCompression, layout->main);
            if (!layout->extra.empty())
                fillCapability(channel["ExtraFormat"], "MJPEG", layout->extra);
        }
    } catch (const Json::Exception&) {
        XL_LOG(kLogError, "%s::getCapabilityInformation: the host's table is not a capability table\n", kWho);
        return false;
    }
    if (!camera().cache().UpdateCapabilityInfo(scratch)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed\n");
        return false;
    }
    table = std::move(scratch);
    return true;
}

std::optional<int> CSANYOConfigOprManager::ResolutionToSANYO(int width, int height, bool h264) const {
    const std::string ratio = learned().aspectRatio;
    const Layout* layout = layoutOf(ratio);
    if (layout == nullptr)
        return std::nullopt;
    const std::span<const Size> sizes = layout->extra.empty() || h264 ? layout->main : layout->extra;
    const long long pixels = static_cast<long long>(width) * height;
    for (size_t i = 0; i < sizes.size(); ++i)
        if (static_cast<long long>(sizes[i].width) * sizes[i].height == pixels)
            return static_cast<int>(i);
    XL_LOG(kLogError,
           ratio == "0" ? "Can not recognize the ImageSize:%d,%d\n" : "Can not recognize the ImageSize:%d * %d\n",
           width, height);
    return std::nullopt;
}

bool CSANYOConfigOprManager::getConfigEncode(Json::Value& table) {
    XL_LOG(kLogInfo, "=_=CSANYOConfigOprManager::getConfigEncode()!\n");
    Json::Value scratch = table;
    const std::optional<Kit::EncodeSlots> slots = Kit::encodeSlots(scratch);
    if (!slots) {
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    // The settings are read for the one model, in the layout that a "Capability" read learned.
    const Learned now = learned();
    const Layout* layout = layoutOf(now.aspectRatio);
    if (now.model != kServedModel || layout == nullptr) {
        XL_LOG(kLogError, "getConfigEncode: model [%s] with aspect ratio [%s] has no settings to read\n",
               now.model.c_str(), now.aspectRatio.c_str());
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    const auto page = statusPage(kCodecStatus, "send http request about getConfigEncode failed!\n");
    if (!page) {
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    Json::Value settings(Json::objectValue);
    for (const char* key : kCodecKeys) {
        const auto value = statusValue(*page, key, true);
        if (!value) {
            XL_LOG(kLogError, "SANYOHD4000SerialVideo_Audio parser failure http respone is:%s\n",
                   RPC::bodyForLog(*page).c_str());
            XL_LOG(kLogError, "get Encode information failed\n");
            return false;
        }
        settings[key] = *value;
    }

    Json::Value& main = *slots->main;
    Json::Value& extra = *slots->extra;
    main = Json::Value(Json::objectValue);
    extra = Json::Value();
    main["VideoEnable"] = true;
    main["Video"]["FPSMax"] = kMaxFps;
    main["Video"]["BitRateControl"] = "VBR";
    main["Video"]["BitRate"] = 2048;
    const int jw = numberOf(settings, "jpeg_width"), jh = numberOf(settings, "jpeg_height");
    const int hw = numberOf(settings, "h264_width"), hh = numberOf(settings, "h264_height");
    const int jq = numberOf(settings, "jpeg_quality"), hq = numberOf(settings, "h264_quality");
    if (layout->mainCompression == "MJPEG")
        fillVideo(main["Video"], "MJPEG", jw, jh, jq);
    else
        fillVideo(main["Video"], "H.264", hw, hh, hq);
    extra["VideoEnable"] = !layout->extra.empty();
    if (!layout->extra.empty()) {
        fillVideo(extra["Video"], "MJPEG", jw, jh, jq);
        extra["Video"]["BitRateControl"] = "VBR";
        extra["Video"]["BitRate"] = 2048;
    }
    if (!camera().cache().UpdateCurVideoEncInfo(scratch)) {
        XL_LOG(kLogError, "update Encode information is failed\n");
        return false;
    }
    table = std::move(scratch);
    return true;
}

bool CSANYOConfigOprManager::setConfigEncode(const Json::Value& table) {
    Learned now = learned();
    if (now.model.empty()) {
        if (const std::optional<std::string> model = camera().model()) {
            std::lock_guard lock(m_mutex);
            m_learned.model = *model;
        } else {
            XL_LOG(kLogError, "get GetModelName from CHttpRtspDeviceBaseInfo failed\n");
        }
    }
    const Layout* layout = layoutOf(now.aspectRatio);
    if (layout == nullptr) {
        XL_LOG(kLogError, "setConfigEncode: no aspect ratio known; a \"Capability\" read comes first\n");
        return false;
    }
    const Json::Value* main = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    const Json::Value* extra = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 0});
    const Json::Value none;
    const Json::Value& mainStream = main != nullptr ? *main : none;
    const Json::Value& extraStream = extra != nullptr ? *extra : none;
    const auto sizeCode = [this](const Json::Value& stream, bool h264) {
        return ResolutionToSANYO(RPC::readInt(stream, {"Video", "Width"}), RPC::readInt(stream, {"Video", "Height"}),
                                 h264);
    };

    Kit::Query query("/cgi-bin/codec_stream.cgi");
    const std::optional<int> mainCode = sizeCode(mainStream, true);
    if (!mainCode)
        return false;
    if (!layout->extra.empty()) {
        // A table without the second stream leaves the camera's code for it unknown, which it is told as -1.
        int extraCode = -1;
        if (RPC::isJsonMember(extraStream, "Video", "Width") || RPC::isJsonMember(extraStream, "Video", "Height")) {
            const std::optional<int> code = sizeCode(extraStream, false);
            if (!code)
                return false;
            extraCode = *code;
        }
        query.add("jpeg_resol", extraCode).add("jframe_rate_admin", kFrameRateCode);
        query.add("jpeg_quality", qualityOf(extraStream)).add("h264_resol", *mainCode);
        query.add("h264_frame_rate", kFrameRateCode).add("h264_quality", qualityOf(mainStream));
    } else if (layout->mainCompression == "MJPEG") {
        query.add("jpeg_resol", *mainCode).add("jframe_rate_admin", kFrameRateCode);
        query.add("jpeg_quality", qualityOf(mainStream));
    } else {
        query.add("h264_resol", *mainCode).add("h264_frame_rate", kFrameRateCode);
        query.add("h264_quality", qualityOf(mainStream));
    }
    XL_LOG(kLogInfo, "setConfigEncode url:%s\n", query.target().c_str());
    if (!Kit::cgiCommand(camera(), query, kWho)) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
