#include "adapters/brands/xunmei/Xunmei.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CXunMeiMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (streamType() != Quelto::Media::kStreamMain && streamType() != Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CXunMeiMediaSession's streamType is error\n");
        return std::nullopt;
    }
    // User information of a URL (RFC 3986, 3.2.1): everything but the unreserved characters is encoded.
    const std::string userInfo =
        Kit::percentEncode(camera.user(), "") + ":" + Kit::percentEncode(camera.password(), "");
    const char* path = streamType() == Quelto::Media::kStreamMain ? "/ipcamera.live" : "/ipcamera.sub";
    return Kit::StreamTarget{.url = "rtsp://" + userInfo + "@" + camera.address() + ":" + std::to_string(port) + path,
                             .keepAlive = Kit::KeepAlive::getParameter};
}

}  // namespace RPC::HttpRtsp
