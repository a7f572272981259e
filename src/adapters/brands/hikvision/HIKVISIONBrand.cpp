#include "adapters/brands/Brands.h"
#include "adapters/brands/hikvision/HIKVISION.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CHiKVisionMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const char* path = "";
    if (streamType() == Quelto::Media::kStreamMain)
        path = "/h264/ch1/main";
    else if (streamType() == Quelto::Media::kStreamExtra)
        path = "/h264/ch1/sub";
    else
        XL_LOG(kLogError, "CHiKVisionMediaSession's streamType is error\n");
    return Kit::StreamTarget{
        .url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::none, .transport = 0};
}

const Kit::BrandRow& hikvisionBrand() {
    static const Kit::BrandRow row{.name = "HIKVISION",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CHiKVisionMediaSession>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
