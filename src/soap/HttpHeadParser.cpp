#include "soap/HttpHeadParser.h"

#include "soap/HttpPoster.h"

#include "platform/runtime/Ascii.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace Quelto::SOAPFramework {

namespace {

using Utils::hexDigitValue;
using Webtrel::HttpMessage;

// A known name with "-" standing for any one character, in any letter case.
bool matches(std::string_view known, std::string_view name) {
    if (known.size() != name.size())
        return false;
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (known[i] != '-' &&
            std::tolower(static_cast<unsigned char>(known[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

// Devices quote values that need no quotes; the transport wants them bare.
std::string_view bare(std::string_view value) {
    while (!value.empty() && static_cast<unsigned char>(value.front()) < 33)
        value.remove_prefix(1);
    if (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    while (!value.empty() && static_cast<unsigned char>(value.back()) < 33)
        value.remove_suffix(1);
    if (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    return value;
}

// The last field of that name: a later line overrides an earlier one.
std::optional<std::string_view> field(const HttpMessage& message, std::string_view known) {
    std::optional<std::string_view> value;
    for (const Webtrel::HttpHeader& header : message.headers) {
        if (matches(known, header.name))
            value = bare(header.value);
    }
    return value;
}

// A parameter of a Content-Type value ("boundary", "start", ...): quoted values are taken as they stand,
// unquoted ones are percent-decoded and end at the first blank or control character.
std::string parameter(std::string_view value, std::string_view name) {
    constexpr std::size_t kLongest = 255;
    std::size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t'))
            ++pos;
        const std::size_t end = value.find_first_of("=,;", pos);
        const std::string_view token = value.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (end == std::string_view::npos)
            return {};
        pos = end + 1;
        if (value[end] != '=')
            continue;
        std::string text;
        if (pos < value.size() && value[pos] == '"') {
            const std::size_t close = value.find('"', pos + 1);
            text = value.substr(pos + 1, close == std::string_view::npos ? close : close - pos - 1);
            pos = close == std::string_view::npos ? value.size() : close + 1;
        } else {
            const std::size_t stop = std::min(value.find_first_of(",;", pos), value.size());
            for (std::size_t i = pos; i < stop && static_cast<unsigned char>(value[i]) >= 33; ++i) {
                if (value[i] == '%' && i + 2 < stop && hexDigitValue(value[i + 1]) >= 0 &&
                    hexDigitValue(value[i + 2]) >= 0) {
                    text += static_cast<char>(hexDigitValue(value[i + 1]) * 16 + hexDigitValue(value[i + 2]));
                    i += 2;
                } else {
                    text += value[i];
                }
            }
            pos = stop;
        }
        if (matches(name, token))
            return text.substr(0, kLongest);
        if (pos < value.size() && (value[pos] == ',' || value[pos] == ';'))
            ++pos;
    }
    return {};
}

bool isMultipart(std::string_view contentType) {
    for (std::size_t pos = 0; pos < contentType.size();) {
        const std::size_t end = std::min(contentType.find_first_of(";,", pos), contentType.size());
        std::string_view token = contentType.substr(pos, end - pos);
        while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
            token.remove_prefix(1);
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
            token.remove_suffix(1);
        if (matches("multipart/related", token))
            return true;
        pos = end + 1;
    }
    return false;
}

// A field line whose name is empty or holds a blank is no field at all.
bool namesWellFormed(std::string_view head) {
    bool first = true;
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
        if (std::exchange(first, false) || line.empty() || line.front() == ' ' || line.front() == '\t')
            continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        if (name.empty() || name.find_first_of(" \t") != std::string_view::npos)
            return false;
    }
    return true;
}

}  // namespace

int CHttpHeadParser::parse(std::string_view head) {
    message_ = HttpMessage();
    if (head.size() >= kMaxReplyHeadBytes)
        return error_ = kHeadUnreadable;
    Webtrel::HttpMessageParser parser(Webtrel::HttpMessageParser::Limits{.maxHead = kMaxReplyHeadBytes});
    const Webtrel::HttpParseStatus status = parser.feed(head);
    message_ = parser.message();
    // Errors of the framing that the head announces are the body's business, not the head's.
    if (status == Webtrel::HttpParseStatus::error && (parser.error() == Webtrel::HttpParseError::startLine ||
                                                      parser.error() == Webtrel::HttpParseError::headTooLarge))
        return error_ = kHeadUnreadable;
    if (!parser.headComplete())
        return error_ = kHeadNotClosed;
    if (!namesWellFormed(head))
        return error_ = kBadFieldName;
    return error_ = kHeadOk;
}

int CHttpHeadParser::get(std::string_view name, std::string& value) const {
    static constexpr std::string_view kKnown[] = {"Status",
                                                  "Content-Length",
                                                  "Method",
                                                  "Uri",
                                                  "Http-Version",
                                                  "Status-Text",
                                                  "Host",
                                                  "Connection",
                                                  "Expect",
                                                  "User-Agent",
                                                  "Content-Type",
                                                  "Transfer-Encoding",
                                                  "Location",
                                                  "Accept-Encoding",
                                                  "multipart/related",
                                                  "boundary",
                                                  "start",
                                                  "action",
                                                  "start-info",
                                                  "type",
                                                  "charset",
                                                  "Content-Transfer-Encoding",
                                                  "Content-ID"};
    std::string_view known;
    for (const std::string_view candidate : kKnown) {
        if (matches(candidate, name)) {
            known = candidate;
            break;
        }
    }
    if (known.empty())
        return kUnknownField;

    const HttpMessage& m = message_;
    const std::optional<std::string_view> given = field(m, known);
    const std::string contentType(field(m, "Content-Type").value_or(""));
    if (known == "Status") {
        value = std::to_string(m.statusCode);
    } else if (known == "Content-Length") {
        // Absent reads empty, so that the transport can tell it from 0.
        std::size_t digits = 0;
        while (given && digits < given->size() && std::isdigit(static_cast<unsigned char>((*given)[digits])))
            ++digits;
        value = !given ? std::string() : digits == 0 ? std::string("0") : std::string(given->substr(0, digits));
    } else if (known == "Method") {
        value = m.method;
    } else if (known == "Uri") {
        value = m.target;
    } else if (known == "Http-Version") {
        value = m.version;
    } else if (known == "Status-Text") {
        value = m.reason;
    } else if (known == "Host") {
        value = given ? "http://" + std::string(*given) : std::string();
    } else if (known == "Connection") {
        value = given && !matches("close", *given) ? std::string(*given) : std::string();
    } else if (known == "Expect") {
        value = given == "100-continue" ? "100-continue" : "";
    } else if (known == "multipart/related") {
        if (isMultipart(contentType))
            value = "true";
    } else if (known == "boundary" || known == "start" || known == "action" || known == "start-info" ||
               known == "type" || known == "charset") {
        value = isMultipart(contentType) ? parameter(contentType, known) : std::string();
    } else if (known == "Content-Transfer-Encoding" || known == "Content-ID") {
        value.clear();  // fields of a MIME part's head, which a reply head does not have
    } else {
        value = std::string(given.value_or(""));
    }
    return kHeadOk;
}

}  // namespace Quelto::SOAPFramework
