#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/media/StartCode.h"

namespace {

using Quelto::Media::copyNotingStartCodes;
using Quelto::Media::findStartCode;

size_t naiveFind(const std::vector<uint8_t>& data, size_t from) {
    for (size_t i = from; i + 3 <= data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    return data.size();
}

// Every start from every offset, against a byte-by-byte search: codes on each side of the scan's blocks, torn
// at the end, in runs of zeros, and payloads full of near misses (00 00 03, 00 00 00, lone zeros and ones).
TEST(StartCode, FindsWhatAByteByByteSearchFinds) {
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> cases = {{}, {0}, {0, 0}, {0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0}, {0, 0, 0, 0, 0}};
    for (size_t size : {17u, 18u, 19u, 63u, 64u, 65u, 66u, 67u, 130u, 200u})
        for (size_t at = 0; at + 3 <= size; ++at) {
            std::vector<uint8_t> data(size, 0xFF);
            data[at] = data[at + 1] = 0;
            data[at + 2] = 1;
            cases.push_back(data);
            data[at + 2] = 3;  // emulation prevention: no code
            cases.push_back(data);
        }
    for (int n = 0; n < 300; ++n) {
        std::vector<uint8_t> data(random() % 400);
        const unsigned alphabet = n % 3 == 0 ? 256 : n % 3 == 1 ? 4 : 2;  // few symbols: many zeros and ones
        for (uint8_t& byte : data)
            byte = static_cast<uint8_t>(random() % alphabet);
        cases.push_back(data);
    }
    for (const auto& data : cases)
        for (size_t from = 0; from <= data.size() + 1; ++from)
            ASSERT_EQ(findStartCode(data, from), naiveFind(data, from)) << "size " << data.size() << " from " << from;
}

// The copy is exact, and no start code begins in the part it answers clean, whatever bytes follow the copy:
// the same cases, with the bytes after the copy's end made into a code's last byte where that would complete one.
TEST(StartCode, CopyNotesNoCodeInThePartItPassesAsClean) {
    std::mt19937 random(11);
    std::vector<std::vector<uint8_t>> cases;
    for (size_t size : {15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 1400u})
        for (size_t at = 0; at < size; ++at) {
            std::vector<uint8_t> data(size, 0xFF);
            data[at] = 0;
            cases.push_back(data);  // a lone zero: a code if the next bytes are 00 01
            if (at + 1 < size) {
                data[at + 1] = 0;
                cases.push_back(data);
            }
        }
    for (int n = 0; n < 300; ++n) {
        std::vector<uint8_t> data(random() % 1500);
        const unsigned alphabet = n % 3 == 0 ? 256 : n % 3 == 1 ? 16 : 3;
        for (uint8_t& byte : data)
            byte = static_cast<uint8_t>(random() % alphabet);
        cases.push_back(data);
    }
    for (const auto& data : cases) {
        std::vector<uint8_t> copy(data.size() + 2, 0x55);
        const size_t clean = copyNotingStartCodes(copy.data(), data.data(), data.size());
        ASSERT_LE(clean, data.size());
        ASSERT_TRUE(std::equal(data.begin(), data.end(), copy.begin())) << "size " << data.size();
        ASSERT_EQ(copy[data.size()], 0x55) << "wrote past the end";
        for (const auto& tail : {std::vector<uint8_t>{0, 1}, std::vector<uint8_t>{1, 1}}) {
            std::vector<uint8_t> joined = data;
            joined.insert(joined.end(), tail.begin(), tail.end());
            ASSERT_GE(naiveFind(joined, 0), clean) << "size " << data.size();
        }
    }
    // Payload without two zeros in a row is passed whole, but for a tail shorter than a block.
    const std::vector<uint8_t> plain(1400, 0x5A);
    std::vector<uint8_t> copy(plain.size());
    EXPECT_GE(copyNotingStartCodes(copy.data(), plain.data(), plain.size()), plain.size() - 15);
}

}  // namespace
