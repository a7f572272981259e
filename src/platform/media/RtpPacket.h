// The one reader of RTP headers (RFC 3550, 5.1): fixed header, CSRC list, header extension and padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Quelto::Media {

struct RtpPacket {
    uint8_t version = 0;
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t csrcCount = 0;
    std::array<uint32_t, 15> csrc{};
    bool hasExtension = false;
    uint16_t extensionProfile = 0;
    std::span<const uint8_t> extension;  // the extension's words, without its 4-byte head
    size_t headerLength = 0;             // where the payload starts
    std::span<const uint8_t> payload;    // padding already taken off
};

enum class RtpError {
    none,
    tooShort,         // less than the 12-byte fixed header, or the CSRC list runs past the end
    extensionHead,    // the X bit is set but fewer than 4 bytes follow the header
    extensionLength,  // the extension runs past the end of the packet
    padding,          // the padding count is 0 or larger than the payload
};

// Reads one RTP packet. The version is reported, not checked: some peers send other values and the caller
// decides. `error`, when given, tells why a packet was refused.
std::optional<RtpPacket> parseRtp(std::span<const uint8_t> datagram, RtpError* error = nullptr);

}  // namespace Quelto::Media
