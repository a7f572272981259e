#include "adapters/brands/yaan/Yaan.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<std::string> yaanStreamPath(const Kit::Camera& camera, const char* stream) {
    // The camera takes its credentials raw in the path; what would break the request line is refused.
    const std::string user = camera.user();
    const std::string password = camera.password();
    if (!Kit::isRawSafe(user) || !Kit::isRawSafe(password)) {
        XL_LOG(kLogError, "Yaan: the user name or password holds blanks or control characters\n");
        return std::nullopt;
    }
    return "/0/" + user + ":" + password + "/" + stream;
}

std::optional<Kit::StreamTarget> CYaanMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (streamType() != Quelto::Media::kStreamMain && streamType() != Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CYaanMediaSession's streamType is error\n");
        return std::nullopt;
    }
    if (channel() != 0) {
        XL_LOG(kLogError, "CYaanMediaSession::StartMediaSession: Invalid Remote Chalnnel ID!\n");
        return std::nullopt;
    }
    const std::optional<std::string> path =
        yaanStreamPath(camera, streamType() == Quelto::Media::kStreamMain ? "main" : "sub");
    if (!path) {
        XL_LOG(kLogError, "CYaanMediaSession: creat rtsp 's url Failed !!! \n");
        return std::nullopt;
    }
    return Kit::StreamTarget{
        .url = Kit::rtspUrl(camera, port, *path), .keepAlive = Kit::KeepAlive::none, .secrets = {camera.password()}};
}

}  // namespace RPC::HttpRtsp
