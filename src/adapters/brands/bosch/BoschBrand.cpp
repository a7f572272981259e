#include "adapters/brands/Brands.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& boschBrand() {
    static const Kit::BrandRow row{.name = "Bosch", .factories = {Kit::Factory::ptz}, .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
