#include "platform/rtsp/RtspMessage.h"

#include <cstdio>

#include "platform/http/HttpMessageParser.h"
#include "platform/rtsp/Text.h"
#include "platform/runtime/Ascii.h"

namespace Quelto::Rivosvr {
namespace {

using Text::trim;

std::optional<PortRange> portRange(std::string_view value) {
    value = trim(value);
    const auto first = Text::leadingNumber<uint16_t>(Text::nextToken(value, '-'));
    if (!first)
        return std::nullopt;
    PortRange range{*first, static_cast<uint16_t>(*first + 1)};
    if (const auto second = Text::leadingNumber<uint16_t>(value))
        range.second = *second;
    return range;
}

std::optional<uint32_t> hexNumber(std::string_view text) {
    text = trim(text);
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : text) {
        const int digit = Utils::hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

}  // namespace

const std::string* RtspMessage::header(std::string_view name) const {
    for (const RtspHeader& h : headers)
        if (Text::iequals(h.name, name))
            return &h.value;
    return nullptr;
}

std::vector<std::string_view> RtspMessage::headerValues(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const RtspHeader& h : headers)
        if (Text::iequals(h.name, name))
            values.emplace_back(h.value);
    return values;
}

std::optional<uint32_t> RtspMessage::cseq() const {
    const std::string* value = header("CSeq");
    return value != nullptr ? Text::leadingNumber<uint32_t>(*value) : std::nullopt;
}

std::optional<RtspMessage> parseRtspHead(std::string_view head) {
    // The library's one HTTP/RTSP head parser; the body is framed by the caller, who also sees the
    // interleaved data around the message.
    Webtrel::HttpMessageParser parser;
    parser.feed(head);
    if (!parser.headComplete() || parser.status() == Webtrel::HttpParseStatus::error)
        return std::nullopt;
    const Webtrel::HttpMessage& parsed = parser.message();
    if (!Text::istartsWith(parsed.version, "RTSP/"))
        return std::nullopt;
    RtspMessage message;
    message.request = parsed.request;
    message.method = parsed.method;
    message.target = parsed.target;
    message.status = parsed.statusCode;
    message.reason = parsed.reason;
    message.headers.reserve(parsed.headers.size());
    for (const Webtrel::HttpHeader& header : parsed.headers)
        message.headers.push_back({header.name, header.value});
    return message;
}

std::optional<size_t> contentLength(const RtspMessage& message) {
    const std::string* value = message.header("Content-Length");
    if (value == nullptr)
        return size_t{0};
    return Text::toNumber<size_t>(*value);
}

void RtspRequest::set(std::string_view name, std::string value) {
    for (RtspHeader& h : m_headers)
        if (Text::iequals(h.name, name)) {
            h.value = std::move(value);
            return;
        }
    m_headers.push_back({std::string(name), std::move(value)});
}

void RtspRequest::remove(std::string_view name) {
    std::erase_if(m_headers, [&](const RtspHeader& h) { return Text::iequals(h.name, name); });
}

const std::string* RtspRequest::get(std::string_view name) const {
    for (const RtspHeader& h : m_headers)
        if (Text::iequals(h.name, name))
            return &h.value;
    return nullptr;
}

void RtspRequest::setBody(std::string contentType, std::string body) {
    if (body.empty()) {
        remove("Content-Type");
    } else {
        set("Content-Type", std::move(contentType));
    }
    m_body = std::move(body);
}

bool fitsRequestHeader(std::string_view name, std::string_view value) {
    const auto lineEnd = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
    return !name.empty() && !lineEnd(name) && !lineEnd(value);
}

std::string RtspRequest::serialize(uint32_t cseq) const {
    std::string text;
    text.reserve(256 + m_url.size() + m_body.size());
    text += m_method;
    text += ' ';
    text += m_url;
    text += " RTSP/1.0\r\nCSeq: ";
    text += std::to_string(cseq);
    text += "\r\n";
    for (const RtspHeader& h : m_headers) {
        if (Text::iequals(h.name, "CSeq") || Text::iequals(h.name, "Content-Length"))
            continue;
        text += h.name;
        text += ": ";
        text += h.value;
        text += "\r\n";
    }
    if (!m_body.empty()) {
        text += "Content-Length: ";
        text += std::to_string(m_body.size());
        text += "\r\n";
    }
    text += "\r\n";
    text += m_body;
    return text;
}

std::optional<SessionHeader> parseSessionHeader(std::string_view value) {
    SessionHeader session;
    session.id = std::string(trim(Text::nextToken(value, ';')));
    if (session.id.empty())
        return std::nullopt;
    while (!value.empty()) {
        std::string_view param = trim(Text::nextToken(value, ';'));
        const std::string_view name = trim(Text::nextToken(param, '='));
        if (Text::iequals(name, "timeout"))
            session.timeoutSeconds = Text::leadingNumber<uint32_t>(param).value_or(0);
    }
    return session;
}

TransportHeader parseTransportHeader(std::string_view value) {
    TransportHeader transport;
    value = Text::nextToken(value, ',');  // the server's choice comes first
    transport.profile = std::string(trim(Text::nextToken(value, ';')));
    while (!value.empty()) {
        std::string_view param = trim(Text::nextToken(value, ';'));
        const std::string_view name = trim(Text::nextToken(param, '='));
        param = trim(param);
        if (param.size() >= 2 && param.front() == '"' && param.back() == '"')
            param = param.substr(1, param.size() - 2);
        if (Text::iequals(name, "multicast")) {
            transport.multicast = true;
        } else if (Text::iequals(name, "interleaved")) {
            transport.interleaved = portRange(param);
        } else if (Text::iequals(name, "client_port")) {
            transport.clientPort = portRange(param);
        } else if (Text::iequals(name, "server_port")) {
            transport.serverPort = portRange(param);
        } else if (Text::iequals(name, "port")) {
            transport.port = portRange(param);
        } else if (Text::iequals(name, "destination")) {
            transport.destination = std::string(param);
        } else if (Text::iequals(name, "source")) {
            transport.source = std::string(param);
        } else if (Text::iequals(name, "ssrc")) {
            transport.ssrc = hexNumber(param);
        } else if (Text::iequals(name, "ttl")) {
            transport.ttl = Text::leadingNumber<int>(param).value_or(0);
        }
    }
    return transport;
}

std::string nptRange(double start, double end) {
    char text[64];
    if (end > start && end > 0)
        std::snprintf(text, sizeof text, "npt=%.3f-%.3f", start, end);
    else
        std::snprintf(text, sizeof text, "npt=%.3f-", start < 0 ? 0.0 : start);
    return text;
}

std::string clockRange(const UtcTime& start, const UtcTime* end) {
    const auto clock = [](const UtcTime& t) {
        char text[40];
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", t.year % 10000, t.month % 100, t.day % 100,
                      t.hour % 100, t.minute % 100, t.second % 100);
        return std::string(text);
    };
    std::string range = "clock=" + clock(start) + "-";
    if (end != nullptr && !end->isZero())
        range += clock(*end);
    return range;
}

}  // namespace Quelto::Rivosvr
