#include "adapters/brands/Brands.h"
#include "adapters/brands/xunmei/Xunmei.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& xunmeiBrand() {
    static const Kit::BrandRow row{.name = "Xunmei",
                                   .factories = {Kit::Factory::event, Kit::Factory::config, Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CXunMeiMediaSession>,
                                   .ptz = Kit::ptzOf<CXunMeiPtzCtrl>,
                                   .events = Kit::eventsOf<CXunMeiEventHandle>,
                                   .config = Kit::configOf<CXunMeiConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
