#include "adapters/brands/watchnet/Watchnet.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

CWatchnetMediaSession::CWatchnetMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                                             Quelto::Media::StreamType type)
    : CModelNamingSession(http, channel, mode, type) {
    if (type != Quelto::Media::kStreamMain && type != Quelto::Media::kStreamExtra)
        XL_LOG(kLogError, "CWatchnetMediaSession's streamType is error\n");
}

std::optional<std::string> CWatchnetMediaSession::streamPath(const std::string& reply, Quelto::Media::StreamType type) {
    const char* key = type == Quelto::Media::kStreamMain ? "Path_Live1" : "Path_Live2";
    std::optional<std::string> path = Kit::KeyValueReader(reply, {.separator = "=", .terminator = "<br>"}).value(key);
    if (!path) {
        XL_LOG(kLogError, "can't find  pathKeyword\n");
        return std::nullopt;
    }
    // The camera's text goes into the URL as it is, unless it would break the request line.
    if (!Kit::isRawSafe(*path)) {
        XL_LOG(kLogError, "CWatchnetMediaSession: the camera's stream path holds blanks or control characters\n");
        return std::nullopt;
    }
    return path;
}

std::optional<Kit::StreamTarget> CWatchnetMediaSession::target(const Kit::Camera& camera, unsigned) {
    const std::optional<Kit::CgiReply> reply =
        Kit::cgiCall(camera, Kit::Query("/GetNetwork.cgi"), "CWatchnetMediaSession", Kit::ReplyPolicy::success);
    if (!reply) {
        XL_LOG(kLogError, "remote IPC[%s] is not alive!\n", camera.address().c_str());
        XL_LOG(kLogError, "create url failed!!!\n");
        return std::nullopt;
    }
    const std::optional<std::string> path = streamPath(reply->body, streamType());
    if (!path) {
        XL_LOG(kLogError, "create url failed!!!\n");
        return std::nullopt;
    }
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, Kit::kDefaultRtspPort, "/" + *path),
                             .keepAlive = Kit::KeepAlive::none,
                             .wrapperBrand = "Watchnet"};
}

}  // namespace RPC::HttpRtsp
