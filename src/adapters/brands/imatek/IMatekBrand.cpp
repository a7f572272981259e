#include "adapters/brands/Brands.h"
#include "adapters/brands/imatek/IMatek.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& imatekBrand() {
    static const Kit::BrandRow row{.name = "IMatek",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CIMatekMediaSession>,
                                   .events = Kit::eventsOf<CIMatekEventHandle>,
                                   .config = Kit::configOf<CIMatekConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
