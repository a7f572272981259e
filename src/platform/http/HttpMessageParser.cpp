#include "platform/http/HttpMessageParser.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/http/HttpSyntax.h"
#include "platform/runtime/Ascii.h"

namespace Quelto::Webtrel {
namespace {

// A chunk-size line is a few hexadecimal digits and perhaps extensions; anything longer is not one.
constexpr size_t kMaxChunkLine = 4096;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

using Quelto::Utils::equalsNoCase;
using Quelto::Utils::startsNoCase;

bool isProtocolVersion(std::string_view token) { return startsNoCase(token, "HTTP/") || startsNoCase(token, "RTSP/"); }

// Calls `each` with every comma-separated element of a header value, trimmed.
template <typename Each>
void forEachElement(std::string_view value, Each each) {
    while (true) {
        const size_t comma = value.find(',');
        each(trim(value.substr(0, comma)));
        if (comma == std::string_view::npos)
            return;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

const std::string* HttpMessage::header(std::string_view name) const {
    for (const HttpHeader& h : headers) {
        if (equalsNoCase(h.name, name))
            return &h.value;
    }
    return nullptr;
}

std::vector<std::string_view> HttpMessage::headerValues(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const HttpHeader& h : headers) {
        if (equalsNoCase(h.name, name))
            values.emplace_back(h.value);
    }
    return values;
}

void HttpMessageParser::reset() { *this = HttpMessageParser(m_limits); }

HttpParseStatus HttpMessageParser::status() const {
    switch (m_phase) {
        case Phase::done:
            return HttpParseStatus::complete;
        case Phase::failed:
            return HttpParseStatus::error;
        default:
            return HttpParseStatus::needMore;
    }
}

HttpParseStatus HttpMessageParser::fail(HttpParseError error) {
    m_phase = Phase::failed;
    m_error = error;
    return HttpParseStatus::error;
}

HttpParseStatus HttpMessageParser::feed(std::string_view bytes, size_t* consumed) {
    size_t used = 0;
    while (used < bytes.size() && m_phase != Phase::done && m_phase != Phase::failed)
        used += step(bytes.substr(used));
    if (consumed != nullptr)
        *consumed = used;
    return status();
}

HttpParseStatus HttpMessageParser::finish() {
    if (m_phase == Phase::untilCloseBody)
        m_phase = Phase::done;
    else if (m_phase != Phase::done && m_phase != Phase::failed)
        fail(HttpParseError::truncated);
    return status();
}

bool HttpMessageParser::takeLine(std::string_view bytes, size_t& used) {
    const size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
        m_line.append(bytes);
        used = bytes.size();
        return false;
    }
    m_line.append(bytes.substr(0, lf));
    used = lf + 1;
    if (!m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    return true;
}

size_t HttpMessageParser::step(std::string_view bytes) {
    size_t used = 0;
    switch (m_phase) {
        case Phase::head:
        case Phase::trailer: {
            const bool line = takeLine(bytes, used);
            m_headSize += used;
            if (m_headSize > m_limits.maxHead) {
                fail(HttpParseError::headTooLarge);
            } else if (line) {
                const std::string text = std::move(m_line);
                m_line.clear();
                if (m_phase == Phase::head)
                    headLine(text);
                else if (text.empty())
                    m_phase = Phase::done;  // trailer fields are not kept
            }
            return used;
        }
        case Phase::lengthBody:
        case Phase::chunkData: {
            used = std::min(bytes.size(), m_remaining);
            appendBody(bytes.substr(0, used));
            m_remaining -= used;
            if (m_remaining == 0 && m_phase != Phase::failed)
                m_phase = m_phase == Phase::lengthBody ? Phase::done : Phase::chunkDataEnd;
            return used;
        }
        case Phase::untilCloseBody:
            appendBody(bytes);
            return bytes.size();
        case Phase::chunkSize:
        case Phase::chunkDataEnd: {
            const bool line = takeLine(bytes, used);
            if (!line) {
                // Chunk data must be followed by its line end at once.
                if (m_line.size() > (m_phase == Phase::chunkDataEnd ? 1 : kMaxChunkLine))
                    fail(HttpParseError::chunk);
                return used;
            }
            const std::string text = std::move(m_line);
            m_line.clear();
            if (m_phase == Phase::chunkSize)
                chunkSizeLine(text);
            else if (!text.empty())
                fail(HttpParseError::chunk);
            else
                m_phase = Phase::chunkSize;
            return used;
        }
        case Phase::done:
        case Phase::failed:
            break;
    }
    return 0;
}

void HttpMessageParser::headLine(std::string_view line) {
    if (!m_sawStartLine) {
        // Stray line ends between messages (RTSP servers send them) come before the start line.
        if (trim(line).empty())
            return;
        if (!startLine(line))
            fail(HttpParseError::startLine);
        m_sawStartLine = true;
        return;
    }
    if (line.empty()) {
        endOfHead();
        return;
    }
    if (isBlank(line.front())) {  // a folded continuation of the previous field
        const std::string_view more = trim(line);
        if (!m_message.headers.empty() && !more.empty()) {
            std::string& value = m_message.headers.back().value;
            if (!value.empty())
                value += ' ';
            value += more;
        }
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = trim(line.substr(0, colon));
    if (!isToken(name))
        return;
    m_message.headers.push_back(HttpHeader{std::string(name), std::string(trim(line.substr(colon + 1)))});
}

bool HttpMessageParser::startLine(std::string_view line) {
    line = trim(line);
    const size_t firstBlank = line.find_first_of(" \t");
    const std::string_view first = line.substr(0, firstBlank);
    std::string_view rest = firstBlank == std::string_view::npos ? std::string_view() : trim(line.substr(firstBlank));

    if (isProtocolVersion(first)) {
        // Status line: version, three digits, and a reason phrase that some cameras leave out.
        if (rest.size() < 3 || !std::all_of(rest.begin(), rest.begin() + 3,
                                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return false;
        if (rest.size() > 3 && !isBlank(rest[3]))
            return false;
        m_message.request = false;
        m_message.version = std::string(first);
        m_message.statusCode = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
        m_message.reason = std::string(trim(rest.substr(3)));
        return m_message.statusCode >= 100;
    }

    // Request line: method, target, version.
    const size_t lastBlank = rest.find_last_of(" \t");
    if (!isToken(first) || lastBlank == std::string_view::npos)
        return false;
    const std::string_view version = rest.substr(lastBlank + 1);
    const std::string_view target = trim(rest.substr(0, lastBlank));
    if (!isProtocolVersion(version) || target.empty())
        return false;
    m_message.request = true;
    m_message.method = std::string(first);
    m_message.target = std::string(target);
    m_message.version = std::string(version);
    return true;
}

void HttpMessageParser::endOfHead() {
    const HttpMessage& m = m_message;
    auto enter = [this](HttpBodyFraming framing, Phase phase) {
        m_framing = framing;
        m_phase = phase;
    };

    // Replies that never carry a body (RFC 7230, 3.3.3).
    if (!m.request && (m.statusCode / 100 == 1 || m.statusCode == 204 || m.statusCode == 304))
        return enter(HttpBodyFraming::none, Phase::done);

    if (const std::vector<std::string_view> codings = m.headerValues("Transfer-Encoding"); !codings.empty()) {
        std::string_view last;
        for (const std::string_view value : codings)
            forEachElement(value, [&](std::string_view coding) {
                if (!coding.empty())
                    last = coding;
            });
        if (equalsNoCase(last, "chunked"))
            return enter(HttpBodyFraming::chunked, Phase::chunkSize);
        if (m.request) {
            fail(HttpParseError::transferEncoding);
            return;
        }
        return enter(HttpBodyFraming::untilClose, Phase::untilCloseBody);
    }

    // Several Content-Length fields, or one with a list, must all agree (RFC 7230, 3.3.2).
    std::optional<size_t> length;
    bool valid = true;
    for (const std::string_view value : m.headerValues("Content-Length")) {
        forEachElement(value, [&](std::string_view digits) {
            size_t n = 0;
            if (digits.empty() || digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                })) {
                valid = false;
                return;
            }
            for (const char c : digits)
                n = n * 10 + static_cast<size_t>(c - '0');
            if (length && *length != n)
                valid = false;
            length = n;
        });
    }
    if (!valid) {
        fail(HttpParseError::contentLength);
        return;
    }
    if (length) {
        if (*length > m_limits.maxBody) {
            fail(HttpParseError::bodyTooLarge);
            return;
        }
        m_remaining = *length;
        m_message.body.reserve(*length);
        return *length == 0 ? enter(HttpBodyFraming::length, Phase::done)
                            : enter(HttpBodyFraming::length, Phase::lengthBody);
    }

    if (!m.request && !startsNoCase(m.version, "RTSP/"))
        return enter(HttpBodyFraming::untilClose, Phase::untilCloseBody);
    enter(HttpBodyFraming::none, Phase::done);
}

void HttpMessageParser::chunkSizeLine(std::string_view line) {
    line = trim(line);
    if (line.empty())  // a spare line end between chunks
        return;
    size_t size = 0;
    size_t digits = 0;
    for (; digits < line.size(); ++digits) {
        const int value = Quelto::Utils::hexDigitValue(line[digits]);
        if (value < 0)
            break;
        size = size * 16 + static_cast<size_t>(value);
        if (size > m_limits.maxBody) {
            fail(HttpParseError::bodyTooLarge);
            return;
        }
    }
    if (digits == 0 || (digits < line.size() && !isBlank(line[digits]) && line[digits] != ';')) {
        fail(HttpParseError::chunk);
        return;
    }
    if (size == 0) {
        m_phase = Phase::trailer;
        return;
    }
    if (m_message.body.size() + size > m_limits.maxBody) {
        fail(HttpParseError::bodyTooLarge);
        return;
    }
    m_remaining = size;
    m_phase = Phase::chunkData;
}

void HttpMessageParser::appendBody(std::string_view bytes) {
    if (m_message.body.size() + bytes.size() > m_limits.maxBody) {
        fail(HttpParseError::bodyTooLarge);
        return;
    }
    m_message.body.append(bytes);
}

}  // namespace Quelto::Webtrel
