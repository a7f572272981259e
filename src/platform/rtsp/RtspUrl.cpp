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

std::string withoutUserInfo(std::string_view url) {
    url = Text::trim(url);
    const std::optional<Webtrel::UrlPieces> pieces =
        Webtrel::splitUrlPieces(url, Webtrel::AuthorityEnd::slashQueryOrFragment);
    if (!pieces || !pieces->user)
        return std::string(url);
    const size_t authority = url.find("://") + 3;
    const size_t host = static_cast<size_t>(pieces->host.data() - url.data());
    return std::string(url.substr(0, authority)).append(url.substr(host));
}

}  // namespace Quelto::Rivosvr
