// The compression and the layouts of a cell-motion rule's "ActiveCells", apart from any camera.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onvif/framework/OnvifCellMap.h"

namespace {

using namespace RPC::Onvif;

Bytes repeated(std::size_t count, uint8_t byte) { return Bytes(count, byte); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Neighbouring bytes always differ, so the packer finds no run and has to write literals. The
// values would wrap to 0 after 255.
Bytes counting(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// A header byte up to 0x7F announces that many literal bytes plus one; a header from 0x81 up
// repeats the next byte 257 minus header times. So 50 zeros need 257 - 50 = 207, or 0xCF, and 248
// zeros are split into 128 (0x81) and 120 (0x89). Where a run leaves a single byte over, that byte
// goes out as a literal.
TEST(CellMapCodec, PacksRunsOfTwoOrMoreAndLiteralsInPacketsOf128) {
    struct Case {
        const char* what;
        Bytes plain, packed;
    };
    const Case cases[] = {
        {"a literal before a run", {1, 2, 2}, {0x00, 0x01, 0xFF, 0x02}},
        {"a run before a literal", {2, 2, 3}, {0xFF, 0x02, 0x00, 0x03}},
        {"no active cell of 22 x 18", repeated(50, 0), {0xCF, 0x00}},
        {"no active cell of 60 x 33", repeated(248, 0), {0x81, 0x00, 0x89, 0x00}},
        {"a run one longer than a packet", repeated(129, 7), {0x81, 0x07, 0x00, 0x07}},
        {"a literal one longer than a packet", counting(129), concat({{0x7F}, counting(128), {0x00, 0x80}})},
        {"nothing", {}, {}},
    };
    const CCellMapCodec codec;
    for (const Case& c : cases) {
        // For the empty case data() may be a null pointer, so the codec has to go by the size.
        EXPECT_EQ(c.packed, codec.packBits(c.plain.data(), c.plain.size())) << c.what;
        EXPECT_EQ(c.plain, codec.unpackBits(c.packed.data(), c.packed.size())) << c.what;
    }
}

TEST(CellMapCodec, UnpacksWhatIsThereOfACutPacketAndSkipsTheNoOperation) {
    const CCellMapCodec codec;
    // 0x80 is skipped as the no-operation; 0x04 then announces five bytes, of which only two are
    // there.
    const Bytes cutLiteral = {0x80, 0x04, 0x01, 0x02};
    EXPECT_EQ((Bytes{0x01, 0x02}), codec.unpackBits(cutLiteral.data(), cutLiteral.size()));
    // 0xFD announces four copies, but the byte to copy is missing, so only the literal before it
    // remains.
    const Bytes cutRun = {0x00, 0x05, 0xFD};
    EXPECT_EQ((Bytes{0x05}), codec.unpackBits(cutRun.data(), cutRun.size()));
    // Counts the repeats after the first byte, not the length of the run: three fives give 2.
    EXPECT_EQ(2, codec.countRepeats(Bytes{5, 5, 5, 6}.data(), 4));
    EXPECT_EQ(0, codec.countRepeats(Bytes{5}.data(), 1));
}

TEST(CellMapCodec, Base64BreaksLinesOnlyWhenAskedAndRefusesWhatIsNotBase64) {
    const CCellMapCodec codec;
    // The length is given because the text holds a zero byte, at which it would otherwise end.
    EXPECT_EQ("zwA=", codec.encodeBase64(std::string("\xCF\x00", 2), false));
    const std::string long64(60, '\0');
    const std::string broken = codec.encodeBase64(long64, true);
    // 60 bytes make 80 characters without padding. The break comes after 76, and none follows the
    // last line.
    EXPECT_EQ(std::string(76, 'A') + "\n" + std::string(4, 'A'), broken);
    EXPECT_EQ(std::string(80, 'A'), codec.encodeBase64(long64, false));
    EXPECT_EQ(Bytes(60, 0), codec.decodeBase64(broken));
    // Missing padding is accepted, whereas one foreign character, as below, voids the whole text.
    EXPECT_EQ((Bytes{0xCF, 0x00}), codec.decodeBase64("zwA"));
    EXPECT_TRUE(codec.decodeBase64("z*A=").empty());
}

TEST(CellMap, TheHostGridIsTheSmallLayoutCellForCell) {
    HostGrid grid{};
    grid[0] = 1;          // the leftmost cell of the top row
    grid[17] = 1u << 21;  // the rightmost of the bottom row
    // Cells are numbered row by row, and the first cell of a byte is its highest bit. Row 17,
    // column 21 is cell 17 * 22 + 21 = 395, so byte 49 and bit 0x80 >> 3 = 0x10.
    const std::optional<Bytes> map = gridToCellMap(grid, {22, 18});
    ASSERT_TRUE(map);
    Bytes expected(50, 0);
    expected[0] = 0x80;
    expected[49] = 0x10;  // cell 395, the fourth bit of the last byte
    EXPECT_EQ(expected, *map);
    EXPECT_EQ(grid, cellMapToGrid(*map, {22, 18}));
    EXPECT_FALSE(cellMapToGrid(Bytes(49, 0), {22, 18}));
}

TEST(CellMap, OnTheLargeLayoutAHostCellCoversTwoRowsByThreeColumns) {
    HostGrid topLeft{};
    topLeft[0] = 1;
    const std::optional<Bytes> map = gridToCellMap(topLeft, {60, 33});
    ASSERT_TRUE(map);
    ASSERT_EQ(248u, map->size());
    Bytes expected(248, 0);
    expected[0] = 0xE0;  // camera cells (0, 0) to (0, 2)
    // Cell 60 is 7 * 8 + 4, so the three cells start at the fifth bit of byte 7: 0x08, 0x04 and
    // 0x02.
    expected[7] = 0x0E;  // (1, 0) to (1, 2), cells 60 to 62
    EXPECT_EQ(expected, *map);

    // The camera's last row and column stand behind the host's last two rows and last three columns.
    Bytes corner(248, 0);
    // 32 * 60 + 59 = 1979, which is byte 247 with remainder 3.
    corner[247] = 0x10;  // camera cell (32, 59)
    HostGrid expectedGrid{};
    expectedGrid[16] = expectedGrid[17] = (1u << 19) | (1u << 20) | (1u << 21);
    EXPECT_EQ(expectedGrid, cellMapToGrid(corner, {60, 33}));
}

TEST(CellMap, AnyOtherLayoutIsConvertedNeitherWay) {
    // 20 x 20 has the small layout's 50 bytes, which would read as the wrong cells.
    for (const CellLayout layout : {CellLayout{20, 20}, CellLayout{16, 12}, CellLayout{0, 0}}) {
        EXPECT_FALSE(cellMapSize(layout));
        EXPECT_FALSE(cellMapToGrid(Bytes(50, 0), layout));
        EXPECT_FALSE(gridToCellMap(HostGrid{}, layout));
    }
}

}  // namespace
