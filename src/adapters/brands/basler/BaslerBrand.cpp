#include "adapters/brands/Brands.h"
#include "adapters/brands/basler/Basler.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& baslerBrand() {
    static const Kit::BrandRow row{
        .name = "Basler", .factories = {Kit::Factory::ptz}, .session = &Kit::sessionOf<CBaslerMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
