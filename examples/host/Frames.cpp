#include "Frames.h"

#include <cstring>

namespace xlhost {

namespace {

// The head: magic (4 bytes), type, three bytes, sequence (4), total length (4, little-endian), date and time
// (4), milliseconds (2), extension length (1), checksum (1); then the extensions, the payload and an 8-byte
// trailer.
constexpr std::size_t kHeadSize = 24;
constexpr std::size_t kTrailerSize = 8;
constexpr std::size_t kTotalLengthAt = 12;
constexpr std::size_t kExtensionLengthAt = 22;
// The block that announces a header of the device's own between the head and the data (a re-wrapped stream's),
// and where it holds that header's length.
constexpr uint8_t kForeignHeaderBlock = 0x92;
constexpr std::size_t kForeignLengthAt = 4;

// Blocks of the extension area are four or eight bytes long, as their type says.
std::size_t blockSize(uint8_t type) { return type == 0x81 || type == 0x83 ? 4 : 8; }

}  // namespace

std::span<const uint8_t> payloadOf(const Quelto::Stream::CMediaFrame& frame) {
    const std::span<const uint8_t> bytes = frame.bytes();
    if (bytes.size() < kHeadSize || std::memcmp(bytes.data(), "QLAV", 4) != 0)
        return bytes;
    const std::size_t total = bytes[kTotalLengthAt] | bytes[kTotalLengthAt + 1] << 8 | bytes[kTotalLengthAt + 2] << 16 |
                              std::size_t{bytes[kTotalLengthAt + 3]} << 24;
    std::size_t start = kHeadSize + bytes[kExtensionLengthAt];
    if (total > bytes.size() || total < start + kTrailerSize)
        return {};
    // The device's own header is no part of the stream.
    for (std::size_t at = kHeadSize; at + kForeignLengthAt + 2 <= start; at += blockSize(bytes[at]))
        if (bytes[at] == kForeignHeaderBlock)
            start += bytes[at + kForeignLengthAt] | std::size_t{bytes[at + kForeignLengthAt + 1]} << 8;
    if (total < start + kTrailerSize)
        return {};
    return bytes.subspan(start, total - kTrailerSize - start);
}

}  // namespace xlhost
