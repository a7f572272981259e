#include "base/HttpParser.h"

#include "base/Log.h"
#include "base/Utility.h"
#include "platform/runtime/LogLimiter.h"

using Quelto::Webtrel::HttpParseStatus;

namespace RPC {

namespace {

constexpr std::string_view kLineEnds = "\r\n";

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// What pushes that any peer can send make us say.
Quelto::Bascor::CLogLimiter& g_oversizedLines = *new Quelto::Bascor::CLogLimiter("CHttpParser: pushes too large");
Quelto::Bascor::CLogLimiter& g_bareTextLines = *new Quelto::Bascor::CLogLimiter("CHttpParser: pushes of bare text");

}  // namespace

// A bare document has nothing to say where it ends, so a push of one is read until its root has closed.
bool XmlCompletion::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (m_whole)
            break;
        switch (m_state) {
            case State::text:
                if (c == '<') {
                    m_state = State::opening;
                    m_opening.clear();
                }
                break;
            case State::opening:
                m_opening += c;
                decide();
                break;
            case State::tag:
                inTag(c);
                break;
            case State::skipping:
                skipping(c);
                break;
        }
    }
    return m_whole;
}

// What a "<" begins, once the bytes after it tell: a processing instruction, a comment, CDATA, another
// declaration, or a tag. The bytes read meanwhile then count for it.
void XmlCompletion::decide() {
    const std::string_view after = m_opening;
    const auto skip = [&](std::string_view end, std::string_view rest) {
        m_state = State::skipping;
        m_end = end;
        m_tail.clear();
        for (const char c : rest)
            if (m_state == State::skipping)
                skipping(c);
    };
    if (after[0] == '?')
        return skip("?>", after.substr(1));
    if (after[0] == '!') {
        const std::string_view rest = after.substr(1);
        for (const std::string_view kind : {std::string_view("--"), std::string_view("[CDATA[")}) {
            if (rest.size() < kind.size() && kind.starts_with(rest))
                return;  // not told yet
            if (rest == kind)
                return skip(kind == "--" ? "-->" : "]]>", {});
        }
        return skip(">", rest);
    }
    m_state = State::tag;
    m_quote = 0;
    m_last = '<';
    m_endTag = after[0] == '/';
    for (const char c : after)
        if (m_state == State::tag)
            inTag(c);
}

// A tag ends at its '>', past quoted attribute values; an end tag closes an element, and a tag that does not
// end in "/>" opens one.
void XmlCompletion::inTag(char c) {
    if (m_quote != 0) {
        if (c == m_quote)
            m_quote = 0;
    } else if (c == '"' || c == '\'') {
        m_quote = c;
    } else if (c == '>') {
        if (m_endTag)
            --m_depth;
        else if (m_last != '/')
            ++m_depth;
        m_whole = m_depth <= 0;
        m_state = State::text;
        return;
    }
    m_last = c;
}

void XmlCompletion::skipping(char c) {
    m_tail += c;
    if (std::string_view(m_tail).ends_with(m_end)) {
        m_state = State::text;
        return;
    }
    if (m_tail.size() >= m_end.size())
        m_tail.erase(0, m_tail.size() - (m_end.size() - 1));
}

bool xmlDocumentComplete(std::string_view text) { return XmlCompletion().feed(text); }

const CHttpParser::Dialect CHttpParser::kEventServer{"127.0.0.1:8686", "<?xml version=\"1.0\"", true, 32768};
// The web server's cameras push a short GET or a small document; the bound keeps a peer from making one
// connection hold more.
const CHttpParser::Dialect CHttpParser::kWebServer{"127.0.0.1:8181", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                                   false, size_t{64} * 1024};

void CHttpParser::clear() {
    Reset();
    m_kind = Kind::undecided;
    m_held.clear();
    m_xmlEnd = {};
    m_taken = 0;
    m_madeUp = false;
}

