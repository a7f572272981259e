#include "adapters/brands/Brands.h"
#include "adapters/brands/shany/Shany.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& shanyBrand() {
    static const Kit::BrandRow row{.name = "Shany",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CShanyMediaSession>,
                                   .ptz = Kit::ptzOf<CShanyPtzCtrl>,
                                   .events = Kit::eventsOf<CShanyEventHandle>,
                                   .config = Kit::configOf<CShanyConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
