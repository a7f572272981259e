#include "adapters/brands/Brands.h"
#include "adapters/brands/general/General.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& generalBrand() {
    static const Kit::BrandRow row{
        .name = "General",
        .factories = {Kit::Factory::config, Kit::Factory::userManager, Kit::Factory::recordedStream},
        .session = &Kit::sessionOf<CGeneralMediaSession>,
        .config = Kit::configOf<CGeneralConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
