#include "adapters/brands/Brands.h"
#include "adapters/brands/canon/Canon.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& canonBrand() {
    static const Kit::BrandRow row{.name = "Canon",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CCanonMediaSession>,
                                   .ptz = Kit::ptzOf<CCanonPtzCtrl>};
    return row;
}

}  // namespace RPC::HttpRtsp
