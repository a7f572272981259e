#include "adapters/brands/yoko/YOKO.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CYOKOMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (streamType() != Quelto::Media::kStreamMain && streamType() != Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CYaanMediaSession's streamType is error\n");
        return std::nullopt;
    }
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, "/h264"), .keepAlive = Kit::KeepAlive::wrapperDefault};
}

}  // namespace RPC::HttpRtsp
