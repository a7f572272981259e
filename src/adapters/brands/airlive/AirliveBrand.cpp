#include "adapters/brands/Brands.h"
#include "adapters/brands/airlive/Airlive.h"
#include "adapters/kit/Cgi.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

Airlive::Dialect Airlive::dialectOf(const Kit::Camera& camera) {
    Json::Value base;
    camera.cache().GetAllBaselnfo(base);
    const std::string protocol = RPC::readString(base, {"CgiProtocol"});
    if (protocol == kMegapixel)
        return Dialect::megapixel;
    if (protocol == kVga)
        return Dialect::vga;
    return Dialect::none;
}

std::optional<Kit::StreamTarget> CAirliveMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const bool main = streamType() == Quelto::Media::kStreamMain;
    const bool extra = streamType() == Quelto::Media::kStreamExtra;
    if (!main && !extra)
        XL_LOG(kLogError, "CAirliveMediaSession's streamType is error\n");
    Kit::StreamTarget target{.keepAlive = Kit::KeepAlive::options};
    switch (Airlive::dialectOf(camera)) {
        case Airlive::Dialect::vga:
            target.url = Kit::rtspUrl(camera, port, "/video.mp4");
            return target;
        case Airlive::Dialect::megapixel: {
            Json::Value selection;
            if (!camera.cache().GetCurNVREncoderInfo(selection)) {
                XL_LOG(kLogError, "Get CurNVREncoderInfo failed!\n");
                return std::nullopt;
            }
            const std::string codec = main    ? RPC::readString(selection, {"MainFormat"})
                                      : extra ? RPC::readString(selection, {"ExtraFormat"})
                                              : "";
            const std::string size = main    ? RPC::readString(selection, {"MainResolution"})
                                     : extra ? RPC::readString(selection, {"ExtraResolution"})
                                             : "";
            target.url = Kit::rtspUrl(
                camera, port,
                "/media/media.amp?videocodec=" + Kit::percentEncode(codec) + "&resolution=" + Kit::percentEncode(size));
            return target;
        }
        case Airlive::Dialect::none:
            break;
    }
    XL_LOG(kLogError, "CAirliveMediaSession::CreatStreamUrl: the camera's CGI dialect is not known\n");
    return std::nullopt;
}

const Kit::BrandRow& airliveBrand() {
    static const Kit::BrandRow row{.name = "Airlive",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CAirliveMediaSession>,
                                   .events = Kit::eventsOf<CAirliveEventHandle>,
                                   .config = Kit::configOf<CAirliveConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
