/*
 * Keeps the headers of a SIP message as an ordered list of names and values, and cuts users, hosts
 * and parameters out of header text. Lookups and removals by name go through sameName(), so
 * compact and long names meet. readSipMessage() fills a message from a datagram: its headers go
 * into the list, its body and content type into fields of their own through setBody(). The URI
 * helpers work on views into the caller's text and return copies.
 */
#include "platform/sip/SipPdu.h"

#include <algorithm>
#include <cstdlib>

#include "platform/runtime/Ascii.h"

namespace Quelto::Sipvane {

namespace {

// The long name of a compact header name (RFC 3261, 7.3.3).
std::string_view longName(std::string_view name) {
    if (name.size() != 1)
        return name;
    // Setting bit 0x20 turns an ASCII capital into its small letter, 'V' (0x56) into 'v' (0x76),
    // so compact names match in either case.
    switch (name[0] | 0x20) {
        case 'i':
            return "Call-ID";
        case 'm':
            return "Contact";
        case 'e':
            return "Content-Encoding";
        case 'l':
            return "Content-Length";
        case 'c':
            return "Content-Type";
        case 'f':
            return "From";
        case 's':
            return "Subject";
        case 'k':
            return "Supported";
        case 't':
            return "To";
        case 'v':
            return "Via";
        default:
            return name;
    }
}

// Both sides are expanded, so the short form may stand in the message, in the caller's argument or
// in both.
bool sameName(std::string_view a, std::string_view b) { return Utils::equalsNoCase(longName(a), longName(b)); }

bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a byte of UTF-8 text is negative and would pass for a control
        // character below 0x20.
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The URI of a name-addr or addr-spec value, without its scheme.
std::string_view uriBody(std::string_view value) {
    // With brackets the URI ends at '>', or with the text when that is missing. Without them it
    // ends at the first ';', taken as the start of the header's own parameters: sip:100@host;tag=x
    // gives 100@host.
    std::string_view uri;
    size_t open = value.find('<');
    if (open != std::string_view::npos) {
        size_t close = value.find('>', open);
        uri = value.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    } else {
        uri = value.substr(0, value.find(';'));
    }
    uri = trim(uri);
    size_t colon = uri.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string_view scheme = uri.substr(0, colon);
    if (!sameName(scheme, "sip") && !sameName(scheme, "sips"))
        return {};
    return uri.substr(colon + 1);
}

}  // namespace

std::vector<std::string> CSipPdu::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : m_headers)
        if (sameName(key, name))
            values.push_back(value);
    return values;
}

std::string CSipPdu::header(std::string_view name) const {
    for (const auto& [key, value] : m_headers)
        if (sameName(key, name))
            return value;
    return {};
}

bool CSipPdu::hasHeader(std::string_view name) const {
    return std::any_of(m_headers.begin(), m_headers.end(), [&](const auto& h) { return sameName(h.first, name); });
}

bool CSipPdu::addHeader(std::string_view name, std::string_view value) {
    // A name must survive being written and read again: readSipMessage() cuts a line at its first
    // colon, so "a:b" would come back as "a". setHeaderRaw() makes none of these tests.
    if (name.empty() || hasControl(name) || hasControl(value) || name.find(':') != std::string_view::npos ||
        name.find(' ') != std::string_view::npos)
        return false;
    m_headers.emplace_back(std::string(name), std::string(value));
    return true;
}

void CSipPdu::removeHeader(std::string_view name) {
    std::erase_if(m_headers, [&](const auto& h) { return sameName(h.first, name); });
}

bool CSipPdu::setBody(std::string_view contentType, std::string_view body) {
    // Only the type is tested, as it becomes a header line when the message is written; the body
    // may hold any bytes. A refusal leaves the earlier type and body in place.
    if (hasControl(contentType))
        return false;
    m_contentType = std::string(contentType);
    m_body = std::string(body);
    return true;
}

std::string sipUriUser(std::string_view headerValue) {
    std::string_view rest = uriBody(headerValue);
    size_t at = rest.find('@');
    if (at == std::string_view::npos)
        return std::string(rest.substr(0, rest.find_first_of(":;?")));
    std::string_view user = rest.substr(0, at);
    // A password or parameter behind the user is cut off: 100:pw@host gives 100.
    return std::string(user.substr(0, user.find_first_of(":;")));
}

