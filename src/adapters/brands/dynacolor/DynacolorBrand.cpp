#include "adapters/brands/Brands.h"
#include "adapters/brands/cpknc/CPKNC.h"
#include "adapters/brands/dynacolor/Dynacolor.h"

namespace RPC::HttpRtsp {

const Kit::BrandRow& dynacolorBrand() {
    static const Kit::BrandRow row{.name = "Dynacolor",
                                   .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event},
                                   .session = &Kit::sessionOf<CCPKNCMediaSession>,
                                   .ptz = Kit::ptzOf<CCPKNCPtzCtrl>,
                                   .events = Kit::eventsOf<CDynacolorEventHandle>,
                                   .pushesTo8686 = true,
                                   .config = Kit::configOf<CDynacolorConfigOprManager>,
                                   .murrel = Kit::murrelOf<CDynacolorDeviceCtrlManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
