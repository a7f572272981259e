#include "adapters/brands/Brands.h"
#include "adapters/brands/lg/LG.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& lgBrand() {
    static const Kit::BrandRow row{
        .name = "LG", .factories = {Kit::Factory::ptz}, .session = &Kit::sessionOf<CLGMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
