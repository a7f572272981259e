#include "adapters/brands/Brands.h"
#include "adapters/brands/hikvision/HIKVISION.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& hikvisionBrand() {
    static const Kit::BrandRow row{.name = "HIKVISION",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CHiKVisionMediaSession>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
