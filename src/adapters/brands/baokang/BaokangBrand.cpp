#include "adapters/brands/Brands.h"
#include "adapters/brands/baokang/Baokang.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& baokangBrand() {
    static const Kit::BrandRow row{
        .name = "Baokang", .factories = {Kit::Factory::ptz}, .session = &Kit::sessionOf<CBaokangMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
