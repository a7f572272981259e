#include "adapters/brands/Brands.h"
#include "adapters/brands/lg/LG.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CLGMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const char* path = "";
    switch (static_cast<int>(streamType())) {
        case 0:
            path = "/Master-0";
            break;
        case 1:
            path = "/Slave-0";
            break;
        default:
            XL_LOG(kLogError, "CLGMediaSession's streamType is error\n");
            break;
    }
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::wrapperDefault};
}

const Kit::BrandRow& lgBrand() {
    static const Kit::BrandRow row{
        .name = "LG", .factories = {Kit::Factory::ptz}, .session = &Kit::sessionOf<CLGMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
