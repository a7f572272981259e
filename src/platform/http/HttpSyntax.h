// What the parts of an HTTP or RTSP message may hold (RFC 7230, 3.1 and 3.2), for the readers that check what
// comes in and the writers that refuse what would break a message.
#pragma once

#include <algorithm>
#include <string_view>

#include "platform/runtime/Ascii.h"

namespace Quelto::Webtrel {

// A token (RFC 7230, 3.2.6), which methods and header names consist of.
inline bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return Utils::isAsciiAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// A request target that cannot break the request line: no blank and no control character.
inline bool fitsRequestTarget(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == ' ' || Utils::isAsciiControl(c); });
}

// A header value that cannot end its line or begin another header: no control character but the tab.
inline bool fitsHeaderValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c != '\t' && Utils::isAsciiControl(c); });
}

}  // namespace Quelto::Webtrel
