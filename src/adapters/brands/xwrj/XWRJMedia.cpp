#include "adapters/brands/xwrj/XWRJ.h"
#include "base/HttpClient.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {
constexpr unsigned kXwrjPort = 7070;
}

std::optional<Kit::StreamTarget> CXWRJMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (streamType() != Quelto::Media::kStreamMain && streamType() != Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CXWRJMediaSession's streamType is error\n");
        return std::nullopt;
    }
    if (port != kXwrjPort)
        XL_LOG(kLogError, "RtspPort:%d is not 7070!\n", static_cast<int>(port));
    if (camera.server().socketType > 2)
        camera.http().setSocketType(1);
    XL_LOG(kLogInfo, "socketType = %d\n", static_cast<int>(camera.server().socketType));
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, kXwrjPort, ""), .keepAlive = Kit::KeepAlive::options};
}

}  // namespace RPC::HttpRtsp
