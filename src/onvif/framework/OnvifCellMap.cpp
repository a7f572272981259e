#include "onvif/framework/OnvifCellMap.h"

#include <algorithm>

#include "platform/runtime/Base64.h"

namespace RPC::Onvif {

namespace {

constexpr std::size_t kMaxPacket = 128;
constexpr std::size_t kLineLength = 76;

// The two layouts that cameras use. The 22 x 18 grid is the host's own, cell for cell; on the 60 x 33 grid a
// host cell covers two camera rows and three camera columns, and the last host row and column share the
// camera's last.
struct LayoutMapping {
    int columns, rows;
    int rowsPerCell, columnsPerCell;
};

constexpr LayoutMapping kLayouts[] = {
    {kHostGridColumns, kHostGridRows, 1, 1},
    {60, 33, 2, 3},
};

const LayoutMapping* mappingOf(CellLayout layout) {
    for (const LayoutMapping& mapping : kLayouts)
        if (mapping.columns == layout.columns && mapping.rows == layout.rows)
            return &mapping;
    return nullptr;
}

std::size_t mapSize(const LayoutMapping& mapping) {
    return (static_cast<std::size_t>(mapping.columns) * mapping.rows + 7) / 8;
}

// The camera cells that host cell (row, column) stands for, each index held within the camera's grid.
template <class Visit>
void forEachCameraCell(const LayoutMapping& mapping, int row, int column, Visit visit) {
    for (int dr = 0; dr < mapping.rowsPerCell; ++dr)
        for (int dc = 0; dc < mapping.columnsPerCell; ++dc) {
            const int r = std::min(row * mapping.rowsPerCell + dr, mapping.rows - 1);
            const int c = std::min(column * mapping.columnsPerCell + dc, mapping.columns - 1);
            visit(static_cast<std::size_t>(r) * mapping.columns + c);
        }
}

// Cell i is bit 7 - i mod 8 of byte i / 8.
bool cellSet(std::span<const uint8_t> map, std::size_t cell) { return (map[cell / 8] >> (7 - cell % 8)) & 1; }
void setCell(Bytes& map, std::size_t cell) { map[cell / 8] |= static_cast<uint8_t>(0x80 >> (cell % 8)); }

}  // namespace

int CCellMapCodec::countRepeats(const uint8_t* bytes, std::size_t length) const {
    int count = 0;
    for (std::size_t i = 0; i + 1 < length && bytes[i] == bytes[i + 1]; ++i)
        ++count;
    return count;
}

Bytes CCellMapCodec::decodeBase64(std::string_view text) const {
    return Quelto::Utils::base64Decode(text).value_or(Bytes());
}

std::string CCellMapCodec::encodeBase64(const uint8_t* bytes, std::size_t length, bool lineBreaks) const {
    std::string plain = Quelto::Utils::base64Encode(std::span<const uint8_t>(bytes, length));
    if (!lineBreaks)
        return plain;
    std::string broken;
    for (std::size_t at = 0; at < plain.size(); at += kLineLength) {
        if (at != 0)
            broken += '\n';
        broken.append(plain, at, kLineLength);
    }
    return broken;
}

std::string CCellMapCodec::encodeBase64(std::string_view bytes, bool lineBreaks) const {
    return encodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), lineBreaks);
}

Bytes CCellMapCodec::unpackBits(const uint8_t* bytes, std::size_t length) const {
    Bytes out;
    std::size_t at = 0;
    while (at < length) {
        const uint8_t header = bytes[at++];
        if (header < 0x80) {
            const std::size_t count = std::min<std::size_t>(header + 1u, length - at);
            out.insert(out.end(), bytes + at, bytes + at + count);
            at += count;
        } else if (header > 0x80) {
            if (at < length)
                out.insert(out.end(), 257u - header, bytes[at++]);
        }
    }
    return out;
}

Bytes CCellMapCodec::packBits(const uint8_t* bytes, std::size_t length) const {
    Bytes out;
    Bytes literal;
    const auto closeLiteral = [&] {
        if (literal.empty())
            return;
        out.push_back(static_cast<uint8_t>(literal.size() - 1));
        out.insert(out.end(), literal.begin(), literal.end());
        literal.clear();
    };
    std::size_t at = 0;
    while (at < length) {
        const int repeats = countRepeats(bytes + at, length - at);
        if (repeats >= 1) {
            closeLiteral();
            const std::size_t run = std::min<std::size_t>(static_cast<std::size_t>(repeats) + 1, kMaxPacket);
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(bytes[at]);
            at += run;
        } else {
            literal.push_back(bytes[at++]);
            if (literal.size() == kMaxPacket)
                closeLiteral();
        }
    }
    closeLiteral();
    return out;
}

std::optional<std::size_t> cellMapSize(CellLayout layout) {
    const LayoutMapping* mapping = mappingOf(layout);
    return mapping == nullptr ? std::nullopt : std::optional<std::size_t>(mapSize(*mapping));
}

std::optional<HostGrid> cellMapToGrid(std::span<const uint8_t> map, CellLayout layout) {
    const LayoutMapping* mapping = mappingOf(layout);
    if (mapping == nullptr || map.size() != mapSize(*mapping))
        return std::nullopt;
    HostGrid grid{};
    for (int r = 0; r < kHostGridRows; ++r)
        for (int c = 0; c < kHostGridColumns; ++c) {
            bool active = false;
            forEachCameraCell(*mapping, r, c, [&](std::size_t cell) { active = active || cellSet(map, cell); });
            if (active)
                grid[r] |= 1u << c;
        }
    return grid;
}

std::optional<Bytes> gridToCellMap(const HostGrid& grid, CellLayout layout) {
    const LayoutMapping* mapping = mappingOf(layout);
    if (mapping == nullptr)
        return std::nullopt;
    Bytes map(mapSize(*mapping), 0);
    for (int r = 0; r < kHostGridRows; ++r)
        for (int c = 0; c < kHostGridColumns; ++c)
            if ((grid[r] >> c) & 1)
                forEachCameraCell(*mapping, r, c, [&](std::size_t cell) { setCell(map, cell); });
    return map;
}

}  // namespace RPC::Onvif
