#include "adapters/brands/Brands.h"
#include "adapters/brands/sanyo/SANYO.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& sanyoBrand() {
    static const Kit::BrandRow row{.name = "SANYO",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config},
                                   .session = &Kit::sessionOf<CSANYOMediaSession>,
                                   .ptz = Kit::ptzOf<CSANYOPtzCtrl>,
                                   .config = Kit::configOf<CSANYOConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
