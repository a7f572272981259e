#include "adapters/brands/yaan/Yaan.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<std::string> yaanStreamPath(const Kit::Camera& camera, const char* stream) {
    // The camera takes its credentials raw in the path, as "user:password".
    if (!Kit::credentialsFitPath(camera, "CYaanMediaSession", {.user = ":", .password = ""}))
        return std::nullopt;
    return "/0/" + camera.user() + ":" + camera.password() + "/" + stream;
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
