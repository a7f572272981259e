#include "adapters/brands/Brands.h"
#include "adapters/brands/acti/ACTi.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& actiBrand() {
    static const Kit::BrandRow row{.name = "ACTi",
                                   .factories = {Kit::Factory::config, Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CACTiMediaSession>,
                                   .ptz = Kit::ptzOf<CACTiPtzCtrl>,
                                   .config = Kit::configOf<CACTiConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
