#include "adapters/brands/Brands.h"
#include "adapters/brands/privateeh/PrivateEH.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& privateEHBrand() {
    static const Kit::BrandRow row{.name = "PrivateEH",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CPrivateEHMediaSession>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
