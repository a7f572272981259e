#include "adapters/brands/Brands.h"
#include "adapters/brands/sony/Sony.h"

namespace RPC::HttpRtsp {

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
