#include "adapters/brands/Brands.h"
#include "adapters/brands/bellencoder/BellEncoder.h"
#include "base/HttpClient.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CBellEncoderMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (streamType() == Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CBellEncoderMediaSession: BellEncoder don't have extra stream\n");
        return std::nullopt;
    }
    if (streamType() != Quelto::Media::kStreamMain) {
        XL_LOG(kLogError, "CBellEncoderMediaSession's streamType is error\n");
        return std::nullopt;
    }
    // 0 and 1 choose TCP or UDP; anything above multicast is taken for UDP.
    if (camera.server().socketType > 2)
        camera.http().setSocketType(1);
    XL_LOG(kLogInfo, "CBellEncoderMediaSession: socketType %d\n", static_cast<int>(camera.server().socketType));
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, "/cam/realmonitor?channel=1&subtype=00"),
                             .keepAlive = Kit::KeepAlive::options,
                             .transport = 0};
}

const Kit::BrandRow& bellEncoderBrand() {
    static const Kit::BrandRow row{.name = "BellEncoder", .session = &Kit::sessionOf<CBellEncoderMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
