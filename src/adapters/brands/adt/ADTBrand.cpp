#include "adapters/brands/Brands.h"
#include "adapters/brands/adt/ADT.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CADTMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const char* path = "";
    if (streamType() == Quelto::Media::kStreamMain)
        path = "/img/media.sav?channel=1";
    else if (streamType() == Quelto::Media::kStreamExtra)
        path = "/img/media.sav?channel=2";
    else
        XL_LOG(kLogError, "CADTMediaSession: streamType is error!\n");
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::wrapperDefault};
    XL_LOG(kLogError, "++++++CADTMediaSession::m_Channel =%d,url=|%s|^^\n", channel(), target.url.c_str());
    return target;
}

const Kit::BrandRow& adtBrand() {
    static const Kit::BrandRow row{.name = "ADT",
                                   .factories = {Kit::Factory::config},
                                   .session = &Kit::sessionOf<CADTMediaSession>,
                                   .config = Kit::configOf<CADTConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
