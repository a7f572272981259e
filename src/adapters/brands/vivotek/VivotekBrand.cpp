#include "adapters/brands/Brands.h"
#include "adapters/brands/vivotek/Vivotek.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& vivotekBrand() {
    static const Kit::BrandRow row{
        .name = "Vivotek", .registered = false, .session = &Kit::sessionOf<CVivotekMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
