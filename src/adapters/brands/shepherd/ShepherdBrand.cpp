#include "adapters/brands/Brands.h"
#include "adapters/brands/shepherd/Shepherd.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& shepherdBrand() {
    static const Kit::BrandRow row{.name = "Shepherd",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CShepherdMediaSession>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
