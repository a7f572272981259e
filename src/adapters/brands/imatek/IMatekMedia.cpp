#include "adapters/brands/imatek/IMatek.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

struct FamilyPaths {
    std::string_view family;
    std::string_view main;
    std::string_view sub;
};

// The "2000" family carries the credentials in the path, between "/0/" and the stream's name.
constexpr FamilyPaths kFamilies[] = {
    {"5000", "/ch0_unicast_firststream", "/ch0_unicast_secondstream"},
    {"2000", "/main", "/sub"},
    {"7000", "/video1", "/video1s"},
};

}  // namespace

std::optional<Kit::StreamTarget> CIMatekMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const int type = static_cast<int>(streamType());
    if (type < 0 || type > 1)
        XL_LOG(kLogError, "CIMatekMediaSession's streamType is error\n");
    const std::string family = camera.model().value_or("");
    const FamilyPaths* paths = nullptr;
    for (const FamilyPaths& row : kFamilies)
        if (row.family == family)
            paths = &row;
    if (paths == nullptr) {
        XL_LOG(kLogError, "CIMatekMediaSession::creat rtsp 's url failed!\n");
        return std::nullopt;
    }
    Kit::StreamTarget target{.keepAlive = Kit::KeepAlive::wrapperDefault, .transport = 0};
    std::string path;
    if (family == "2000") {
        // The camera reads them raw from the path, as "user:password".
        if (!Kit::credentialsFitPath(camera, "CIMatekMediaSession", {.user = ":", .password = ""}))
            return std::nullopt;
        const std::string password = camera.password();
        path = "/0/" + camera.user() + ":" + password;
        target.secrets = {password};
    }
    if (type == 0)
        path += paths->main;
    else if (type == 1)
        path += paths->sub;
    target.url = Kit::rtspUrl(camera, port, path);
    return target;
}

}  // namespace RPC::HttpRtsp
