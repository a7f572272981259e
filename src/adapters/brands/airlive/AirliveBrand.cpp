#include "adapters/brands/Brands.h"
#include "adapters/brands/airlive/Airlive.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& airliveBrand() {
    static const Kit::BrandRow row{.name = "Airlive",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CAirliveMediaSession>,
                                   .events = Kit::eventsOf<CAirliveEventHandle>,
                                   .config = Kit::configOf<CAirliveConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
