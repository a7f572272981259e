// MPEG-4 video elementary streams as the cameras of the HTTP media tests send them, written byte by byte from
// the standard's start codes and none of the library's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xltest {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Filler that holds no start code.
inline Bytes filler(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(0x20 + (seed + i) % 0x5F);
    return bytes;
}

// A VOP: 00 00 01 B6, vop_coding_type in the top two bits (0 I, 1 P, 2 B), then coded data.
inline Bytes vop(unsigned codingType, size_t length = 40, uint8_t seed = 0) {
    return Bytes{0, 0, 1, 0xB6, static_cast<uint8_t>(codingType << 6 | 0x15)} + filler(length, seed);
}

// A visual object sequence header with the layer's size at bytes 23 to 26 and the camera's user data naming
// its frame rate, as these cameras put them in front of each intra VOP.
inline Bytes sequenceHeader(int width, int height, int frameRate) {
    Bytes bytes = Bytes{0, 0, 1, 0xB0, 0x08} + filler(18, 3);
    const uint32_t word = uint32_t(width) << 14 | 1u << 13 | uint32_t(height);
    bytes.insert(bytes.end(), {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
    bytes = bytes + filler(6, 9) + Bytes{0, 0, 1, 0xB2};  // user data from byte 33
    const std::string rate = "Model VN\r\nFrmRate: " + std::to_string(frameRate) + "\r\n";
    return bytes + Bytes(rate.begin(), rate.end());
}

inline Bytes intraFrame(uint8_t seed = 1) { return sequenceHeader(704, 576, 25) + vop(0, 120, seed); }

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace xltest
