#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/media/StartCode.h"

namespace {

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

}  // namespace
