#include <cstdio>

#include "adapters/brands/Brands.h"
#include "adapters/brands/sanyo/SANYO.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr unsigned kSANYORtspPort = 554;

}  // namespace

CSANYOMediaSession::CSANYOMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                       Quelto::Media::StreamType type)
    : CRtspMediaSession(http, channel, mode, type) {
    if (type != Quelto::Media::kStreamMain && type != Quelto::Media::kStreamExtra)
        XL_LOG(kLogError, "CSANYOMediaSession's streamType is error\n");
}

bool CSANYOMediaSession::GetManuFactoryModel(std::string& model) {
    Json::Value base;
    camera().cache().GetAllBaselnfo(base);
    const Json::Value* name = RPC::findJson(base, {"ModelName"});
    if (name == nullptr || !name->isString()) {
        XL_LOG(kLogError, "CSANYOMediaSession::Get All Base information failed\n");
        return false;
    }
    model = name->asString();
    return true;
}

std::optional<Kit::StreamTarget> CSANYOMediaSession::target(const Kit::Camera& camera, unsigned) {
    std::string path;
    if (streamType() == Quelto::Media::kStreamMain) {
        path = "/VideoInput/1/h264/1";
    } else if (streamType() == Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CSANYOMediaSession::can't support  extra stream\n");
        XL_LOG(kLogError, "CSANYOMediaSession: creat rtsp 's url failed!\n");
        return std::nullopt;
    }
    if (channel() > 0)
        path += "/ch_" + std::to_string(channel() + 1);
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, kSANYORtspPort, path), .keepAlive = Kit::KeepAlive::options};
    XL_LOG(kLogInfo, ">>>>>>>>>>>>>>>>>>>>>>>>>>url=%s\n", target.url.c_str());
    std::fprintf(stderr, ">>>>>start mediasession!!url:%s\n", target.url.c_str());
    return target;
}

const Kit::BrandRow& sanyoBrand() {
    static const Kit::BrandRow row{.name = "SANYO",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config},
                                   .session = &Kit::sessionOf<CSANYOMediaSession>,
                                   .ptz = Kit::ptzOf<CSANYOPtzCtrl>,
                                   .config = Kit::configOf<CSANYOConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
