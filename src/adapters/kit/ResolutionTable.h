// A brand's tables of resolution names and sizes ("720P" 1280x720), and of the texts its cameras write for
// sizes. The rows stay with each brand, since they differ; the row types and the lookups are the same for all.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace RPC::HttpRtsp::Kit {

struct Resolution {
    std::string_view name;
    int width = 0;
    int height = 0;
    bool operator==(const Resolution&) const = default;
};

class ResolutionTable {
public:
    constexpr explicit ResolutionTable(std::span<const Resolution> rows) : m_rows(rows) {}

    // The first row of that name, compared exactly.
    std::optional<Resolution> byName(std::string_view name) const;
    // The first row of that size.
    std::optional<Resolution> bySize(int width, int height) const;
    // The row to send for a size the host asks for, among the names a camera offers: an offered row of exactly
    // that size first; otherwise the first offered row that shares the size's name in the common vocabulary
    // (800x600 may go out as an "SVGA" of 800x480). Nothing when no offered row fits.
    std::optional<Resolution> pick(int width, int height, const std::vector<std::string_view>& offered) const;
    std::span<const Resolution> rows() const { return m_rows; }

private:
    std::span<const Resolution> m_rows;
};

// A row of a brand's table of the texts its cameras write for sizes ("1280x720", "720p", "svga"): the texts
// that stand for the row, the size "WxH" the brand files them under (empty where it keeps none), the host's name
// of it, and, where the brand needs one, the text the camera takes when that size is written.
struct ResolutionRow {
    std::initializer_list<std::string_view> texts;
    std::string_view size;
    std::string_view name;
    std::string_view tag = {};
};

// The first row that lists `text`, compared exactly; null for none.
const ResolutionRow* findRow(std::span<const ResolutionRow> rows, std::string_view text);

// A size written as the cameras write it, "1280x720"; nothing for a text that is not digits, "x", digits.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
std::optional<Size> parseSize(std::string_view text);

// The adapters name sizes of up to 3000 on each side, as ONVIF does, so that "5M" (3744x1408) and "8M"
// (3296x2472) of the shared vocabulary are never given here.
inline constexpr int kLargestNamedSide = 3000;

// The name in the shared vocabulary (base/ResolutionNames.h) of width x height ("VGA" for 640x368); empty for a
// size outside 1 to kLargestNamedSide or without a name.
std::string_view resolutionNameOf(int width, int height);

}  // namespace RPC::HttpRtsp::Kit
