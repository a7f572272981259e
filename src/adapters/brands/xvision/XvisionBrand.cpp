#include "adapters/brands/Brands.h"
#include "adapters/brands/xvision/Xvision.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& xvisionBrand() {
    static const Kit::BrandRow row{.name = "Xvision",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CXvisionMediaSession>,
                                   .ptz = Kit::ptzOf<CXvisionPtzCtrl>,
                                   .events = Kit::eventsOf<CXvisionEventHandle>,
                                   .config = Kit::configOf<CXvisionConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
