// Taking camera URLs apart. Every helper here is a lenient reading of the platform's one URL splitter, which reads
//     scheme://[user[:password]@]host[:port][/path]
// and looks for user information and port only before the first "/" after the scheme, so that an "@" or a
// ":" in a path or a query is left alone. Nothing is decoded, and a host or port of any shape is taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http/Redaction.h"

namespace RPC {

// What log lines show of URLs and requests.
using Quelto::Webtrel::bodyForLog;
using Quelto::Webtrel::documentForLog;
using Quelto::Webtrel::requestForLog;
using Quelto::Webtrel::urlForLog;

struct UrlParts {
    std::string scheme;  // the text before "://"
    std::string user;
    std::string password;
    std::string host;
    std::optional<int> port;  // as written; a port text that is not a number reads 0
    std::string path;         // from the first "/" on, query included; empty when there is none
};

// Four decimal numbers from 0 to 255 between three dots, and nothing else: no host name, no short form.
bool isDottedIpv4(std::string_view host);

// Splits a URL; nothing when it holds no "://".
std::optional<UrlParts> splitUrl(std::string_view url);

// Find "rtsp://" (or "http://") anywhere in `url` and split what follows into host, port (554 or 80 when the
// URL names none) and path; user information is dropped. False, with nothing written, without the scheme.
bool splitRtspUrl(const std::string& url, std::string& path, std::string& host, int& port);
bool splitHttpUrl(const std::string& url, std::string& path, std::string& host, int& port);

// Splits any "scheme://" URL: port 80 for http and 554 for rtsp unless the URL gives one (other schemes keep the
// caller's port). True only when the host is a dotted IPv4 address; host names are refused with a log line.
bool parseHttpUrl(const std::string& url, std::string& path, std::string& host, int& port);

// `out` is `url` with the text between "//" and the next "/" (host, port and any user information) replaced
// by `newHost`. False, with `out` an unchanged copy, when the URL has no "//" or no "/" after it.
bool replaceUrlHost(const std::string& url, const std::string& newHost, std::string& out);

}  // namespace RPC
