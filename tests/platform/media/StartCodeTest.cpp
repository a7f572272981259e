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

// The copy is exact and notes the codes that a byte-by-byte search finds, in order and none missed, up to the
// offset it answers; that offset stops short of the end by no more than the last few bytes, whose codes may be
// completed by bytes yet to come, unless as many codes were noted as it holds.
TEST(StartCode, CopyNotesTheCodesThatItPasses) {
    using Quelto::Media::StartCodesSeen;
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
            if (at + 2 < size) {
                data[at + 2] = 1;
                cases.push_back(data);  // a code on each side of the copy's blocks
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
        const StartCodesSeen seen = copyNotingStartCodes(copy.data(), data.data(), data.size());
        ASSERT_TRUE(std::equal(data.begin(), data.end(), copy.begin())) << "size " << data.size();
        ASSERT_EQ(copy[data.size()], 0x55) << "wrote past the end";
        ASSERT_LE(seen.scanned, data.size());
        if (seen.count < StartCodesSeen::kMost) {
            ASSERT_GE(seen.scanned + 17, data.size()) << "size " << data.size();
        }
        std::vector<size_t> expected;
        for (size_t at = naiveFind(data, 0); at < seen.scanned; at = naiveFind(data, at + 1))
            expected.push_back(at);
        ASSERT_EQ(std::vector<size_t>(seen.at.begin(), seen.at.begin() + static_cast<ptrdiff_t>(seen.count)), expected)
            << "size " << data.size();
    }
}

}  // namespace
