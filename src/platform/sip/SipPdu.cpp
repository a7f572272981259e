#include "platform/sip/SipPdu.h"

#include <algorithm>

#include "platform/runtime/Ascii.h"

namespace Quelto::Sipvane {

namespace {

// The long name of a compact header name (RFC 3261, 7.3.3).
std::string_view longName(std::string_view name) {
    if (name.size() != 1)
        return name;
    switch (name[0] | 0x20) {
        case 'i':
            return "Call-ID";
        case 'm':
            return "Contact";
        case 'e':
            return "Content-Encoding";
        case 'l':
            return "Content-Length";
        case 'c':
            return "Content-Type";
        case 'f':
            return "From";
        case 's':
            return "Subject";
        case 'k':
            return "Supported";
        case 't':
            return "To";
        case 'v':
            return "Via";
        default:
            return name;
    }
}

bool sameName(std::string_view a, std::string_view b) { return Utils::equalsNoCase(longName(a), longName(b)); }

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The URI of a name-addr or addr-spec value, without its scheme.
std::string_view uriBody(std::string_view value) {
    std::string_view uri;
    size_t open = value.find('<');
    if (open != std::string_view::npos) {
        size_t close = value.find('>', open);
        uri = value.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    } else {
        uri = value.substr(0, value.find(';'));
    }
    uri = trim(uri);
    size_t colon = uri.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string_view scheme = uri.substr(0, colon);
    if (!sameName(scheme, "sip") && !sameName(scheme, "sips"))
        return {};
    return uri.substr(colon + 1);
}

}  // namespace

std::vector<std::string> CSipPdu::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : m_headers)
        if (sameName(key, name))
            values.push_back(value);
    return values;
}

std::string CSipPdu::header(std::string_view name) const {
    for (const auto& [key, value] : m_headers)
        if (sameName(key, name))
            return value;
    return {};
}

bool CSipPdu::hasHeader(std::string_view name) const {
    return std::any_of(m_headers.begin(), m_headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

bool CSipPdu::addHeader(std::string_view name, std::string_view value) {
    if (name.empty() || hasControl(name) || hasControl(value) || name.find(':') != std::string_view::npos ||
        name.find(' ') != std::string_view::npos)
        return false;
    m_headers.emplace_back(std::string(name), std::string(value));
    return true;
}

void CSipPdu::removeHeader(std::string_view name) {
    std::erase_if(m_headers, [&](const auto& h) { return sameName(h.first, name); });
}

bool CSipPdu::setBody(std::string_view contentType, std::string_view body) {
    if (hasControl(contentType))
        return false;
    m_contentType = std::string(contentType);
    m_body = std::string(body);
    return true;
}

std::string sipUriUser(std::string_view headerValue) {
    std::string_view rest = uriBody(headerValue);
    size_t at = rest.find('@');
    if (at == std::string_view::npos)
        return std::string(rest.substr(0, rest.find_first_of(":;?")));
    std::string_view user = rest.substr(0, at);
    return std::string(user.substr(0, user.find_first_of(":;")));
}

std::string sipUriHost(std::string_view headerValue) {
    std::string_view rest = uriBody(headerValue);
    size_t at = rest.find('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return std::string(rest.substr(0, rest.find_first_of(":;?>")));
}

std::string sipHeaderParameter(std::string_view headerValue, std::string_view name) {
    size_t close = headerValue.find('>');
    std::string_view params = close == std::string_view::npos ? headerValue : headerValue.substr(close + 1);
    size_t pos = 0;
    while ((pos = params.find(';', pos)) != std::string_view::npos) {
        ++pos;
        size_t end = params.find(';', pos);
        std::string_view param = trim(params.substr(pos, end == std::string_view::npos ? end : end - pos));
        size_t eq = param.find('=');
        if (sameName(trim(param.substr(0, eq)), name))
            return eq == std::string_view::npos ? std::string() : std::string(trim(param.substr(eq + 1)));
    }
    return {};
}

}  // namespace Quelto::Sipvane
