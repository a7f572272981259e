#include "adapters/brands/Brands.h"
#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/samsung/SamsungModels.h"
#include "adapters/core/HttpRtspUtility.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

using Samsung::Series;

// The codec the camera streams on a stream, as the last "Encode" read left it in the cache. The two models
// that report codec names only keep them apart from the table.
std::string cachedCompression(const Kit::Camera& camera, Series series, bool main) {
    Json::Value encode;
    camera.cache().GetCurVideoEncInfo(encode);
    if (series == Series::s3370 || series == Series::s3000)
        return RPC::readString(encode, {main ? "compressionTypemain" : "compressionTypesub"});
    return RPC::readString(encode, {"Encode", 0, main ? "MainFormat" : "ExtraFormat", 0, "Video", "Compression"});
}

}  // namespace

std::optional<Kit::StreamTarget> CSamsungMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const int type = static_cast<int>(streamType());
    if (type < 0 || type > 2) {
        XL_LOG(kLogError, "streamType is error!\n");
        return std::nullopt;
    }
    const std::string model = camera.model().value_or("");
    if (model.empty()) {
        XL_LOG(kLogError, "GetManuFactoryModel() failed! ManuFactoryModel= %s ||\n", model.c_str());
        XL_LOG(kLogInfo, "rtsp url is null!\n");
        return std::nullopt;
    }
    const Series series = Samsung::seriesOf(model);
    const bool own = series == Series::s3370 || series == Series::s3000;
    std::string path;
    if (type == 2) {
        path = "/profile4/media.smp";
    } else if (own) {
        const bool mpeg4 = cachedCompression(camera, series, type == 0) == "MPEG4";
        if (series == Series::s3370)
            path = mpeg4 ? "/mpeg4unicast" : "/h264unicast";
        else
            path = mpeg4 ? "/mpeg4/media.smp" : "/profile2/media.smp";
    } else {
        path = type == 0 ? "/profile2/media.smp" : "/profile3/media.smp";
    }
    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, port, path),
                             .keepAlive = series == Series::s3000 ? Kit::KeepAlive::none : Kit::KeepAlive::getParameter,
                             .transport = own ? 1 : 0};
    if (const int rate = GetFrameRate(camera.address().c_str(), type); rate >= 1 && rate <= 30)
        target.frameRate = rate;
    XL_LOG(kLogInfo, "rtsp url = %s\n", target.url.c_str());
    return target;
}

const Kit::BrandRow& samsungBrand() {
    static const Kit::BrandRow row{
        .name = "Samsung",
        .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event, Kit::Factory::snapshot},
        .session = &Kit::sessionOf<CSamsungMediaSession>,
        .ptz = Kit::ptzOf<CSamsungPtzCtrl>,
        .events = Kit::eventsOf<CSamsungEventHandle>,
        .config = Kit::configOf<CSamsungConfigOprManager>,
        .murrel = Kit::murrelOf<CSamsungDeviceCtrlManager>,
        .snapshots = Kit::snapshotsOf<CSamsungSnapManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
