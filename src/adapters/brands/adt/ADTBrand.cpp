#include "adapters/brands/Brands.h"
#include "adapters/brands/adt/ADT.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& adtBrand() {
    static const Kit::BrandRow row{.name = "ADT",
                                   .factories = {Kit::Factory::config},
                                   .session = &Kit::sessionOf<CADTMediaSession>,
                                   .config = Kit::configOf<CADTConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
