// Bounds on what the TinyXML parser is given: a device's document nested deeper than any real one would
// otherwise exhaust its recursive descent, and a document that ends inside a UTF-8 character would let it read
// past the end.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace RPC {

inline constexpr int kMaxXmlNesting = 256;

// Where the tag that begins at `at` ends: its '>', found as the parser finds it, past quoted attribute values;
// npos when the text ends first.
inline size_t xmlTagEnd(std::string_view text, size_t at) {
    char quote = 0;
    for (size_t end = at + 1; end < text.size(); ++end) {
        const char c = text[end];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return end;
        }
    }
    return std::string_view::npos;
}

// Whether the elements of the text nest at most `limit` deep. Tags are told apart as the parser tells them:
// comments, CDATA, declarations and quoted attribute values hide what looks like markup, a "/>" counts only
// where it closes a tag, and an end tag outside every element opens no room for deeper nesting. A tag that the
// parser would refuse may still count, which only ever errs towards refusing a silly document.
inline bool xmlNestingWithin(std::string_view text, int limit = kMaxXmlNesting) {
    int depth = 0;
    size_t at = 0;
    const auto skipPast = [&](std::string_view end) {
        const size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view tag = text.substr(at);
        if (tag.starts_with("<!--")) {
            at += 4;
            skipPast("-->");
        } else if (tag.starts_with("<![CDATA[")) {
            at += 9;
            skipPast("]]>");
        } else if (tag.starts_with("<?") || tag.starts_with("<!")) {
            at += 2;
            skipPast(">");
        } else if (tag.starts_with("</")) {
            depth = std::max(depth - 1, 0);
            at += 2;
            skipPast(">");
        } else {
            const size_t end = std::min(xmlTagEnd(text, at), text.size());
            const bool closesItself = end < text.size() && text[end - 1] == '/';
            if (!closesItself && ++depth > limit)
                return false;
            at = end + 1;
        }
    }
    return true;
}

// The text, up to its first zero byte, as TinyXML may be given it. Once a declaration has made the document
// UTF-8, its reader steps over a whole multi-byte character even where the text ends inside one, beyond the
// terminating zero ("<?xml><f>\xed"); the zeros behind the terminator stop it within the copy.
inline std::string tinyXmlInput(std::string_view text) {
    std::string input(text.substr(0, text.find('\0')));
    input.append(4, '\0');
    return input;
}

}  // namespace RPC
