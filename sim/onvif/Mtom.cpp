/*
 * Splits a multipart body into parts held in memory and works out which of them is the root. The
 * boundary comes from the Content-Type value, then a cursor moves from delimiter to delimiter,
 * reading each part's headers and copying its data. Content ids are reduced to one bare form both
 * when parts are stored and when the start parameter is matched, so differently written references
 * compare equal. Any break in the framing gives up the whole package instead of returning the
 * parts read so far.
 */
#include "Mtom.h"

#include <algorithm>
#include <cctype>

#include "Crypto.h"
#include "Xml.h"

namespace xlsim {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test must come first, since std::equal reads as many characters of text as prefix
    // has. The casts matter because std::tolower is undefined for negative char values.
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits are checked before std::stoi, which therefore cannot throw. "a%40b" becomes
        // "a@b", while an incomplete escape such as the end of "50%" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Expects the bare form that bareContentId returns. With duplicate ids the first part wins, and
// the pointer is valid only while parts is left unchanged.
const MimePart* MultipartRelated::find(std::string_view contentId) const {
    for (const MimePart& p : parts)
        if (p.contentId == contentId)
            return &p;
    return nullptr;
}

std::optional<std::string> headerParameter(std::string_view value, std::string_view name) {
    // Starting at the first ';' skips the main value, so "multipart/related" itself is never taken
    // for a parameter.
    std::size_t pos = value.find(';');
    while (pos != std::string_view::npos) {
        ++pos;
        const auto eq = value.find('=', pos);
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = trim(value.substr(pos, eq - pos));
        std::size_t at = eq + 1;
        while (at < value.size() && value[at] == ' ')
            ++at;
        std::string parsed;
        std::size_t next;
        if (at < value.size() && value[at] == '"') {
            const auto close = value.find('"', at + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            parsed = value.substr(at + 1, close - at - 1);
            // Searching from the closing quote keeps a ';' inside a quoted value from ending the
            // parameter.
            next = value.find(';', close);
        } else {
            next = value.find(';', at);
            parsed = trim(value.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        }
        // Equal lengths turn the prefix test into a full comparison that ignores case.
        if (key.size() == name.size() && startsWithNoCase(key, name))
            return parsed;
        pos = next;
    }
    return std::nullopt;
}

std::string bareContentId(std::string_view reference) {
    std::string_view r = trim(reference);
    // Declared outside the branch because r may view it until the return.
    std::string decoded;
    if (startsWithNoCase(r, "cid:")) {
        decoded = percentDecode(trim(r.substr(4)));
        r = decoded;
    }
    // Runs after decoding, so escaped brackets go too: "cid:%3Ca%40b%3E" becomes "<a@b>" and then
    // "a@b".
    if (r.size() >= 2 && r.front() == '<' && r.back() == '>')
        r = trim(r.substr(1, r.size() - 2));
    if (startsWithNoCase(r, "cid:"))
        r = trim(r.substr(4));
    return std::string(r);
}

std::optional<MultipartRelated> parseMultipartRelated(std::string_view contentType, std::string_view body) {
    if (!startsWithNoCase(trim(contentType), "multipart/"))
        return std::nullopt;
    const auto boundary = headerParameter(contentType, "boundary");
    if (!boundary || boundary->empty())
        return std::nullopt;
    const std::string dash = "--" + *boundary;
    const std::string delimiter = "\r\n" + dash;

    // The first delimiter may open the body without a line break before it.
    std::size_t at;
    if (body.substr(0, dash.size()) == dash)
        at = dash.size();
    else if ((at = body.find(delimiter)) != std::string_view::npos)
        at += delimiter.size();
    else
        return std::nullopt;

    MultipartRelated out;
    for (;;) {
        // Here the cursor sits just past a boundary: "--" ends the package, a line break opens
        // another part, and anything else is malformed.
        if (body.substr(at, 2) == "--")
            break;  // the closing delimiter
        if (body.substr(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const auto headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string_view::npos)
            return std::nullopt;
        MimePart part;
        std::string encoding;
        for (std::size_t line = at; line < headEnd;) {
            auto eol = body.find("\r\n", line);
            if (eol == std::string_view::npos || eol > headEnd)
                eol = headEnd;
            const std::string_view header = body.substr(line, eol - line);
            const auto colon = header.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view name = trim(header.substr(0, colon));
                const std::string_view value = trim(header.substr(colon + 1));
                if (startsWithNoCase(name, "Content-ID") && name.size() == 10)
                    part.contentId = bareContentId(value);
                if (startsWithNoCase(name, "Content-Type") && name.size() == 12)
                    part.contentType = value;
                if (startsWithNoCase(name, "Content-Transfer-Encoding"))
                    encoding = value;
            }
            line = eol + 2;
        }
        const std::size_t dataStart = headEnd + 4;
        // The delimiter includes the line break before the dashes, so that break is not counted as
        // data, and binary content keeps its exact bytes.
        const auto next = body.find(delimiter, dataStart);
        if (next == std::string_view::npos)
            return std::nullopt;
        part.data = body.substr(dataStart, next - dataStart);
        // Data under other encodings stays as received; undecodable base64 rejects the package.
        if (startsWithNoCase(encoding, "base64")) {
            auto decoded = base64Decode(part.data);
            if (!decoded)
                return std::nullopt;
            part.data = std::move(*decoded);
        }
        out.parts.push_back(std::move(part));
        at = next + delimiter.size();
    }
    // At least one part is required, which keeps the default root index of 0 valid.
    if (out.parts.empty())
        return std::nullopt;
    // A missing or unmatched start leaves the first part as root.
    if (const auto start = headerParameter(contentType, "start")) {
        const std::string id = bareContentId(*start);
        for (std::size_t i = 0; i < out.parts.size(); ++i)
            if (out.parts[i].contentId == id)
                out.root = i;
    }
    return out;
}

}  // namespace xlsim
