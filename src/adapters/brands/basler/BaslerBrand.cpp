#include "adapters/brands/Brands.h"
#include "adapters/brands/basler/Basler.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CBaslerMediaSession::target(const Kit::Camera& camera, unsigned) {
    std::string url = "rtsp://" + camera.address() + "/h264";
    if (streamType() == Quelto::Media::kStreamMain)
        url += "?streame=0";
    else if (streamType() == Quelto::Media::kStreamExtra)
        url += "?stream=1";
    else
        XL_LOG(kLogError, "CBaslerMediaSession's streamType is error\n");
    return Kit::StreamTarget{.url = url, .keepAlive = Kit::KeepAlive::none, .transport = 1};
}

const Kit::BrandRow& baslerBrand() {
    static const Kit::BrandRow row{
        .name = "Basler", .factories = {Kit::Factory::ptz}, .session = &Kit::sessionOf<CBaslerMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
