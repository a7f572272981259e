#include "adapters/brands/Brands.h"
#include "adapters/brands/privateeh/PrivateEH.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CPrivateEHMediaSession::target(const Kit::Camera& camera, unsigned) {
    if (static_cast<int>(streamType()) > 1) {
        XL_LOG(kLogError, "CPrivateEHMediaSession's streamType is error\n");
        return std::nullopt;
    }
    // The camera serves its stream on 554 whatever the device cache says.
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, Kit::kDefaultRtspPort, "/h264"),
                             .keepAlive = Kit::KeepAlive::getParameter};
}

const Kit::BrandRow& privateEHBrand() {
    static const Kit::BrandRow row{.name = "PrivateEH",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CPrivateEHMediaSession>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
