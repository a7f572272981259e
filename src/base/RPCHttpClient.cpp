#include "base/RPCHttpClient.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/HttpAuth.h"
#include "base/Log.h"
#include "base/Settings.h"
#include "base/Url.h"
#include "platform/http/HttpAuthentication.h"
#include "platform/http/HttpSyntax.h"
#include "platform/http/Url.h"
#include "platform/runtime/Ascii.h"

namespace RPC {
namespace {

using Quelto::Tramnet::NetStatus;
using Quelto::Webtrel::HttpBodyFraming;
using Quelto::Webtrel::HttpMessage;
using Quelto::Webtrel::HttpMessageParser;
using Quelto::Webtrel::HttpParseStatus;

constexpr size_t kMaxHead = 1024;  // a request head this long or longer is not sent
constexpr size_t kMaxUri = 255;
constexpr size_t kMaxContentType = 63;
constexpr const char* kDefaultContentType = "application/xml; charset=utf-8";
// Bodies that run until the device closes are read up to this much, and so are uploads kept for a retry.
constexpr size_t kMaxBody = size_t{64} * 1024 * 1024;
// Large bodies go out in slices, each of which must leave within the time-out.
constexpr size_t kSendSlice = size_t{64} * 1024;

const char* methodName(int method) {
    switch (method) {
        case CRPCHttpClient::kPost:
            return "POST";
        case CRPCHttpClient::kGet:
            return "GET";
        case CRPCHttpClient::kPut:
            return "PUT";
        case CRPCHttpClient::kDelete:
            return "DELETE";
        default:
            return nullptr;
    }
}

bool hasControl(std::string_view text) { return std::any_of(text.begin(), text.end(), Quelto::Utils::isAsciiControl); }

using Quelto::Utils::startsNoCase;

// A header's value as the head record keeps it: behind the blank that follows the colon.
std::string recordText(const HttpMessage& reply, const char* name) {
    const std::string* value = reply.header(name);
    return value != nullptr ? " " + *value : std::string();
}

}  // namespace

CRPCHttpClient::CRPCHttpClient(Quelto::Component::ServerInfo server) : m_server(std::move(server)) { reset(); }

CRPCHttpClient::CRPCHttpClient(const char* url) {
    reset();
    m_server.port = 80;
    const std::string text = url != nullptr ? url : "";
    const std::optional<UrlParts> parts = splitUrl(text);
    if (!parts || !startsNoCase(parts->scheme, "http") || parts->scheme.size() != 4) {
        setRequestUri(text.c_str());
    } else if (parts->path.empty()) {
        // Without a path there is nothing to ask for.
        if (parts->port) {
            m_server.address = parts->host;
            m_server.port = *parts->port;
            XL_LOG(kLogError, "http port is error\n");
        } else {
            XL_LOG(kLogError, " http addr is error\n");
        }
    } else {
        m_server.address = parts->host;
        m_server.port = parts->port.value_or(80);
        setRequestUri(parts->path.c_str());
    }
    m_server.userName = settings().defaultHttpUser;
    m_server.password = settings().defaultHttpPassword;
    if (m_server.userName.empty() && parts && !parts->user.empty()) {
        m_server.userName = parts->user;
        m_server.password = parts->password;
    }
}

CRPCHttpClient::~CRPCHttpClient() = default;

bool CRPCHttpClient::setTimeout(int64_t milliseconds) {
    m_timeoutMs = std::max<int64_t>(milliseconds, 0);
    return true;
}

bool CRPCHttpClient::setHttpMethod(int method) {
    m_method = method;
    return true;
}

bool CRPCHttpClient::setHttpVersion(int version) {
    m_version = version;
    return true;
}

bool CRPCHttpClient::setContentType(const char* text, size_t length) {
    m_contentType.clear();
    if (text == nullptr)
        return true;
    const std::string_view value(text, length == 0 ? std::strlen(text) : strnlen(text, length));
    if (value.size() > kMaxContentType || hasControl(value)) {
        XL_LOG(kLogError, "setContentType is failed\n");
        return false;
    }
    m_contentType = value;
    return true;
}

bool CRPCHttpClient::setRequestUri(const char* uri, size_t length) {
    m_requestUri.clear();
    if (uri == nullptr)
        return false;
    const std::string_view value(uri, length == 0 ? std::strlen(uri) : strnlen(uri, length));
    if (value.size() > kMaxUri || !Quelto::Webtrel::fitsRequestTarget(value)) {
        XL_LOG(kLogError, "setRequestUri is failed\n");
        return false;
    }
    m_requestUri = value;
    return true;
}

bool CRPCHttpClient::setContentLength(int64_t length) {
    m_contentLength = std::max<int64_t>(length, 0);
    return true;
}

bool CRPCHttpClient::setContent(const char* text, int64_t length) {
    m_body.clear();
    if (text != nullptr && length > 0)
        m_body.assign(text, strnlen(text, static_cast<size_t>(length)));
    m_contentLength = static_cast<int64_t>(m_body.size());
    return true;
}

bool CRPCHttpClient::setExtraHead(std::string head) {
    m_extraHead = std::move(head);
    return true;
}

bool CRPCHttpClient::reset() {
    m_connection.close();
    m_method = kGet;
    m_version = 1;
    m_contentType = kDefaultContentType;
    m_body.clear();
    m_requestUri.clear();
    m_contentLength = 0;
    m_headInfo = HttpHeadInfo{};
    m_digestChallenge.clear();
    m_headSent = false;
    m_authenticate = false;
    m_replyBody.clear();
    m_streamed.clear();
    return true;
}

bool CRPCHttpClient::close() {
    m_connection.close();
    return reset();
}

Quelto::Tramnet::Deadline CRPCHttpClient::deadline() const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
}

