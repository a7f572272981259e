#include "adapters/brands/Brands.h"
#include "adapters/brands/arecont/Arecont.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& arecontBrand() {
    static const Kit::BrandRow row{.name = "Arecont",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CArecontMediaSession>,
                                   .events = Kit::eventsOf<CArecontEventHandle>,
                                   .config = Kit::configOf<CArecontConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
