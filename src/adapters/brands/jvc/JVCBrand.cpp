#include "adapters/brands/Brands.h"
#include "adapters/brands/jvc/JVC.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& jvcBrand() {
    static const Kit::BrandRow row{.name = "JVC",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CJVCMediaSession>,
                                   .ptz = Kit::ptzOf<CJVCPtzCtrl>,
                                   .events = Kit::eventsOf<CJVCEventHandle>,
                                   .pushesTo8686 = true,
                                   .config = Kit::configOf<CJVCConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
