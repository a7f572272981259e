#include "adapters/brands/Brands.h"
#include "adapters/brands/axis/AXIS.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& axisBrand() {
    static const Kit::BrandRow row{.name = "AXIS",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CAXISMediaSession>,
                                   .ptz = Kit::ptzOf<CAXISPtzCtrl>,
                                   .events = Kit::eventsOf<CAXISEventHandle>,
                                   .config = Kit::configOf<CAXISConfigOprManager>,
                                   .murrel = Kit::murrelOf<CAXISDeviceCtrlManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
