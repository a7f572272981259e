// A bound on what the recursive TinyXML parser is given: a device's document nested deeper than any real one
// would otherwise exhaust the stack.
#pragma once

#include <string_view>

namespace RPC {

inline constexpr int kMaxXmlNesting = 256;

// Whether the elements of the text nest at most `limit` deep. Markup inside comments or CDATA counts too, which
// only ever errs towards refusing a silly document.
inline bool xmlNestingWithin(std::string_view text, int limit = kMaxXmlNesting) {
    int depth = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '<') {
            const char next = text[i + 1];
            if (next == '/')
                --depth;
            else if (next != '!' && next != '?' && ++depth > limit)
                return false;
        } else if (text[i] == '/' && text[i + 1] == '>') {
            --depth;
        }
    }
    return true;
}

}  // namespace RPC
