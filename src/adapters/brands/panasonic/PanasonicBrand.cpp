#include "adapters/brands/Brands.h"
#include "adapters/brands/panasonic/Panasonic.h"
#include "adapters/core/HttpRtspUtility.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

// Models with one stream, which the camera serves without a stream suffix.
bool isSingleStream(const std::string& model) {
    return model == "WV-NP240" || model == "WV-NS202A" || model == "WV-SP306";
}

// Models that stream MPEG-4 whatever their settings say.
bool isMpeg4Only(const std::string& model) { return model == "WV-NP240" || model == "WV-NS202A"; }

}  // namespace

std::optional<Kit::StreamTarget> CPanasonicMediaSession::target(const Kit::Camera& camera, unsigned port) {
    const int type = static_cast<int>(streamType());
    if (type > 1) {
        XL_LOG(kLogError, "CPanasonicMediaSession's streamType is error\n");
        return std::nullopt;
    }
    std::string model;
    if (!GetManuFactoryModel(model)) {
        XL_LOG(kLogError, "CPanasonicMediaSession::GetManuFactoryModel failed!\n");
        return std::nullopt;
    }
    XL_LOG(kLogInfo, "GetManuFactoryModel is %s!\n", model.c_str());

    // The main stream's codec decides the path of both streams; until an encoder read it is H.264.
    Json::Value encode;
    camera.cache().GetCurVideoEncInfo(encode);
    std::string compression = RPC::readString(encode, {"Encode", 0, "MainFormat", 0, "Video", "Compression"});
    if (compression.empty())
        compression = "H.264";
    if (isMpeg4Only(model))
        compression = "MPEG4";
    std::string path = "/MediaInput";
    if (compression == "H.264") {
        path += "/h264";
    } else if (compression == "MPEG4") {
        path += "/mpeg4";
    } else {
        XL_LOG(kLogError, "compression err!\n");
        return std::nullopt;
    }
    if (!isSingleStream(model))
        path += type == 0 ? "/stream_1" : "/stream_2";

    Kit::StreamTarget target{.url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::wrapperDefault};
    const int rate = GetFrameRate(camera.address().c_str(), type);
    if (rate >= 1 && rate <= 30)
        target.frameRate = rate;
    return target;
}

const Kit::BrandRow& panasonicBrand() {
    static const Kit::BrandRow row{
        .name = "Panasonic",
        .factories = {Kit::Factory::ptz, Kit::Factory::config, Kit::Factory::event, Kit::Factory::snapshot},
        .session = &Kit::sessionOf<CPanasonicMediaSession>,
        .ptz = Kit::ptzOf<CPanasonicPtzCtrl>,
        .events = Kit::eventsOf<CPanasonicEventHandle>,
        .pushesTo8686 = true,
        .config = Kit::configOf<CPanasonicConfigOprManager>,
        .murrel = Kit::murrelOf<CPanasonicDeviceCtrlManager>,
        .snapshots = Kit::snapshotsOf<CPansonicSnapManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
