#include "adapters/brands/Brands.h"
#include "adapters/brands/shepherd/Shepherd.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CShepherdMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const Quelto::Media::StreamType type = streamType();
    if (type != Quelto::Media::kStreamMain && type != Quelto::Media::kStreamExtra) {
        XL_LOG(kLogError, "CYaanMediaSession's streamType is error\n");
        return std::nullopt;
    }
    // The camera reads its credentials raw from the path, each parameter ended by ";&".
    if (!Kit::credentialsFitPath(camera, "CShepherdMediaSession", {.user = ";&", .password = ";&"})) {
        XL_LOG(kLogError, "CShepherdMediaSession::creat rtsp 's url failed!\n");
        return std::nullopt;
    }
    const std::string password = camera.password();
    // The camera has one channel in this form: the path names channel 0 whatever the host asked for.
    const std::string path = std::string("/&channel=0;&stream=") + (type == Quelto::Media::kStreamMain ? "0" : "1") +
                             ";&user=" + camera.user() + ";&pass=" + password + ";";
    Kit::StreamTarget target{
        .url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::getParameter, .wrapperBrand = "Shepherd"};
    if (!password.empty())
        target.secrets.push_back(password);
    return target;
}

const Kit::BrandRow& shepherdBrand() {
    // The PTZ factory is registered, and yields nothing: the camera has no PTZ class.
    static const Kit::BrandRow row{.name = "Shepherd",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CShepherdMediaSession>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
