#include "adapters/brands/Brands.h"
#include "adapters/brands/yoko/YOKO.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& yokoBrand() {
    static const Kit::BrandRow row{.name = "YOKO",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CYOKOMediaSession>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