bool CRPCHttpClient::connectHttpSrv() {
    m_connection.close();
    const bool portValid = m_server.port > 0 && m_server.port <= 65535;
    if (!portValid || !m_connection.connect(m_server.address, static_cast<uint16_t>(m_server.port), deadline())) {
        XL_LOG(kLogError, "CRPCHttpClient Connect failed[%s]:ClientAddr:%s:%d\n",
               portValid ? m_connection.lastErrorText().c_str() : "bad port", m_server.address.c_str(), m_server.port);
        return false;
    }
    return true;
}

bool CRPCHttpClient::setDoAuthentication(std::string& line) {
    const std::string& offered = m_headInfo.authenticate;
    if (offered.find("Basic") != std::string::npos) {
        if (!basicAuthorization(m_server.userName.c_str(), m_server.password.c_str(), line)) {
            XL_LOG(kLogError, "basicAuthorization is failed\n");
            return false;
        }
    } else if (offered.find("Digest") != std::string::npos) {
        const char* method = methodName(m_method);
        if (!digestAuthorization(m_server.userName.c_str(), m_server.password.c_str(), method ? method : "GET",
                                 m_requestUri, m_digestChallenge, line)) {
            XL_LOG(kLogError, "digestAuthorization is failed\n");
            return false;
        }
    } else {
        XL_LOG(kLogError, "The authorization mothed can't supported:%s \n", RPC::peerExcerpt(line).c_str());
    }
    return true;
}

bool CRPCHttpClient::packetHttpHead(std::string& head, int64_t contentLength) {
    if (m_requestUri.empty())
        return false;
    const char* method = methodName(m_method);
    if (method == nullptr) {
        XL_LOG(kLogWarning, "httpMethod is unknown\n");
        method = "GET";
    }
    head = std::string(method) + " " + m_requestUri + (m_version == 0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    head += "Content-Type: " + m_contentType + "\r\n";
    head += "Content-Length: " + std::to_string(contentLength) + "\r\n";
    head += "User-Agent: Quelto HttpClient\r\n";
    head += "Host: " + Quelto::Webtrel::hostAuthority(m_server.address, m_server.port) + "\r\n";
    if (m_authenticate) {
        std::string line;
        if (!setDoAuthentication(line)) {
            XL_LOG(kLogError, "setDoAuthentication is failed\n");
            return false;
        }
        if (!line.empty())
            head += line + "\r\n";
    }
    // 18 is one less than the Connection line's own length; a new connection is opened either way.
    head += static_cast<int64_t>(head.size()) + 18 + contentLength <= 1400 ? "Connection: Close\r\n"
                                                                           : "Connection: Keep-Alive\r\n";
    head += m_extraHead;
    head += "\r\n";
    return head.size() < kMaxHead;
}

bool CRPCHttpClient::sendData(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const size_t slice = std::min(length, kSendSlice);
        if (m_connection.sendAll(bytes, slice, deadline()) != NetStatus::ok) {
            XL_LOG(kLogError, "send data is failed,errno = %d\n", m_connection.lastError());
            return false;
        }
        bytes += slice;
        length -= slice;
    }
    return true;
}

