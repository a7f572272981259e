#include "platform/http/HttpDownloaderBlock.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "platform/http/HttpAuthentication.h"
#include "platform/http/HttpSyntax.h"
#include "platform/http/Url.h"
#include "platform/net/TcpConnection.h"
#include "platform/runtime/Ascii.h"

namespace Quelto::Webtrel {
namespace {

using Tramnet::CTcpConnection;
using Tramnet::Deadline;
using Tramnet::NetStatus;

using Utils::startsNoCase;

// One connection: sends the request and reads one reply, passing over interim 1xx replies.
int exchange(const std::string& ipv4, uint16_t port, std::string_view request, HttpMessageParser& reply,
             Deadline deadline) {
    CTcpConnection connection;
    if (!connection.connect(ipv4, port, deadline))
        return connection.lastError() == ETIMEDOUT ? CHttpDownloaderBlock::kTimedOut
                                                   : CHttpDownloaderBlock::kConnectFailed;
    if (const NetStatus sent = connection.sendAll(request.data(), request.size(), deadline); sent != NetStatus::ok)
        return sent == NetStatus::timedOut ? CHttpDownloaderBlock::kTimedOut : CHttpDownloaderBlock::kSendFailed;

    std::array<char, 16384> buffer;
    for (;;) {
        size_t received = 0;
        const NetStatus status = connection.receiveSome(buffer.data(), buffer.size(), received, deadline);
        if (status != NetStatus::ok) {
            // A body that runs until the close also ends when the device breaks off or falls silent.
            if (reply.framing() == HttpBodyFraming::untilClose && reply.finish() == HttpParseStatus::complete)
                return 0;
            return status == NetStatus::timedOut ? CHttpDownloaderBlock::kTimedOut
                                                 : CHttpDownloaderBlock::kReceiveFailed;
        }
        std::string_view bytes(buffer.data(), received);
        while (!bytes.empty()) {
            size_t used = 0;
            const HttpParseStatus parsed = reply.feed(bytes, &used);
            bytes.remove_prefix(used);
            if (parsed == HttpParseStatus::error)
                return CHttpDownloaderBlock::kBadReply;
            if (parsed == HttpParseStatus::complete) {
                if (reply.message().statusCode / 100 != 1)
                    return 0;
                reply.reset();  // "100 Continue" and the like: the real reply follows
            }
        }
    }
}

// The request's method and target, as its first line has them.
bool requestLine(std::string_view request, std::string_view& method, std::string_view& target) {
    std::string_view line = request.substr(0, request.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    if (first == std::string_view::npos || last <= first + 1)
        return false;
    method = line.substr(0, first);
    target = line.substr(first + 1, last - first - 1);
    return true;
}

// The Authorization value that answers the reply's challenges: Digest when offered, else Basic.
std::optional<std::string> answerChallenge(const HttpMessage& reply, std::string_view request, const std::string& user,
                                           const std::string& password) {
    std::string_view method;
    std::string_view target;
    if (!requestLine(request, method, target))
        return std::nullopt;
    bool basic = false;
    for (const std::string_view value : reply.headerValues("WWW-Authenticate")) {
        for (const AuthChallenge& challenge : parseAuthChallenges(value)) {
            if (const std::optional<DigestChallenge> digest = digestChallenge(challenge); digest && digest->supported())
                return digestCredentials(*digest, user, password, method, target, 1);
            basic = basic || challenge.is("Basic");
        }
    }
    if (basic)
        return basicCredentials(user, password);
    return std::nullopt;
}

// The request with an Authorization header behind its request line, in place of any it had.
std::string withAuthorization(std::string_view request, const std::string& credentials) {
    const size_t lineEnd = request.find('\n');
    std::string out(request.substr(0, lineEnd + 1));
    out += "Authorization: " + credentials + "\r\n";
    size_t pos = lineEnd + 1;
    while (pos < request.size()) {
        size_t next = request.find('\n', pos);
        next = next == std::string_view::npos ? request.size() : next + 1;
        const std::string_view line = request.substr(pos, next - pos);
        if (line == "\r\n" || line == "\n") {  // the end of the head: the rest goes unchanged
            out += request.substr(pos);
            break;
        }
        if (!startsNoCase(line, "Authorization:"))
            out += line;
        pos = next;
    }
    return out;
}

}  // namespace

CHttpDownloaderBlock::~CHttpDownloaderBlock() = default;

void CHttpDownloaderBlock::SetAuthInfo(const char* user, const char* password) {
    m_user = user != nullptr ? user : "";
    m_password = password != nullptr ? password : "";
}

void CHttpDownloaderBlock::SetTimeout(uint64_t microseconds) {
    m_timeout = std::chrono::microseconds(std::min<uint64_t>(microseconds, uint64_t(24) * 3600 * 1000000));
}

int CHttpDownloaderBlock::Download(const char* ipv4, uint16_t port, const char* message, size_t length) {
    m_result.Reset();
    if (ipv4 == nullptr || message == nullptr || length == 0)
        return kBadRequest;
    return run(ipv4, port, std::string(message, length), m_user, m_password);
}

int CHttpDownloaderBlock::Download(const char* text) {
    m_result.Reset();
    const std::optional<Url> url = text != nullptr ? splitUrl(text, 80) : std::nullopt;
    if (!url || url->scheme != "http")
        return kBadRequest;
    if (!fitsRequestTarget(url->target))
        return kBadRequest;
    std::string request = "GET " + url->target + " HTTP/1.1\r\nHost: " + url->host;
    if (url->hasPort)
        request += ":" + std::to_string(url->port);
    request += "\r\nConnection: close\r\n\r\n";
    const bool own = !m_user.empty() || !url->hasUserInfo;
    return run(url->host, url->port, request, own ? m_user : url->user, own ? m_password : url->password);
}

int CHttpDownloaderBlock::run(const std::string& ipv4, uint16_t port, const std::string& request,
                              const std::string& user, const std::string& password) {
    const Deadline deadline = std::chrono::steady_clock::now() + m_timeout;
    HttpMessageParser reply;
    if (const int result = exchange(ipv4, port, request, reply, deadline); result != 0)
        return result;
    if (reply.message().statusCode == 401 && !user.empty()) {
        if (const std::optional<std::string> credentials = answerChallenge(reply.message(), request, user, password)) {
            HttpMessageParser second;
            if (const int result = exchange(ipv4, port, withAuthorization(request, *credentials), second, deadline);
                result != 0)
                return result;
            reply = std::move(second);
        }
    }
    m_result.m_parser = std::move(reply);
    return 0;
}

}  // namespace Quelto::Webtrel