HttpParseStatus CHttpParser::take(std::string_view bytes) {
    m_taken += bytes.size();
    if (m_taken > m_dialect.maxBytes) {
        XL_LOG_LIMITED(g_oversizedLines, m_source,
                       XL_LOG(kLogInfo, "CHttpParser: a push of more than %zu bytes is refused\n", m_dialect.maxBytes));
        m_kind = Kind::undecided;
        m_held.clear();
        return HttpParseStatus::error;
    }
    switch (m_kind) {
        case Kind::http:
            return Append(bytes.data(), bytes.size());
        case Kind::xml:
            m_held.append(bytes);
            return takeXml(m_xmlEnd.feed(bytes));
        case Kind::bareText:
            return status();  // complete already; what follows the line is not read
        case Kind::undecided:
            break;
    }
    m_held.append(bytes);
    return classify();
}

// A request names its version on its first line; a document starts with its declaration; anything else is
// known for bare text once its first line has ended.
HttpParseStatus CHttpParser::classify() {
    const std::string_view held = m_held;
    const size_t lineEnd = held.find_first_of(kLineEnds);
    const std::string_view firstLine = held.substr(0, lineEnd);
    const bool requestLine =
        lineEnd != std::string_view::npos && (holds(firstLine, "HTTP/1.1") || holds(firstLine, "HTTP/1.0"));
    if (!requestLine) {
        if (holds(held, m_dialect.xmlDeclaration)) {
            m_kind = Kind::xml;
            return takeXml(m_xmlEnd.feed(held));
        }
        if (lineEnd == std::string_view::npos)
            return HttpParseStatus::needMore;
        if (m_dialect.bareTextAsGet)
            return takeBareText(firstLine);
    }
    m_kind = Kind::http;
    const std::string bytes = std::move(m_held);
    m_held.clear();
    return Append(bytes.data(), bytes.size());
}

HttpParseStatus CHttpParser::takeXml(bool whole) {
    if (!whole)
        return HttpParseStatus::needMore;
    char head[512];
    const int length = formatString(head, sizeof head,
                                    "POST /onvif_notify_server HTTP/1.1\r\nHost:%s\r\nUser-Agent:Quelto Http Client\r\n"
                                    "Content-Type:application/soap+xml; charset=utf-8\r\nContent-Length:%zu\r\n"
                                    "Connection:keep-alive\r\n\r\n",
                                    m_dialect.host, m_held.size());
    m_madeUp = true;
    Reset();
    Append(head, static_cast<size_t>(length));
    const std::string document = std::move(m_held);
    m_held.clear();
    return Append(document.data(), document.size());
}

HttpParseStatus CHttpParser::takeBareText(std::string_view text) {
    XL_LOG_LIMITED(g_bareTextLines, m_source, XL_LOG(kLogInfo, "CHttpParser::parse in!!!!\n"));
    m_kind = Kind::bareText;
    m_madeUp = true;
    const std::string request = "GET /" + std::string(text) + " HTTP/1.1\r\nHost:" + m_dialect.host +
                                "\r\nUser-Agent:Quelto Http Client\r\n\r\n";
    m_held.clear();
    Reset();
    return Append(request.data(), request.size());
}

bool CHttpParser::end(bool closed) {
    switch (m_kind) {
        case Kind::undecided:
            if (m_held.empty())
                return false;
            if (m_dialect.bareTextAsGet)
                return takeBareText(m_held) == HttpParseStatus::complete;
            m_kind = Kind::http;
            {
                const std::string bytes = std::move(m_held);
                m_held.clear();
                Append(bytes.data(), bytes.size());
            }
            [[fallthrough]];
        case Kind::http:
            if (status() == HttpParseStatus::complete)
                return true;
            if (!closed)
                return false;
            // A camera that ends its request by closing is still heard, once its request line has come.
            return AppendEnd() == HttpParseStatus::complete || GetURI() != nullptr;
        case Kind::xml:
            return closed && takeXml(true) == HttpParseStatus::complete;
        case Kind::bareText:
            return status() == HttpParseStatus::complete;
    }
    return false;
}

}  // namespace RPC
