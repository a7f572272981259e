#include "adapters/brands/Brands.h"
#include "adapters/brands/bellencoder/BellEncoder.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& bellEncoderBrand() {
    static const Kit::BrandRow row{.name = "BellEncoder", .session = &Kit::sessionOf<CBellEncoderMediaSession>};
    return row;
}

}  // namespace RPC::HttpRtsp
