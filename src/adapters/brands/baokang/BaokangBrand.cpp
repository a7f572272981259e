#include "adapters/brands/Brands.h"
#include "adapters/brands/baokang/Baokang.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CBaokangMediaSession::target(const Kit::Camera& camera, unsigned) {
    if (streamType() != Quelto::Media::kStreamMain && streamType() != Quelto::Media::kStreamExtra)
        XL_LOG(kLogError, "CBaokangMediaSession's streamType is error\n");
    const int port = camera.server().rtspPort;
    if (port < 0 || port > 65535) {
        XL_LOG(kLogError, "CBaokangMediaSession::creat rtsp 's url failed! port %d\n", port);
        return std::nullopt;
    }
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port == 0 ? Kit::kDefaultRtspPort : port, "/h264"),
                             .keepAlive = Kit::KeepAlive::wrapperDefault,
                             .transport = 1};
}

const Kit::BrandRow& baokangBrand() {
    static const Kit::BrandRow row{
        .name = "Baokang", .factories = {Kit::Factory::ptz}, .session = &Kit::sessionOf<CBaokangMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
