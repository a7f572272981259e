#include "base/Url.h"

#include <charconv>

#include "base/Log.h"
#include "platform/http/Url.h"

namespace RPC {

namespace {

using Quelto::Webtrel::AuthorityEnd;
using Quelto::Webtrel::UrlPieces;

constexpr int kHttpPort = 80;
constexpr int kRtspPort = 554;

// A port text reads as its leading decimal digits; none, or too many, read 0.
int portNumber(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end != text.data() ? port : 0;
}

// Camera URLs come with raw passwords, which may hold "?" or "#": the authority ends at the first "/" only.
std::optional<UrlPieces> pieces(std::string_view url) {
    return Quelto::Webtrel::splitUrlPieces(url, AuthorityEnd::slash);
}

bool splitSchemeUrl(std::string_view scheme, int defaultPort, const std::string& url, std::string& path,
                    std::string& host, int& port) {
    const std::size_t at = url.find(scheme);
    if (at == std::string::npos)
        return false;
    UrlParts parts = *splitUrl(std::string_view(url).substr(at));
    path = std::move(parts.path);
    host = std::move(parts.host);
    port = parts.port.value_or(defaultPort);
    return true;
}

}  // namespace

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

std::optional<UrlParts> splitUrl(std::string_view url) {
    const std::optional<UrlPieces> found = pieces(url);
    if (!found)
        return std::nullopt;
    UrlParts parts;
    parts.scheme = found->scheme;
    parts.user = found->user.value_or("");
    parts.password = found->password.value_or("");
    parts.host = found->host;
    if (found->port)
        parts.port = portNumber(*found->port);
    parts.path = found->target;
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
        XL_LOG(kLogError, "Invalid ipv4!!! ip:%s\n", peerExcerpt(host).c_str());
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
    const std::size_t end = url.find('/', begin);
    if (end == std::string::npos)
        return false;
    out.replace(begin, end - begin, newHost);
    return true;
}

}  // namespace RPC
