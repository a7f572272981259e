// Writing the bytes that the media tests feed in: bit fields and Exp-Golomb codes for crafted headers, RTP
// packets and "$" records. Written from the standards, apart from the code under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time, so "00 01" and "0001" both give {0, 1}. Spaces may stand between
// pairs, not inside one, and a last digit without a partner is dropped.
inline Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class BitWriter {
public:
    // Appends the lowest `bits` bits of the value, highest first: put(5, 4) appends 0101. A width
    // of 0 appends nothing.
    BitWriter& put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i)
            bit((value >> i) & 1);
        return *this;
    }
    BitWriter& ue(uint32_t value) {
        // Widened to 64 bits before the addition, so the largest 32-bit value does not wrap to 0.
        // For ue(3) the code is 4 and the length 2, which writes 00 and then 100.
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> length) > 1)
            ++length;
        put(0, length);
        return put(code, length + 1);
    }
    // The RBSP trailing bits: a one, then zeros to the byte boundary.
    Bytes rbsp() {
        // When the bits already end on a byte boundary, this one opens a new byte, and the result
        // gains a whole 0x80.
        bit(1);
        while (m_count % 8)
            bit(0);
        return m_bytes;
    }
    // MPEG-4 stuffing before the next start code: a zero, then ones to the byte boundary.
    Bytes stuffed() {
        // On a byte boundary this adds a whole 0x7F.
        bit(0);
        while (m_count % 8)
            bit(1);
        return m_bytes;
    }

private:
    void bit(uint64_t b) {
        if (m_count % 8 == 0)
            m_bytes.push_back(0);
        // Bits fill a byte from the top: with m_count at 9, the mask is 0x40 in the second byte.
        if (b)
            m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_count % 8));
        ++m_count;
    }
    Bytes m_bytes;
    size_t m_count = 0;
};

// Inserts emulation-prevention bytes, as an encoder does (H.264 7.4.1).
inline Bytes escape(const Bytes& rbsp) {
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // The count restarts after an inserted 3, so 00 00 00 00 becomes 00 00 03 00 00. Two zeros
        // at the very end get nothing after them.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

struct RtpOptions {
    int csrcCount = 0;
    Bytes extension{};  // whole 32-bit words
    // Counts the length byte too: 4 appends 0 0 0 4, and 0 leaves the padding bit clear.
    int padding = 0;
    uint32_t ssrc = 0x11223344;
};

inline Bytes rtp(int payloadType, uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload,
                 const RtpOptions& options = {}) {
    Bytes p;
    // The CSRC count goes into the low four bits as it is, so it must stay within 0 to 15.
    p.push_back(static_cast<uint8_t>(0x80 | (options.padding ? 0x20 : 0) | (options.extension.empty() ? 0 : 0x10) |
                                     options.csrcCount));
    p.push_back(static_cast<uint8_t>((marker ? 0x80 : 0) | payloadType));
    p.push_back(static_cast<uint8_t>(sequence >> 8));
    p.push_back(static_cast<uint8_t>(sequence));
    for (int shift = 24; shift >= 0; shift -= 8)
        p.push_back(static_cast<uint8_t>(timestamp >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        p.push_back(static_cast<uint8_t>(options.ssrc >> shift));
    for (int i = 0; i < options.csrcCount; ++i)
        p.insert(p.end(), {0xC0, 0, 0, static_cast<uint8_t>(i)});
    if (!options.extension.empty()) {
        // The length field counts 32-bit words without its own header: 8 bytes of extension give
        // 2.
        const size_t words = options.extension.size() / 4;
        p.insert(p.end(), {0xBE, 0xDE, static_cast<uint8_t>(words >> 8), static_cast<uint8_t>(words)});
        p.insert(p.end(), options.extension.begin(), options.extension.end());
    }
    p.insert(p.end(), payload.begin(), payload.end());
    for (int i = 1; i < options.padding; ++i)
        p.push_back(0);
    if (options.padding)
        p.push_back(static_cast<uint8_t>(options.padding));
    return p;
}

inline Bytes interleaved(uint8_t channel, const Bytes& packet) {
    // The size is a 16-bit big-endian field, so 300 bytes are written as 01 2C and a packet may
    // have at most 65535.
    Bytes out{'$', channel, static_cast<uint8_t>(packet.size() >> 8), static_cast<uint8_t>(packet.size())};
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

}  // namespace mediatest
