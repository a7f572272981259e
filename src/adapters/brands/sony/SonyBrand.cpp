#include "adapters/brands/Brands.h"
#include "adapters/brands/sony/Sony.h"
#include "adapters/core/HttpRtspUtility.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CSonyMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const char* path = nullptr;
    if (streamType() == Quelto::Media::kStreamMain)
        path = "/media/video1";
    else if (streamType() == Quelto::Media::kStreamExtra)
        path = "/media/video2";
    if (path == nullptr) {
        XL_LOG(kLogError, "CSonyMediaSession's streamType is error\n");
        return std::nullopt;
    }
    // The keep-alive depends on the model, so a camera whose model is not known yet is not played.
    const std::optional<std::string> model = camera.model();
    if (!model) {
        XL_LOG(kLogError, "CSonyMediaSession: GetManuFactoryModell failed\n");
        return std::nullopt;
    }
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, port, path), .keepAlive = sonyModel(*model).keepAlive};
    if (const int rate = GetFrameRate(camera.address().c_str(), static_cast<int>(streamType()));
        rate >= 1 && rate <= 30)
        target.frameRate = rate;
    return target;
}

const Kit::BrandRow& sonyBrand() {
    static const Kit::BrandRow row{.name = "Sony",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CSonyMediaSession>,
                                   .ptz = Kit::ptzOf<CSonyPtzCtrl>,
                                   .events = Kit::eventsOf<CSonyEventHandle>,
                                   .config = Kit::configOf<CSonyConfigOprManager>,
                                   .murrel = Kit::murrelOf<CSonyDeviceCtrlManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
