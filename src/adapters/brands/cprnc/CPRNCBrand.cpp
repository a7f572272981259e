#include "adapters/brands/Brands.h"
#include "adapters/brands/cpknc/CPKNC.h"
#include "adapters/brands/cprnc/CPRNC.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& cprncBrand() {
    static const Kit::BrandRow row{.name = "CPRNC",
                                   .factories = {Kit::Factory::config, Kit::Factory::talk, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CCPKNCMediaSession>,
                                   .ptz = Kit::ptzOf<CCPKNCPtzCtrl>,
                                   .events = Kit::eventsOf<CCPRNCEventHandle>,
                                   .config = Kit::configOf<CCPRNCConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
