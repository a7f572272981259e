#include "adapters/brands/Brands.h"
#include "adapters/brands/xwrj/XWRJ.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& xwrjBrand() {
    static const Kit::BrandRow row{.name = "XWRJ", .session = &Kit::sessionOf<CXWRJMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
