#include "platform/http/Url.h"

#include <cctype>

#include "platform/runtime/Ascii.h"

namespace Quelto::Webtrel {
namespace {

using Quelto::Utils::hexDigitValue;

// A "%" that is not followed by two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isSchemeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }

// A whole decimal port from 1 to 65535.
std::optional<uint16_t> portNumber(std::string_view digits) {
    unsigned long port = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || (port = port * 10 + unsigned(c - '0')) > 65535)
            return std::nullopt;
    }
    if (port == 0)
        return std::nullopt;
    return static_cast<uint16_t>(port);
}

}  // namespace

std::optional<UrlPieces> splitUrlPieces(std::string_view text, AuthorityEnd end) {
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::nullopt;
    UrlPieces pieces;
    pieces.scheme = text.substr(0, schemeEnd);

    const std::string_view rest = text.substr(schemeEnd + 3);
    const size_t authorityEnd = end == AuthorityEnd::slash ? rest.find('/') : rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (authorityEnd != std::string_view::npos)
        pieces.target = rest.substr(authorityEnd);

    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const size_t colon = userInfo.find(':');
        pieces.user = userInfo.substr(0, colon);
        if (colon != std::string_view::npos)
            pieces.password = userInfo.substr(colon + 1);
        authority.remove_prefix(at + 1);
    }
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        pieces.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    pieces.host = authority;
    return pieces;
}

std::optional<Url> splitUrl(std::string_view text, uint16_t defaultPort) {
    const std::optional<UrlPieces> pieces = splitUrlPieces(text, AuthorityEnd::slashQueryOrFragment);
    if (!pieces || pieces->scheme.empty() || pieces->host.empty())
        return std::nullopt;
    Url url;
    for (const char c : pieces->scheme) {
        if (!isSchemeChar(c))
            return std::nullopt;
        url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (pieces->user) {
        url.hasUserInfo = true;
        url.user = percentDecode(*pieces->user);
        url.password = percentDecode(pieces->password.value_or(""));
    }
    url.port = defaultPort;
    if (pieces->port && !pieces->port->empty()) {
        const std::optional<uint16_t> port = portNumber(*pieces->port);
        if (!port)
            return std::nullopt;
        url.port = *port;
        url.hasPort = true;
    }
    url.host = std::string(pieces->host);
    url.target.reserve(pieces->target.size() + 1);
    if (!pieces->target.starts_with('/'))
        url.target = '/';
    url.target.append(pieces->target);
    return url;
}

std::string hostAuthority(std::string_view host, int port, int defaultPort) {
    std::string authority =
        host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
    if (port != defaultPort)
        authority += ":" + std::to_string(port);
    return authority;
}

}  // namespace Quelto::Webtrel
