#include "adapters/brands/Brands.h"
#include "adapters/brands/panasonic/Panasonic.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& panasonicBrand() {
    static const Kit::BrandRow row{
        .name = "Panasonic",
        .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event, Kit::Factory::snapshot},
        .session = &Kit::sessionOf<CPanasonicMediaSession>,
        .ptz = Kit::ptzOf<CPanasonicPtzCtrl>,
        .events = Kit::eventsOf<CPanasonicEventHandle>,
        .pushesTo8686 = true,
        .config = Kit::configOf<CPanasonicConfigOprManager>,
        .murrel = Kit::murrelOf<CPanasonicDeviceCtrlManager>,
        .snapshots = Kit::snapshotsOf<CPansonicSnapManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
