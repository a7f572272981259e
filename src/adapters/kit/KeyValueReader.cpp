#include "adapters/kit/KeyValueReader.h"

#include <algorithm>
#include <cstdlib>

namespace RPC::HttpRtsp::Kit {

namespace {

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<long long> leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == digits || i - digits > 18)
        return std::nullopt;
    return std::strtoll(std::string(text.substr(start, i - start)).c_str(), nullptr, 10);
}

size_t KeyValueReader::findWhole(std::string_view text, std::string_view key, size_t from) {
    if (key.empty())
        return std::string_view::npos;
    for (size_t at = text.find(key, from); at != std::string_view::npos; at = text.find(key, at + 1)) {
        const bool before = at > 0 && isWordChar(text[at - 1]);
        const bool after = at + key.size() < text.size() && isWordChar(text[at + key.size()]);
        if (!before && !after)
            return at;
    }
    return std::string_view::npos;
}

KeyValueReader::KeyValueReader(std::string_view text, KeyValueFormat format) : m_text(text), m_format(format) {}

std::optional<KeyValueReader::Match> KeyValueReader::matchAt(std::string_view key, size_t& from) const {
    const std::string_view text = m_text;
    while (true) {
        const size_t at = findWhole(text, key, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        from = at + 1;
        size_t cursor = at + key.size();
        if (m_format.blanksAroundSeparator)
            while (cursor < text.size() && isBlank(text[cursor]))
                ++cursor;
        if (text.compare(cursor, m_format.separator.size(), m_format.separator) != 0)
            continue;  // a word of a value, or a longer dotted name
        cursor += m_format.separator.size();
        if (m_format.blanksAroundSeparator)
            while (cursor < text.size() && isBlank(text[cursor]))
                ++cursor;
        size_t end = m_format.terminator.empty() ? std::string_view::npos : text.find(m_format.terminator, cursor);
        if (end == std::string_view::npos) {
            if (!m_format.endOfTextEndsValue)
                return std::nullopt;
            end = text.size();
        }
        size_t valueEnd = end;
        while (valueEnd > cursor && (text[valueEnd - 1] == '\r' || text[valueEnd - 1] == '\n'))
            --valueEnd;
        return Match{cursor, valueEnd};
    }
}

std::optional<std::string> KeyValueReader::value(std::string_view key) const {
    size_t from = 0;
    const std::optional<Match> match = matchAt(key, from);
    if (!match)
        return std::nullopt;
    return m_text.substr(match->valueBegin, match->valueEnd - match->valueBegin);
}

std::vector<std::string> KeyValueReader::values(std::string_view key) const {
    std::vector<std::string> found;
    size_t from = 0;
    while (const std::optional<Match> match = matchAt(key, from)) {
        found.push_back(m_text.substr(match->valueBegin, match->valueEnd - match->valueBegin));
        from = std::max(from, match->valueEnd);
    }
    return found;
}

std::optional<long long> KeyValueReader::number(std::string_view key) const {
    const std::optional<std::string> text = value(key);
    return text ? leadingNumber(*text) : std::nullopt;
}

std::vector<std::string> KeyValueReader::list(std::string_view key, char tag) const {
    std::vector<std::string> items;
    const std::optional<std::string> text = value(key);
    if (!text || text->empty())
        return items;
    size_t start = 0;
    for (size_t at = text->find(tag); at != std::string::npos; at = text->find(tag, start)) {
        items.push_back(text->substr(start, at - start));
        start = at + 1;
    }
    items.push_back(text->substr(start));
    return items;
}

std::vector<std::pair<std::string, std::string>> KeyValueReader::pairs() const {
    std::vector<std::pair<std::string, std::string>> found;
    const std::string_view text = m_text;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = m_format.terminator.empty() ? std::string_view::npos : text.find(m_format.terminator, start);
        if (end == std::string_view::npos && !m_format.endOfTextEndsValue)
            break;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        if (const size_t separator = line.find(m_format.separator);
            separator != std::string_view::npos && !m_format.separator.empty())
            found.emplace_back(std::string(line.substr(0, separator)),
                               std::string(line.substr(separator + m_format.separator.size())));
        start = end + m_format.terminator.size();
        if (m_format.terminator.empty())
            break;
    }
    return found;
}

}  // namespace RPC::HttpRtsp::Kit
