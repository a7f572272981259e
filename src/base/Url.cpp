#include "base/Url.h"

#include <charconv>

#include "base/Log.h"

namespace RPC {

namespace {

constexpr int kHttpPort = 80;
constexpr int kRtspPort = 554;

// The authority ends at the first "/": user information and port are looked for only before it.
std::size_t authorityEnd(std::string_view rest) {
    const std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? rest.size() : slash;
}

// A port text reads as its leading decimal digits; none, or too many, read 0.
int portNumber(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end != text.data() ? port : 0;
}

// Splits what follows "scheme://".
UrlParts splitAfterScheme(std::string_view rest) {
    UrlParts parts;
    const std::size_t end = authorityEnd(rest);
    std::string_view authority = rest.substr(0, end);
    parts.path = rest.substr(end);

    // Host names cannot hold an "@", passwords may: the last one ends the user information.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        parts.user = userInfo.substr(0, colon);
        if (colon != std::string_view::npos)
            parts.password = userInfo.substr(colon + 1);
        authority.remove_prefix(at + 1);
    }
    const std::size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string_view::npos)
        parts.port = portNumber(authority.substr(colon + 1));
    return parts;
}

bool splitSchemeUrl(std::string_view scheme, int defaultPort, const std::string& url, std::string& path,
                    std::string& host, int& port) {
    const std::size_t at = url.find(scheme);
    if (at == std::string::npos)
        return false;
    UrlParts parts = splitAfterScheme(std::string_view(url).substr(at + scheme.size()));
    path = std::move(parts.path);
    host = std::move(parts.host);
    port = parts.port.value_or(defaultPort);
    return true;
}

// Four decimal numbers from 0 to 255 between three dots.
bool isDottedIpv4(std::string_view host) {
    int fields = 0;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view field = host.substr(0, dot);
        int number = -1;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
        if (field.empty() || field.size() > 3 || field.front() < '0' || field.front() > '9' || error != std::errc() ||
            end != field.data() + field.size() || number > 255)
            return false;
        ++fields;
        if (dot == std::string_view::npos)
            return fields == 4;
        host.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<UrlParts> splitUrl(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    UrlParts parts = splitAfterScheme(url.substr(separator + 3));
    parts.scheme = url.substr(0, separator);
    return parts;
}

bool splitRtspUrl(const std::string& url, std::string& path, std::string& host, int& port) {
    return splitSchemeUrl("rtsp://", kRtspPort, url, path, host, port);
}

bool splitHttpUrl(const std::string& url, std::string& path, std::string& host, int& port) {
    return splitSchemeUrl("http://", kHttpPort, url, path, host, port);
}

bool parseHttpUrl(const std::string& url, std::string& path, std::string& host, int& port) {
    std::optional<UrlParts> parts = splitUrl(url);
    if (!parts)
        return false;
    if (parts->port)
        port = *parts->port;
    else if (parts->scheme == "http")
        port = kHttpPort;
    else if (parts->scheme == "rtsp")
        port = kRtspPort;
    path = std::move(parts->path);
    host = std::move(parts->host);
    if (!isDottedIpv4(host)) {
        XL_LOG(kLogError, "Invalid ipv4!!! ip:%s\n", host.c_str());
        return false;
    }
    return true;
}

bool replaceUrlHost(const std::string& url, const std::string& newHost, std::string& out) {
    out = url;
    const std::size_t slashes = url.find("//");
    if (slashes == std::string::npos)
        return false;
    const std::size_t begin = slashes + 2;
    const std::string_view rest = std::string_view(url).substr(begin);
    const std::size_t end = authorityEnd(rest);
    if (end == rest.size())
        return false;
    out.replace(begin, end, newHost);
    return true;
}

std::string urlForLog(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos)
        return std::string(url);
    const std::size_t begin = separator + 3;
    const std::string_view authority = url.substr(begin, authorityEnd(url.substr(begin)));
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos)
        return std::string(url);
    std::string shown(url);
    shown.replace(begin + colon + 1, at - colon - 1, "***");
    return shown;
}

}  // namespace RPC