bool CRPCHttpClient::sendHttpMsg() {
    // After a streamed upload the retry sends the announced head and the data again.
    const bool streamed = m_headSent;
    std::string message;
    if (!packetHttpHead(message, streamed ? m_contentLength : static_cast<int64_t>(m_body.size()))) {
        XL_LOG(kLogError, "packetHttpHead is failed\n");
        return false;
    }
    if (streamed)
        message.append(m_streamed.begin(), m_streamed.end());
    else
        message += m_body;
    if (!sendData(message.data(), message.size())) {
        XL_LOG(kLogError, "sendData is failed\n");
        return false;
    }
    return true;
}

bool CRPCHttpClient::parseHttpHead(const HttpMessage& reply) {
    m_headInfo = HttpHeadInfo{};
    m_digestChallenge.clear();
    if (startsNoCase(reply.version, "HTTP/1.0")) {
        m_headInfo.httpVersion = 0;
    } else if (startsNoCase(reply.version, "HTTP/1.1")) {
        m_headInfo.httpVersion = 1;
    } else {
        XL_LOG(kLogWarning, "can't find  http version information\n");
        return false;
    }
    m_headInfo.httpRspCode = reply.statusCode;
    const std::string* status = reply.header("Status");
    m_headInfo.statusText = status != nullptr ? *status : reply.reason;
    m_headInfo.contentType = recordText(reply, "Content-Type");
    m_headInfo.connection = recordText(reply, "Connection");
    m_headInfo.setCookie = recordText(reply, "Set-Cookie");

    // The schemes of up to four challenges, and the first Digest challenge for the answer.
    int schemes = 0;
    for (const std::string_view value : reply.headerValues("WWW-Authenticate")) {
        for (const Quelto::Webtrel::AuthChallenge& challenge : Quelto::Webtrel::parseAuthChallenges(value)) {
            for (const char* scheme : {"Basic", "Digest", "NTLM", "Kerberos"}) {
                if (challenge.is(scheme) && schemes < 4) {
                    m_headInfo.authenticate += std::string(scheme) + " ";
                    ++schemes;
                }
            }
            if (challenge.is("Digest") && m_digestChallenge.empty())
                m_digestChallenge = value;
        }
    }
    return true;
}

bool CRPCHttpClient::recvHttpMsg() {
    HttpMessageParser parser(HttpMessageParser::Limits{size_t{64} * 1024, kMaxBody});
    bool headRead = false;
    std::array<char, 16384> buffer;
    for (;;) {
        size_t received = 0;
        const NetStatus status = m_connection.receiveSome(buffer.data(), buffer.size(), received, deadline());
        if (status != NetStatus::ok) {
            if (status == NetStatus::closed)
                XL_LOG(kLogInfo, "recv return 0 !\n");
            // A body without length or chunks ends when the device closes, breaks off or falls silent.
            if (headRead && parser.framing() == HttpBodyFraming::untilClose) {
                parser.finish();
                break;
            }
            if (!headRead && status == NetStatus::closed)
                return false;
            // The device stopped before the reply was whole.
            m_headInfo.httpRspCode = 500;
            XL_LOG(kLogError, "recv is failed:errno:%d\n", status == NetStatus::closed ? 0 : m_connection.lastError());
            return false;
        }

        std::string_view bytes(buffer.data(), received);
        while (!bytes.empty()) {
            size_t used = 0;
            const HttpParseStatus parsed = parser.feed(bytes, &used);
            bytes.remove_prefix(used);
            if (parsed == HttpParseStatus::error) {
                XL_LOG(kLogError, "packetHttpHead is failed\n");
                return false;
            }
            if (!headRead && parser.headComplete()) {
                if (!parseHttpHead(parser.message())) {
                    XL_LOG(kLogError, "packetHttpHead is failed\n");
                    return false;
                }
                if (m_headInfo.httpRspCode == 401)
                    return false;  // the body of a challenge is not read
                headRead = true;
            }
            if (parsed == HttpParseStatus::complete) {
                if (m_headInfo.httpRspCode / 100 != 1) {
                    m_replyBody = parser.message().body;
                    m_headInfo.contentLength = static_cast<int64_t>(m_replyBody.size());
                    return true;
                }
                // "100 Continue": the real reply follows.
                parser.reset();
                headRead = false;
            }
        }
    }
    m_replyBody = parser.message().body;
    m_headInfo.contentLength = static_cast<int64_t>(m_replyBody.size());
    return true;
}

