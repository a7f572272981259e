#include "adapters/brands/Brands.h"
#include "adapters/brands/yaan/Yaan.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& yaanBrand() {
    static const Kit::BrandRow row{.name = "Yaan",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CYaanMediaSession>,
                                   .ptz = Kit::ptzOf<CYaanPtzCtrl>,
                                   .events = Kit::eventsOf<CYaanEventHandle>,
                                   .quietWithoutConfig = true};
    return row;
}

}  // namespace RPC::HttpRtsp
