// The one reader of RTP headers (RFC 3550, 5.1): fixed header, CSRC list, header extension and padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/runtime/ByteOrder.h"

namespace Quelto::Media {

struct RtpPacket {
    uint8_t version = 0;
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    uint8_t csrcCount = 0;
    std::span<const uint8_t> csrcList;  // the CSRC words as they stand, four bytes each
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
// decides. `error`, when given, tells why a packet was refused. Inline, as every packet of every stream comes
// here, some twice: each caller keeps only the reads of the fields it uses.
inline std::optional<RtpPacket> parseRtp(std::span<const uint8_t> datagram, RtpError* error = nullptr) {
    const auto refuse = [error](RtpError why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (datagram.size() < 12)
        return refuse(RtpError::tooShort);
    const uint8_t* p = datagram.data();
    RtpPacket packet;
    packet.version = p[0] >> 6;
    const bool padded = (p[0] & 0x20) != 0;
    packet.hasExtension = (p[0] & 0x10) != 0;
    packet.csrcCount = p[0] & 0x0F;
    packet.marker = (p[1] & 0x80) != 0;
    packet.payloadType = p[1] & 0x7F;
    packet.sequence = Utils::be16(p + 2);
    packet.timestamp = Utils::be32(p + 4);
    packet.ssrc = Utils::be32(p + 8);

    size_t offset = 12 + size_t{packet.csrcCount} * 4;
    if (offset > datagram.size())
        return refuse(RtpError::tooShort);
    packet.csrcList = datagram.subspan(12, offset - 12);

    if (packet.hasExtension) {
        if (offset + 4 > datagram.size())
            return refuse(RtpError::extensionHead);
        packet.extensionProfile = Utils::be16(p + offset);
        const size_t words = Utils::be16(p + offset + 2);
        if (offset + 4 + words * 4 > datagram.size())
            return refuse(RtpError::extensionLength);
        packet.extension = datagram.subspan(offset + 4, words * 4);
        offset += 4 + words * 4;
    }
    size_t end = datagram.size();
    if (padded) {
        const size_t padding = datagram.back();
        if (padding == 0 || padding > end - offset)
            return refuse(RtpError::padding);
        end -= padding;
    }
    if (error)
        *error = RtpError::none;
    packet.headerLength = offset;
    packet.payload = datagram.subspan(offset, end - offset);
    return packet;
}

}  // namespace Quelto::Media
