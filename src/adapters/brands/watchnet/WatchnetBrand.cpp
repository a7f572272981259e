#include "adapters/brands/Brands.h"
#include "adapters/brands/watchnet/Watchnet.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& watchnetBrand() {
    static const Kit::BrandRow row{.name = "Watchnet",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CWatchnetMediaSession>,
                                   .events = Kit::eventsOf<CWatchnetEventHandle>,
                                   .config = Kit::configOf<CWatchnetConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
