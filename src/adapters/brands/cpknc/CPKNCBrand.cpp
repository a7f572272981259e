#include "adapters/brands/Brands.h"
#include "adapters/brands/cpknc/CPKNC.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& cpkncBrand() {
    static const Kit::BrandRow row{.name = "CPKNC",
                                   .factories = {Kit::Factory::config, Kit::Factory::talk, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CCPKNCMediaSession>,
                                   .ptz = Kit::ptzOf<CCPKNCPtzCtrl>,
                                   .events = Kit::eventsOf<CCPKNCEventHandle>,
                                   .config = Kit::configOf<CCPKNCConfigOprManager>,
                                   .talk = Kit::talkOf<CCPKNCVideoTalkPeer>};
    return row;
}

const Kit::BrandRow& geBrand() {
    static const Kit::BrandRow row{.name = "GE",
                                   .registered = false,
                                   .session = &Kit::sessionOf<CCPKNCMediaSession>,
                                   .ptz = Kit::ptzOf<CCPKNCPtzCtrl>};
    return row;
}

}  // namespace RPC::HttpRtsp
