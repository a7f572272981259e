// Small text helpers that the RTSP and SDP readers share.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime/Ascii.h"

namespace Quelto::Rivosvr::Text {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

inline bool iequals(std::string_view a, std::string_view b) { return Utils::equalsNoCase(a, b); }

inline bool istartsWith(std::string_view text, std::string_view prefix) { return Utils::startsNoCase(text, prefix); }

// Splits off the text before the first `separator`; without one, the whole rest.
inline std::string_view nextToken(std::string_view& text, char separator) {
    const size_t at = text.find(separator);
    const std::string_view token = text.substr(0, at);
    text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    return token;
}

// A whole unsigned decimal number, blanks around it allowed.
template <typename T>
std::optional<T> toNumber(std::string_view text) {
    text = trim(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The leading decimal digits of a text ("60" of "60;x"); nothing when it starts with none.
template <typename T>
std::optional<T> leadingNumber(std::string_view text) {
    text = trim(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data())
        return std::nullopt;
    return value;
}

}  // namespace Quelto::Rivosvr::Text
