#include "platform/rtsp/RtspUrl.h"

#include "platform/http/Url.h"
#include "platform/rtsp/Text.h"

namespace Quelto::Rivosvr {

std::optional<RtspUrlParts> splitRtspUrl(std::string_view url) {
    std::optional<Webtrel::Url> split = Webtrel::splitUrl(Text::trim(url), 554);
    if (!split || split->scheme != "rtsp")
        return std::nullopt;
    return RtspUrlParts{.host = std::move(split->host),
                        .port = split->port,
                        .user = std::move(split->user),
                        .password = std::move(split->password)};
}

std::string urlForLog(std::string_view url) {
    const std::optional<RtspUrlParts> parts = splitRtspUrl(url);
    if (!parts)
        return "(not an rtsp URL)";
    return parts->host + ":" + std::to_string(parts->port);
}

}  // namespace Quelto::Rivosvr
