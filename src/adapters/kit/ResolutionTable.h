// A brand's table of resolution names and sizes ("720P" 1280x720). The rows stay with each brand, since they
// differ; the lookups are the same for all.
#pragma once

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

// A size written as the cameras write it, "1280x720"; nothing for a text that is not digits, "x", digits.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};
std::optional<Size> parseSize(std::string_view text);

// The shared vocabulary of resolution names: the first name whose sizes hold width x height ("VGA" for
// 640x368); empty for a size outside 1 to 3000 or without a name.
std::string_view resolutionNameOf(int width, int height);

}  // namespace RPC::HttpRtsp::Kit
