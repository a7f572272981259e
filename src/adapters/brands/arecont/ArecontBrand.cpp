#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "adapters/brands/Brands.h"
#include "adapters/brands/arecont/Arecont.h"
#include "adapters/core/HttpRtspUtility.h"
#include "base/Json.h"
#include "base/Log.h"
#include "xenolink/Time.h"

namespace RPC::HttpRtsp {

namespace {

// Model numbers match anywhere in the model name.
bool hasAny(const std::string& model, std::initializer_list<std::string_view> numbers) {
    for (const std::string_view number : numbers)
        if (model.find(number) != std::string::npos)
            return true;
    return false;
}

// The models that stream one picture for both streams: their extra stream has no settings of its own.
bool isSingleStream(const std::string& model) { return hasAny(model, {"12186", "2805"}); }

unsigned sessionNumber(int offset) {
    return static_cast<unsigned>(offset) +
           static_cast<unsigned>(Quelto::Bascor::CTime::getCurrentMilliSecond() & 0xFFFF);
}

unsigned number(const Json::Value& format, const char* key) { return RPC::readUInt(format, {key}); }

// The quantiser of a format: its "Quality" under variable bit rate, else 16.
unsigned quantiser(const Json::Value& format) {
    return RPC::readString(format, {"BitRateControl"}) == "VBR" ? number(format, "Quality") : 16;
}

bool hasSize(const Json::Value& format, unsigned width, unsigned height) {
    return number(format, "Width") == width && number(format, "Height") == height;
}

using Request = CArecontMediaSession::Request;

// The request from the host's stored settings; nothing when the stream's own format is not stored.
std::optional<Request> fromSettings(const std::string& model, int channel, bool main, bool extra,
                                    const Json::Value& settings) {
    const Json::Value* mainFormat = RPC::findJson(settings, {"MainFormat"});
    const Json::Value* extraFormat = RPC::findJson(settings, {"ExtraFormat"});
    Request request;
    if (isSingleStream(model)) {
        if (mainFormat == nullptr || !mainFormat->isObject())
            return std::nullopt;
        const bool big = hasAny(model, {"12186"});
        request.width = big ? 2048 : 1920;
        request.height = big ? 1536 : 1080;
        request.mode = hasSize(*mainFormat, big ? 1024 : 960, big ? 768 : 576) ? "half" : "full";
        request.fps = number(*mainFormat, "FPS");
        request.bitRate = number(*mainFormat, "BitRate");
        request.qp = quantiser(*mainFormat);
        request.session = sessionNumber(channel + 1);
        return request;
    }
    if (!main && !extra)
        return request;
    const Json::Value* format = main ? mainFormat : extraFormat;
    if (format == nullptr || !format->isObject())
        return std::nullopt;
    request.width = number(*format, "Width");
    request.height = number(*format, "Height");
    if (extra && hasSize(*format, 640, 480)) {
        request.width = 1280;
        request.height = 960;
        request.mode = "half";
    }
    request.fps = number(*format, "FPS");
    request.bitRate = number(*format, "BitRate");
    request.qp = quantiser(*format);
    request.session = sessionNumber(channel + (main ? 1 : 2));
    return request;
}

// The default request of a model's stream, when the host has stored no settings for it.
Request defaults(const std::string& model, int channel, bool main, bool extra) {
    Request request;
    const auto set = [&](unsigned width, unsigned height, unsigned fps, unsigned bitRate, const char* mode,
                         int offset) {
        request = Request{.width = width,
                          .height = height,
                          .fps = fps,
                          .bitRate = bitRate,
                          .session = sessionNumber(channel + offset),
                          .mode = mode};
    };
    if (hasAny(model, {"1115", "1300", "1310", "1305", "1315"})) {
        if (main)
            set(704, 576, 25, 1024, "full", 1);
        else if (extra)
            set(1280, 960, 25, 1024, "half", 2);
    } else if (hasAny(model, {"8180", "8185", "8360", "8365"})) {
        set(1600, 1200, 10, 1024, "half", 2);
    } else if (hasAny(model, {"12186"})) {
        set(2048, 1536, 25, 1024, "full", 1);
    } else if (hasAny(model, {"2805"})) {
        set(1920, 1080, 25, 1024, "full", 1);
    } else if (main) {
        set(1280, 960, 25, 2048, "full", 1);
    } else if (extra) {
        set(1280, 960, 25, 1024, "half", 2);
    }
    return request;
}

Json::Value storedFormat(const Request& request) {
    Json::Value format(Json::objectValue);
    format["Width"] = request.width;
    format["Height"] = request.height;
    format["FPS"] = request.fps;
    format["BitRate"] = request.bitRate;
    format["Quality"] = request.qp;
    format["BitRateControl"] = "CBR";
    return format;
}

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

std::string CArecontMediaSession::url(const std::string& address, unsigned port, const std::string& model, int channel,
                                      const Request& r) {
    const std::string head = "rtsp://" + address + ":" + std::to_string(port);
    const int number = channel + 1;
    if (hasAny(model, {"8180", "8185", "8360", "8365"}))
        return head + format("/h264.sdp%d?res=%s&x0=0&y0=0&x1=%u&y1=%u&bitrate=%d&fps=%u&qp=%u&ssn=%u", number, "half",
                             r.width, r.height, 1024, r.fps, r.qp, r.session);
    // These models crop the window's bottom edge by 8 lines.
    if (hasAny(model, {"2100", "2105", "2110", "2115", "2155", "2815", "2825"}))
        return head + format("/h264.sdp?res=%s&x0=0&y0=0&x1=%u&y1=%u&bitrate=%u&fps=%u&qp=%u&ssn=%u", r.mode.c_str(),
                             r.width, r.height + 8, r.bitRate, r.fps, r.qp, r.session);
    if (hasAny(model, {"12186"})) {
        std::string url = head + format("/h264.sdp%d?res=%s&x0=0&y0=0&x1=%u&y1=%u&qp=%u", number, r.mode.c_str(),
                                        r.width, r.height, r.qp);
        XL_LOG(kLogError, "12186 ===%s\n", url.c_str());
        return url;
    }
    if (hasAny(model, {"2805"})) {
        std::string url =
            head + format("/h264.sdp?res=%s&x0=0&y0=0&x1=%u&y1=%u&qp=%u", r.mode.c_str(), r.width, r.height + 8, r.qp);
        XL_LOG(kLogError, "2805 ===%s\n", url.c_str());
        return url;
    }
    return head + format("/h264.sdp?res=%s&x0=0&y0=0&x1=%u&y1=%u&bitrate=%u&fps=%u&qp=%u&ssn=%u", r.mode.c_str(),
                         r.width, r.height, r.bitRate, r.fps, r.qp, r.session);
}

std::optional<Kit::StreamTarget> CArecontMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const bool main = streamType() == Quelto::Media::kStreamMain;
    const bool extra = streamType() == Quelto::Media::kStreamExtra;
    if (!main && !extra)
        XL_LOG(kLogError, "CArecontMediaSession's streamType is error\n");
    const std::optional<std::string> model = camera.model();
    if (!model) {
        XL_LOG(kLogError, "CArecontConfigOprManager::update baseinfo is failed\n");
        XL_LOG(kLogError, "CArecontMediaSession::GetManuFactoryModel failed!\n");
        return std::nullopt;
    }
    Json::Value settings;
    camera.cache().GetCurNVREncoderInfo(settings);
    std::optional<Request> request;
    if (!settings.isNull())
        request = fromSettings(*model, channel(), main, extra, settings);
    if (!request) {
        // A stream that the host never set plays its model's default row.
        request = defaults(*model, channel(), main, extra);
        if (settings.isNull()) {
            XL_LOG(kLogError, "Get CurNVREncoderInfo failed! Use default param!\n");
            Json::Value stored(Json::objectValue);
            stored["MainFormat"] = storedFormat(*request);
            if (!isSingleStream(*model))
                stored["ExtraFormat"] = storedFormat(*request);
            if (!camera.cache().UpdateCurNVREncoderInfo(stored)) {
                XL_LOG(kLogError, "Update CurNVREncoderInfo failed!\n");
                return std::nullopt;
            }
        }
    }
    Kit::StreamTarget target{.url = url(camera.address(), port, *model, channel(), *request),
                             .keepAlive = Kit::KeepAlive::none};
    const int rate = GetFrameRate(camera.address().c_str(), static_cast<int>(streamType()));
    target.frameRate = rate >= 1 && rate <= 30 ? rate : 25;
    XL_LOG(kLogInfo, "m_model[%s],url=%s\n", model->c_str(), target.url.c_str());
    return target;
}

const Kit::BrandRow& arecontBrand() {
    static const Kit::BrandRow row{.name = "Arecont",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CArecontMediaSession>,
                                   .events = Kit::eventsOf<CArecontEventHandle>,
                                   .config = Kit::configOf<CArecontConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
