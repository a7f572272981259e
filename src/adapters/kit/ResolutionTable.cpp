/*
 * The lookups scan their rows from the front, so the order of a brand's rows decides between
 * several that match. parseSize and resolutionNameOf turn a camera's text into numbers and numbers
 * into a shared name, and pick joins the size and name comparisons. A table holds a view of its
 * rows, so their storage must outlive it.
 */
#include "adapters/kit/ResolutionTable.h"

#include <algorithm>

#include "base/ResolutionNames.h"

namespace RPC::HttpRtsp::Kit {

std::optional<Size> parseSize(std::string_view text) {
    const auto number = [](std::string_view digits) -> std::optional<int> {
        // Six digits keep the value at 999999 or less, so the int cannot overflow; "1234567x720"
        // gives nothing.
        if (digits.empty() || digits.size() > 6)
            return std::nullopt;
        int value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    // Splits at the first "x": in "1x2x3" the second one falls into the height and is refused as
    // no digit. "x720" fails on its empty width.
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    const auto width = number(text.substr(0, x));
    const auto height = number(text.substr(x + 1));
    if (!width || !height)
        return std::nullopt;
    return Size{*width, *height};
}

std::string_view resolutionNameOf(int width, int height) {
    if (width < 1 || width > kLargestNamedSide || height < 1 || height > kLargestNamedSide)
        return {};
    return nameOfSize(width, height);
}

const ResolutionRow* findRow(std::span<const ResolutionRow> rows, std::string_view text) {
    for (const ResolutionRow& row : rows)
        if (std::find(row.texts.begin(), row.texts.end(), text) != row.texts.end())
            return &row;
    return nullptr;
}

std::optional<Resolution> ResolutionTable::byName(std::string_view name) const {
    for (const Resolution& row : m_rows)
        if (row.name == name)
            return row;
    return std::nullopt;
}

std::optional<Resolution> ResolutionTable::bySize(int width, int height) const {
    for (const Resolution& row : m_rows)
        if (row.width == width && row.height == height)
            return row;
    return std::nullopt;
}

std::optional<Resolution> ResolutionTable::pick(int width, int height,
                                                const std::vector<std::string_view>& offered) const {
    const auto isOffered = [&](std::string_view name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    // This pass covers the whole table before names count, so an exact row further down beats an
    // earlier one that merely shares the name.
    for (const Resolution& row : m_rows)
        if (row.width == width && row.height == height && isOffered(row.name))
            return row;
    const std::string_view shared = resolutionNameOf(width, height);
    // Without this return, a size that has no name would match offered rows that have none either,
    // since both names are empty.
    if (shared.empty())
        return std::nullopt;
    for (const Resolution& row : m_rows)
        if (isOffered(row.name) && resolutionNameOf(row.width, row.height) == shared)
            return row;
    return std::nullopt;
}

}  // namespace RPC::HttpRtsp::Kit
