#include <cstdio>

#include "adapters/brands/Brands.h"
#include "adapters/brands/shany/Shany.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace Shany {

namespace {

// The pages give "key=value" fields joined by "&".
constexpr Kit::KeyValueFormat kFields{.separator = "=", .terminator = "&"};

// The camera's codec pair for two H.264 streams.
constexpr char kH264 = '1';
constexpr char kH264Combo = '2';

unsigned portOf(const Kit::KeyValueReader& page, const char* key) {
    const std::optional<long long> port = page.number(key);
    return port && *port >= 1 && *port <= 65535 ? static_cast<unsigned>(*port) : Kit::kDefaultRtspPort;
}

}  // namespace

bool ensureDualH264(const Kit::Camera& camera, const char* who, bool sayWhenSet) {
    const auto codecs = Kit::cgiCall(camera, Kit::Query("/stream_get.htm"), who, Kit::ReplyPolicy::ok);
    if (!codecs) {
        XL_LOG(kLogError, "Get Rtsp Port falied!\n");
        return false;
    }
    const Kit::KeyValueReader page(codecs->body, kFields);
    const std::optional<std::string> codec = page.value("videocodec");
    if (!codec) {
        XL_LOG(kLogError, "Get videocodec falied!\n");
        return false;
    }
    const std::optional<std::string> combo = page.value("videocodeccombo");
    if (!combo) {
        XL_LOG(kLogError, "Get videocodeccombo falied!\n");
        return false;
    }
    // Only the first character of each counts.
    if (codec->starts_with(kH264) && combo->starts_with(kH264Combo)) {
        if (sayWhenSet)
            std::printf("get stream h264+h264\n");
        return true;
    }
    if (!Kit::cgiCommand(camera, Kit::Query("/stream_set.htm?videocodec=1&videocodeccombo=2"), who,
                         Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "Get Rtsp Port falied!\n");
        return false;
    }
    return true;
}

std::optional<RtspPorts> readRtspPorts(const Kit::Camera& camera, const char* who) {
    const auto reply = Kit::cgiCall(camera, Kit::Query("/rtsp_get.htm"), who, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "Get Rtsp Port falied!\n");
        return std::nullopt;
    }
    const Kit::KeyValueReader page(reply->body, kFields);
    return RtspPorts{.main = portOf(page, "rtspport5"), .extra = portOf(page, "rtspport4")};
}

}  // namespace Shany

CShanyMediaSession::CShanyMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                       Quelto::Media::StreamType type)
    : CModelNamingSession(http, channel, mode, type) {
    XL_LOG(kLogDebug, "CShanyMediaSession::CShanyMediaSession\n");
}

std::optional<Kit::StreamTarget> CShanyMediaSession::target(const Kit::Camera& camera, unsigned) {
    const Quelto::Media::StreamType type = streamType();
    if (type != Quelto::Media::kStreamMain && type != Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CShanyMediaSession's streamType is error\n");
        return std::nullopt;
    }
    // Asked at every open: the camera may have been set otherwise since.
    if (!Shany::ensureDualH264(camera, "CShanyMediaSession", true)) {
        XL_LOG(kLogError, "Create rtsp 's url failed!\n");
        return std::nullopt;
    }
    const std::optional<Shany::RtspPorts> ports = Shany::readRtspPorts(camera, "CShanyMediaSession");
    if (!ports) {
        XL_LOG(kLogError, "Create rtsp 's url failed!\n");
        return std::nullopt;
    }
    const unsigned port = type == Quelto::Media::kStreamMain ? ports->main : ports->extra;
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, port, "/PSIA/Streaming/channels/2?videoCodecType=H.264"),
                             .keepAlive = Kit::KeepAlive::none,
                             .transport = 1};
    XL_LOG(kLogInfo, "url=%s\n", target.url.c_str());
    return target;
}

const Kit::BrandRow& shanyBrand() {
    static const Kit::BrandRow row{.name = "Shany",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CShanyMediaSession>,
                                   .ptz = Kit::ptzOf<CShanyPtzCtrl>,
                                   .events = Kit::eventsOf<CShanyEventHandle>,
                                   .config = Kit::configOf<CShanyConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
