#include "adapters/brands/vivotek/Vivotek.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CVivotekMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (streamType() != Quelto::Media::kStreamMain && streamType() != Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "streamType is error\n");
        return std::nullopt;
    }
    if (channel() != 0) {
        XL_LOG(kLogError, "StartMediaSession: Invalid Remote Chalnnel ID!\n");
        return std::nullopt;
    }
    // The camera's main stream is the one with the 4.
    const char* path = streamType() == Quelto::Media::kStreamMain ? "/live4.sdp" : "/live.sdp";
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::none};
}

}  // namespace RPC::HttpRtsp
