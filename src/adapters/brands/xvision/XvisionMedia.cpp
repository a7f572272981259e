#include "adapters/brands/xvision/Xvision.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

// The resolutions a channel streams at until the camera's own are recorded, by channel.
constexpr std::pair<const char*, const char*> kDefaults[] = {
    {"sxga", "vga"}, {"sxga", "qvga"}, {"sxga", "qqvga"}, {"vga", "vga"},   {"vga", "qvga"},   {"vga", "qqvga"},
    {"qvga", "vga"}, {"qvga", "qvga"}, {"qvga", "qqvga"}, {"qqvga", "vga"}, {"qqvga", "qvga"}, {"qqvga", "qqvga"},
};

constexpr std::pair<const char*, const char*> kSizes[] = {
    {"1080p", "1920x1080"}, {"sxga", "1280x1024"}, {"720p", "1280x720"}, {"svga", "800x600"},
    {"vga", "640x480"},     {"qvga", "320x240"},   {"qcif", "176x144"},  {"qqvga", "160x128"},
};

}  // namespace

std::optional<XvisionResolutions> recordedXvisionResolutions(const Kit::Camera& camera) {
    Json::Value info;
    if (!camera.cache().GetCurNVREncoderInfo(info) || info.isNull())
        return std::nullopt;
    return XvisionResolutions{.main = RPC::readString(info, {"MainResolution"}),
                              .extra = RPC::readString(info, {"ExtraResolution"})};
}

void recordXvisionResolutions(const Kit::Camera& camera, const XvisionResolutions& resolutions) {
    Json::Value info(Json::objectValue);
    info["MainResolution"] = resolutions.main;
    info["ExtraResolution"] = resolutions.extra;
    camera.cache().UpdateCurNVREncoderInfo(info);
}

CXvisionMediaSession::CXvisionMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                           Quelto::Media::StreamType type)
    : CRtspMediaSession(http, channel, mode, type) {
    if (type != Quelto::Media::kStreamMain && type != Quelto::Media::kStreamExtra)
        XL_LOG(kLogError, "CXvisionMediaSession's streamType is error\n");
}

std::string CXvisionMediaSession::sizeText(const std::string& resolution) {
    for (const auto& [name, size] : kSizes)
        if (resolution == name)
            return size;
    // A resolution that the camera's profiles carry as a size already.
    if (Kit::parseSize(resolution))
        return resolution;
    return "unsupported";
}

std::optional<Kit::StreamTarget> CXvisionMediaSession::target(const Kit::Camera& camera, unsigned port) {
    XL_LOG(kLogError, "CXvisionMediaSession::StartMediaSession iRtspPort = %d!\n", static_cast<int>(port));
    std::optional<XvisionResolutions> resolutions = recordedXvisionResolutions(camera);
    if (!resolutions) {
        const int row = channel();
        if (row < 0 || row >= static_cast<int>(std::size(kDefaults))) {
            XL_LOG(kLogError, "CXvisionMediaSession: creat rtsp 's url failed!\n");
            return std::nullopt;
        }
        resolutions = XvisionResolutions{.main = kDefaults[row].first, .extra = kDefaults[row].second};
        // The configuration manager and the next start take them from there.
        recordXvisionResolutions(camera, *resolutions);
    }
    std::string path = "/media/media.amp?videocodec=";
    if (streamType() == Quelto::Media::kStreamMain)
        path += "h264&resolution=" + sizeText(resolutions->main);
    else if (streamType() == Quelto::Media::kStreamExtra)
        path += "mpeg4&resolution=" + sizeText(resolutions->extra);
    XL_LOG(kLogError, "+++++++++++++++++++++CXvisionMediaSession::m_Channel =%d\n", channel());
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, path), .keepAlive = Kit::KeepAlive::wrapperDefault};
}

}  // namespace RPC::HttpRtsp
