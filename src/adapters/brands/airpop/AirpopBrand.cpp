#include "adapters/brands/Brands.h"
#include "adapters/brands/airpop/Airpop.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& airpopBrand() {
    static const Kit::BrandRow row{.name = "Airpop",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CAirpopMediaSession>,
                                   .config = Kit::configOf<CAirpopConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
