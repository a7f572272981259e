#include "platform/rtsp/RtspUrl.h"

#include "platform/rtsp/Text.h"

namespace Quelto::Rivosvr {
namespace {

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto value = [](char c) {
                c = Text::lower(c);
                return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            };
            const int high = value(text[i + 1]);
            const int low = value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high << 4 | low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::optional<RtspUrlParts> splitRtspUrl(std::string_view url) {
    url = Text::trim(url);
    if (!Text::istartsWith(url, "rtsp://"))
        return std::nullopt;
    std::string_view authority = url.substr(7);
    authority = authority.substr(0, authority.find_first_of("/?"));
    RtspUrlParts parts;
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::string_view user = Text::nextToken(info, ':');
        parts.user = percentDecoded(user);
        parts.password = percentDecoded(info);
    }
    std::string_view host = authority;
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        const std::string_view port = authority.substr(colon + 1);
        if (!port.empty()) {
            const auto number = Text::toNumber<uint16_t>(port);
            if (!number || *number == 0)
                return std::nullopt;
            parts.port = *number;
        }
    }
    if (host.empty())
        return std::nullopt;
    parts.host = std::string(host);
    return parts;
}

std::string urlForLog(std::string_view url) {
    const std::optional<RtspUrlParts> parts = splitRtspUrl(url);
    if (!parts)
        return "(not an rtsp URL)";
    return parts->host + ":" + std::to_string(parts->port);
}

}  // namespace Quelto::Rivosvr
