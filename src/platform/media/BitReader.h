// Reading the bit fields of video headers: fixed-width fields and the Exp-Golomb codes of H.264, over a
// buffer from which the emulation-prevention bytes have already been taken out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Quelto::Media {

class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> data) : m_data(data) {}

    // Reads `count` bits (at most 32), most significant first. Past the end it answers 0 and fails the reader.
    uint32_t bits(unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i)
            value = (value << 1) | bit();
        return value;
    }
    uint32_t bit() {
        if (m_position >= m_data.size() * 8) {
            m_failed = true;
            return 0;
        }
        const uint32_t value = (m_data[m_position >> 3] >> (7 - (m_position & 7))) & 1;
        ++m_position;
        return value;
    }
    bool flag() { return bit() != 0; }
    void skip(size_t count) {
        m_position += count;
        if (m_position > m_data.size() * 8)
            m_failed = true;
    }
    // ue(v) and se(v), ITU-T H.264 clause 9.1; codes longer than 32 bits fail the reader.
    uint32_t ue() {
        unsigned zeros = 0;
        while (!m_failed && bit() == 0) {
            if (++zeros > 31) {
                m_failed = true;
                return 0;
            }
        }
        if (m_failed)
            return 0;
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + bits(zeros));
    }
    int32_t se() {
        const uint32_t code = ue();
        return (code & 1) ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
    }

    bool ok() const { return !m_failed; }
    size_t position() const { return m_position; }

private:
    std::span<const uint8_t> m_data;
    size_t m_position = 0;
    bool m_failed = false;
};

// Copies at most out.size() bytes of a NAL unit into `out` without its emulation-prevention bytes
// (00 00 03 becomes 00 00) and answers how many were written.
inline size_t unescapeRbsp(std::span<const uint8_t> nal, std::span<uint8_t> out) {
    size_t written = 0;
    unsigned zeros = 0;
    for (size_t i = 0; i < nal.size() && written < out.size(); ++i) {
        const uint8_t byte = nal[i];
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out[written++] = byte;
    }
    return written;
}

}  // namespace Quelto::Media
