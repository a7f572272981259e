#include "adapters/kit/Cgi.h"

#include <strings.h>

#include <memory>

#include "adapters/kit/UnansweredRequests.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp::Kit {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool isRawSafe(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool credentialsFitPath(const Camera& camera, std::string_view who, PathSeparators separators) {
    const auto fits = [](std::string_view text, std::string_view separator) {
        return isRawSafe(text) && text.find_first_of("/?#") == std::string_view::npos &&
               text.find_first_of(separator) == std::string_view::npos;
    };
    if (fits(camera.user(), separators.user) && fits(camera.password(), separators.password))
        return true;
    XL_LOG(kLogError, "%.*s: the user name or password cannot go raw into the stream path\n",
           static_cast<int>(who.size()), who.data());
    return false;
}

Query::Query(std::string path) : m_target(std::move(path)) {}

void Query::separator() { m_target += m_target.find('?') == std::string::npos ? '?' : '&'; }

Query& Query::add(std::string_view key, std::string_view value) {
    separator();
    m_target.append(key).append("=").append(percentEncode(value));
    return *this;
}

Query& Query::add(std::string_view key, long long value) { return add(key, std::to_string(value)); }

Query& Query::addSecret(std::string_view key, std::string_view value) {
    separator();
    m_target.append(key).append("=");
    return appendRaw(percentEncode(value), true);
}

Query& Query::literal(std::string_view text) {
    m_target.append(text);
    return *this;
}

Query& Query::appendRaw(std::string_view text, bool secret) {
    if (!isRawSafe(text))
        m_valid = false;
    if (secret && !text.empty())
        m_secrets.emplace_back(m_target.size(), text.size());
    m_target.append(text);
    return *this;
}

std::string Query::logText() const {
    std::string text;
    size_t from = 0;
    for (const auto& [offset, length] : m_secrets) {
        text.append(m_target, from, offset - from).append("***");
        from = offset + length;
    }
    text.append(m_target, from, std::string::npos);
    return RPC::urlForLog(text);
}

std::string CgiReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0)
            return value;
    return {};
}

std::optional<CgiReply> cgiCall(const Camera& camera, const Query& query, std::string_view who, ReplyPolicy policy,
                                const CgiRequest& request) {
    const std::string shown = query.logText();
    if (!query.valid()) {
        XL_LOG(kLogError, "%.*s: refused to send %s: a raw value holds blanks or control characters\n",
               static_cast<int>(who.size()), who.data(), shown.c_str());
        return std::nullopt;
    }
    Quelto::Webtrel::CHttpMsgCreator message;
    message.SetRequestMethod(request.method == CgiRequest::Method::post ? Quelto::Webtrel::HTTP_METHOD_TYPE::post
                                                                        : Quelto::Webtrel::HTTP_METHOD_TYPE::get);
    if (!message.SetURI(query.target().c_str(), query.target().size())) {
        XL_LOG(kLogError, "%.*s: Send URL err! url:%s\n", static_cast<int>(who.size()), who.data(), shown.c_str());
        return std::nullopt;
    }
    bool headersTaken = true;
    for (const auto& [name, value] : request.headers)
        headersTaken = message.SetValue(name.c_str(), value.c_str()) && headersTaken;
    if (!request.contentType.empty())
        headersTaken = message.SetValue("Content-Type", request.contentType.c_str()) && headersTaken;
    if (!headersTaken) {
        XL_LOG(kLogError, "%.*s: refused to send %s: a header holds a line end or another control character\n",
               static_cast<int>(who.size()), who.data(), shown.c_str());
        return std::nullopt;
    }
    if (!request.body.empty() || request.method == CgiRequest::Method::post)
        message.SetContent(request.body.data(), request.body.size());

    // Within a pass of reads, a request is known by its method, target and body: the same page, whatever its
    // headers.
    UnansweredRequests* pass = UnansweredRequests::current(camera);
    const std::string asked = pass != nullptr ? (request.method == CgiRequest::Method::post ? "POST " : "GET ") +
                                                    query.target() + "\n" + request.body
                                              : std::string();
    if (const auto now = UnansweredRequests::Clock::now(); pass != nullptr && pass->refuses(asked, now)) {
        XL_LOG(kLogError, "%.*s: %s is not asked%s\n", static_cast<int>(who.size()), who.data(), shown.c_str(),
               pass->silent(now) ? ": the camera left a second request unanswered in a row"
                                 : " again: the camera left that request unanswered");
        return std::nullopt;
    }
    Quelto::Webtrel::CHttpParser* parser = nullptr;
    const bool sent = camera.http().downLoad(message, parser) == 0 && parser != nullptr;
    if (pass != nullptr)
        pass->note(asked, !sent && camera.http().lastRequestTimedOut(), UnansweredRequests::Clock::now());
    if (!sent) {
        XL_LOG(kLogError, "%.*s: Send URL err! url:%s\n", static_cast<int>(who.size()), who.data(), shown.c_str());
        return std::nullopt;
    }
    const std::unique_ptr<Quelto::Webtrel::CHttpParser> owned(parser);
    CgiReply reply;
    reply.status = parser->GetStatusCode();
    reply.statusText = parser->GetStatusStr() != nullptr ? parser->GetStatusStr() : "";
    if (parser->GetContent() != nullptr)
        reply.body.assign(parser->GetContent(), parser->GetContentLength());
    for (const auto& header : parser->message().headers)
        reply.headers.emplace_back(header.name, header.value);
    const bool passes = policy == ReplyPolicy::anyStatus || (policy == ReplyPolicy::success && reply.isSuccess()) ||
                        (policy == ReplyPolicy::ok && reply.status == 200);
    if (!passes) {
        XL_LOG(kLogError, "%.*s: err, returnState: %d   %s for %s\n", static_cast<int>(who.size()), who.data(),
               reply.status, RPC::peerExcerpt(reply.statusText).c_str(), shown.c_str());
        return std::nullopt;
    }
    return reply;
}

bool cgiCommand(const Camera& camera, const Query& query, std::string_view who, ReplyPolicy policy,
                const CgiRequest& request) {
    return cgiCall(camera, query, who, policy, request).has_value();
}

}  // namespace RPC::HttpRtsp::Kit