bool CRPCHttpClient::handleHttpRsp(int /*ignored*/) {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    if (recvHttpMsg())
        return true;
    if (m_headInfo.httpRspCode != 401) {
        m_headInfo.httpRspCode = 500;
        XL_LOG(kLogError, "http Req is failed\n");
        return false;
    }
    m_authenticate = true;
    if (!connectHttpSrv()) {
        XL_LOG(kLogError, "connectHttpSrv is failed,%s:%d\n", m_server.address.c_str(), m_server.port);
        return false;
    }
    if (!sendHttpMsg()) {
        XL_LOG(kLogError, "sendHttpMsgis failed\n");
        return false;
    }
    m_headInfo = HttpHeadInfo{};
    m_replyBody.clear();
    if (!recvHttpMsg()) {
        XL_LOG(kLogError, "recvHttpMsg failed,httpRspCode = %d\n", m_headInfo.httpRspCode);
        m_headInfo.httpRspCode = 500;
        return false;
    }
    return true;
}

bool CRPCHttpClient::sendRequest() {
    if (!connectHttpSrv()) {
        XL_LOG(kLogError, "connectHttpSrv is failed,%s:%d\n", m_server.address.c_str(), m_server.port);
        return false;
    }
    if (!sendHttpMsg()) {
        XL_LOG(kLogError, "\n");
        return false;
    }
    handleHttpRsp();
    return true;
}

bool CRPCHttpClient::sendRequest(const void* data, size_t length) {
    if (!m_headSent) {
        if (!connectHttpSrv()) {
            XL_LOG(kLogError, "connectHttpSrv is failed,%s:%d\n", m_server.address.c_str(), m_server.port);
            return false;
        }
        std::string head;
        if (!packetHttpHead(head, m_contentLength)) {
            XL_LOG(kLogError, "packetHttpHead is failed\n");
            return false;
        }
        if (!sendData(head.data(), head.size())) {
            XL_LOG(kLogError, "send head  Data is failed\n");
            return false;
        }
        m_headSent = true;
        m_streamed.clear();
    }
    if (data == nullptr || length == 0)
        return true;
    // Kept for the retry after a 401, up to what the head announced.
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t room = std::min(static_cast<size_t>(m_contentLength), kMaxBody) -
                        std::min(m_streamed.size(), static_cast<size_t>(m_contentLength));
    m_streamed.insert(m_streamed.end(), bytes, bytes + std::min(length, room));
    if (!sendData(data, length)) {
        XL_LOG(kLogError, "send  Data is failed\n");
        return false;
    }
    return true;
}

bool CRPCHttpClient::getResponse(HttpHeadInfo& head, Quelto::Memory::CPacket& body) {
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    head = m_headInfo;
    if (m_headInfo.contentLength != 0) {
        Quelto::Memory::CPacket packet(m_replyBody.size() + 1);
        packet.putBuffer(m_replyBody.data(), m_replyBody.size());
        packet.putBuffer("", 1);
        body = packet;
    }
    return true;
}

}  // namespace RPC
