#include "adapters/brands/Brands.h"
#include "adapters/brands/aphd/Aphd.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& aphdBrand() {
    static const Kit::BrandRow row{.name = "Aphd", .session = &Kit::sessionOf<CAphdMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
