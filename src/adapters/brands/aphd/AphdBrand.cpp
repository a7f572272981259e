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
    // The camera takes its credentials raw in the path.
    const std::string user = camera.user();
    const std::string password = camera.password();
    if (!Kit::isRawSafe(user) || !Kit::isRawSafe(password)) {
        XL_LOG(kLogError, "CAphdMediaSession: the user name or password holds blanks or control characters\n");
        return std::nullopt;
    }
    std::string path = type == 0 ? "/type=0" : type == 1 ? "/type=1" : "";
    path += "&id=1&user=" + user + "&password=" + password;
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