std::string sipUriHost(std::string_view headerValue) {
    std::string_view rest = uriBody(headerValue);
    size_t at = rest.find('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return std::string(rest.substr(0, rest.find_first_of(":;?>")));
}

std::string sipHeaderParameter(std::string_view headerValue, std::string_view name) {
    // Parameters inside the brackets belong to the URI: in <sip:a@b;tag=1>;tag=2 the tag is 2.
    size_t close = headerValue.find('>');
    std::string_view params = close == std::string_view::npos ? headerValue : headerValue.substr(close + 1);
    size_t pos = 0;
    while ((pos = params.find(';', pos)) != std::string_view::npos) {
        ++pos;
        size_t end = params.find(';', pos);
        std::string_view param = trim(params.substr(pos, end == std::string_view::npos ? end : end - pos));
        size_t eq = param.find('=');
        // A parameter without '=' gives the empty text, just as an absent one does.
        if (sameName(trim(param.substr(0, eq)), name))
            return eq == std::string_view::npos ? std::string() : std::string(trim(param.substr(eq + 1)));
    }
    return {};
}

// Headers are appended to what `pdu` already holds, so callers pass a new one.
bool readSipMessage(std::string_view text, std::string& firstLine, CSipPdu& pdu) {
    // Without a blank line the whole text is the head, and the body is empty.
    size_t headEnd = text.find("\r\n\r\n");
    size_t bodyStart = headEnd == std::string_view::npos ? text.size() : headEnd + 4;
    std::string_view head = text.substr(0, headEnd == std::string_view::npos ? text.size() : headEnd);
    size_t lineEnd = head.find("\r\n");
    firstLine = std::string(head.substr(0, lineEnd));
    std::string name;
    std::string value;
    // A header waits in name and value until the next line that is not folded, since folded lines
    // may still add to it; the call after the loop writes the last one.
    auto flush = [&] {
        if (name.empty())
            return;
        // Values separated by commas in one line are the same as lines of their own for Via; the others are
        // kept whole, as a display name may hold a comma.
        if (Utils::equalsNoCase(name, "Via") || Utils::equalsNoCase(name, "v")) {
            size_t start = 0;
            for (;;) {
                size_t comma = value.find(',', start);
                std::string_view part(value.data() + start,
                                      (comma == std::string::npos ? value.size() : comma) - start);
                while (!part.empty() && part.front() == ' ')
                    part.remove_prefix(1);
                // Empty parts are passed over: "a, ,b" gives two values.
                if (!part.empty())
                    pdu.setHeaderRaw(name, std::string(part));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else {
            pdu.setHeaderRaw(name, value);
        }
        name.clear();
        value.clear();
    };
    size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        std::string_view line = head.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? head.size() : end + 2;
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            value += ' ';
            value += line;
            continue;
        }
        // This comes before the colon test, so that a line without a colon also ends the header
        // above it, and folded lines after it are not joined to that header.
        flush();
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view n = line.substr(0, colon);
        while (!n.empty() && (n.back() == ' ' || n.back() == '\t'))
            n.remove_suffix(1);
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
            v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
            v.remove_suffix(1);
        name = std::string(n);
        value = std::string(v);
    }
    flush();
    std::string_view body = bodyStart < text.size() ? text.substr(bodyStart) : std::string_view();
    std::string length = pdu.header("Content-Length");
    // The body is only ever shortened: of 10 bytes, a length of 4 keeps 4 and a length of 20 keeps
    // all 10. Text that does not start with a number reads as 0 and empties it.
    if (!length.empty()) {
        size_t declared = static_cast<size_t>(std::strtoul(length.c_str(), nullptr, 10));
        if (declared < body.size())
            body = body.substr(0, declared);
    }
    // The type is read before its header goes. Both headers leave the list because writeMessage()
    // in SipStack.cpp writes them from the body and its type, and would otherwise repeat them.
    std::string type = pdu.header("Content-Type");
    pdu.removeHeader("Content-Length");
    pdu.removeHeader("Content-Type");
    pdu.setBody(type, body);
    return !firstLine.empty();
}

}  // namespace Quelto::Sipvane
