// The host draws motion detection on a grid of 22 columns by 18 rows; an ONVIF camera keeps the active cells of
// its cell-motion rule as a bit field over its own cell layout, PackBits-compressed and written as Base64. This
// is the conversion between the two, apart from any camera.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace RPC::Onvif {

using Bytes = std::vector<uint8_t>;

// Base64 and PackBits (the run-length coding of TIFF, which ONVIF uses for "ActiveCells").
class CCellMapCodec {
public:
    // How many of the bytes after the first repeat it without interruption.
    int countRepeats(const uint8_t* bytes, std::size_t length) const;
    // Nothing when the text is not Base64; line breaks are skipped.
    Bytes decodeBase64(std::string_view text) const;
    // With `lineBreaks`, a "\n" after every 76 characters that more follow.
    std::string encodeBase64(const uint8_t* bytes, std::size_t length, bool lineBreaks) const;
    std::string encodeBase64(std::string_view bytes, bool lineBreaks) const;
    // A packet cut short by the end of the input yields the bytes that are there.
    Bytes unpackBits(const uint8_t* bytes, std::size_t length) const;
    Bytes packBits(const uint8_t* bytes, std::size_t length) const;
};

inline constexpr int kHostGridRows = 18;
inline constexpr int kHostGridColumns = 22;

// Row r has bit c set when cell (r, c) is active.
using HostGrid = std::array<uint32_t, kHostGridRows>;

struct CellLayout {
    int columns = kHostGridColumns;
    int rows = kHostGridRows;
};

// The size of the map of a layout that is converted, in bytes.
std::optional<std::size_t> cellMapSize(CellLayout layout);
// The host grid of a camera's map; nothing for a map of the wrong size or a layout that is not converted.
std::optional<HostGrid> cellMapToGrid(std::span<const uint8_t> map, CellLayout layout);
// The camera's map of a host grid; nothing for a layout that is not converted.
std::optional<Bytes> gridToCellMap(const HostGrid& grid, CellLayout layout);

}  // namespace RPC::Onvif
