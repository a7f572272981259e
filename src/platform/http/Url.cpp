#include "platform/http/Url.h"

#include <cctype>

namespace Quelto::Webtrel {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "%" that is not followed by two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<Url> splitUrl(std::string_view text, uint16_t defaultPort) {
    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return std::nullopt;
    Url url;
    for (const char c : text.substr(0, schemeEnd)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }

    const std::string_view rest = text.substr(schemeEnd + 3);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (authorityEnd == std::string_view::npos)
        url.target = "/";
    else if (rest[authorityEnd] == '/')
        url.target = std::string(rest.substr(authorityEnd));
    else
        url.target = "/" + std::string(rest.substr(authorityEnd));

    // The last "@" of the authority ends the user information: a password may hold "@" itself.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const size_t colon = userInfo.find(':');
        url.hasUserInfo = true;
        url.user = percentDecode(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            url.password = percentDecode(userInfo.substr(colon + 1));
        authority = authority.substr(at + 1);
    }

    url.port = defaultPort;
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        if (!digits.empty()) {
            unsigned long port = 0;
            for (const char c : digits) {
                if (!std::isdigit(static_cast<unsigned char>(c)) || (port = port * 10 + unsigned(c - '0')) > 65535)
                    return std::nullopt;
            }
            if (port == 0)
                return std::nullopt;
            url.port = static_cast<uint16_t>(port);
            url.hasPort = true;
        }
    }
    if (authority.empty())
        return std::nullopt;
    url.host = std::string(authority);
    return url;
}

}  // namespace Quelto::Webtrel
