#include "adapters/brands/Brands.h"
#include "adapters/brands/aphd/Aphd.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CAphdMediaSession::target(const Kit::Camera& camera, unsigned) {
    const int type = static_cast<int>(streamType());
    if (type < 0 || type > 2) {
        XL_LOG(kLogError, "streamType is error!\n");
        return std::nullopt;
    }
    // The camera takes its credentials raw in the path, its parameters separated by "&".
    if (!Kit::credentialsFitPath(camera, "CAphdMediaSession", {.user = "&", .password = "&"}))
        return std::nullopt;
    const std::string password = camera.password();
    std::string path = type == 0 ? "/type=0" : type == 1 ? "/type=1" : "";
    path += "&id=1&user=" + camera.user() + "&password=" + password;
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, Kit::kDefaultRtspPort, path),
                             .keepAlive = Kit::KeepAlive::options,
                             .transport = type == 1 ? 1 : 0,
                             .secrets = {password}};
}

const Kit::BrandRow& aphdBrand() {
    static const Kit::BrandRow row{.name = "Aphd", .session = &Kit::sessionOf<CAphdMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
