#include "adapters/brands/Brands.h"
#include "adapters/brands/samsung/Samsung.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& samsungBrand() {
    static const Kit::BrandRow row{
        .name = "Samsung",
        .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event, Kit::Factory::snapshot},
        .session = &Kit::sessionOf<CSamsungMediaSession>,
        .ptz = Kit::ptzOf<CSamsungPtzCtrl>,
        .events = Kit::eventsOf<CSamsungEventHandle>,
        .config = Kit::configOf<CSamsungConfigOprManager>,
        .murrel = Kit::murrelOf<CSamsungDeviceCtrlManager>,
        .snapshots = Kit::snapshotsOf<CSamsungSnapManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
