#include "adapters/brands/Brands.h"
#include "adapters/brands/patro/Patro.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& patroBrand() {
    static const Kit::BrandRow row{.name = "Patro",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CPatroMediaSession>,
                                   .events = Kit::eventsOf<CPatroEventHandle>};
    return row;
}

}  // namespace RPC::HttpRtsp
