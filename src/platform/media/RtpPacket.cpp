/*
 * Splits a datagram into RTP header fields and payload, moving one offset forward past each
 * variable part and checking that part against the end before reading it. The extension and
 * payload are views into the caller's bytes, so the result must not outlive them.
 */
#include "platform/media/RtpPacket.h"

#include "platform/runtime/ByteOrder.h"

namespace Quelto::Media {

namespace {
using Utils::be16;
using Utils::be32;
std::optional<RtpPacket> refuse(RtpError* out, RtpError why) {
    if (out)
        *out = why;
    return std::nullopt;
}
}  // namespace

std::optional<RtpPacket> parseRtp(std::span<const uint8_t> datagram, RtpError* error) {
    if (error)
        *error = RtpError::none;
    if (datagram.size() < 12)
        return refuse(error, RtpError::tooShort);
    const uint8_t* p = datagram.data();
    RtpPacket packet;
    packet.version = p[0] >> 6;
    const bool padded = (p[0] & 0x20) != 0;
    packet.hasExtension = (p[0] & 0x10) != 0;
    packet.csrcCount = p[0] & 0x0F;
    packet.marker = (p[1] & 0x80) != 0;
    packet.payloadType = p[1] & 0x7F;
    packet.sequence = be16(p + 2);
    packet.timestamp = be32(p + 4);
    packet.ssrc = be32(p + 8);

    size_t offset = 12 + size_t{packet.csrcCount} * 4;
    if (offset > datagram.size())
        return refuse(error, RtpError::tooShort);
    for (unsigned i = 0; i < packet.csrcCount; ++i)
        packet.csrc[i] = be32(p + 12 + size_t{i} * 4);

    if (packet.hasExtension) {
        if (offset + 4 > datagram.size())
            return refuse(error, RtpError::extensionHead);
        packet.extensionProfile = be16(p + offset);
        // Counted in 32-bit words without the 4-byte head: 3 moves the offset by 4 + 12 = 16, and
        // 0 leaves an empty extension.
        const size_t words = be16(p + offset + 2);
        if (offset + 4 + words * 4 > datagram.size())
            return refuse(error, RtpError::extensionLength);
        packet.extension = datagram.subspan(offset + 4, words * 4);
        offset += 4 + words * 4;
    }
    size_t end = datagram.size();
    if (padded) {
        // The last byte counts itself among the padding, so zero is refused. A count equal to what
        // is left gives an empty payload; offset was kept within end above, so the subtraction
        // cannot wrap.
        const size_t padding = datagram.back();
        if (padding == 0 || padding > end - offset)
            return refuse(error, RtpError::padding);
        end -= padding;
    }
    packet.headerLength = offset;
    packet.payload = datagram.subspan(offset, end - offset);
    return packet;
}

}  // namespace Quelto::Media
