// Restores elementary-stream bytes from RTP payloads: H.264 (RFC 6184: single NAL units, STAP-A, FU-A) and
// JPEG (RFC 2435: the headers that the payload leaves out, rebuilt in front of the scan data). Each writes
// into a FrameBuilder and tells when a packet shows that the frame has a hole.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/media/FrameBuilder.h"

namespace Quelto::Media {

enum class H264Nal : uint8_t {
    slice = 1,
    idr = 5,
    sei = 6,
    sps = 7,
    pps = 8,
    aud = 9,
    endOfSequence = 10,
    endOfStream = 11,
    filler = 12,
    stapA = 24,
    fuA = 28,
};

class H264Depacketiser {
public:
    // Appends the NAL units of one payload, each behind a four-byte start code. A unit that cannot be whole is
    // left out: a fragment whose start is missing, the part of an aggregate that runs past the payload, a
    // fragmented unit that the next unit cut off. False when the payload left something out, or the frame
    // outgrew its bound; what the frame holds is then still whole units.
    bool push(std::span<const uint8_t> payload, FrameBuilder& frame);
    // Packets were lost before the next payload: a fragmented unit under way is torn and goes.
    // True when one went.
    bool lost(FrameBuilder& frame);
    // Whether a fragmented unit waits for its last fragment.
    bool inFragment() const { return m_inFragment; }
    // Whether a payload can open a frame: a parameter set, a delimiter or SEI, or the first slice of a picture.
    static bool opensFrame(std::span<const uint8_t> payload);
    // Whether a payload may be the last of an access unit: it carries a slice, or a part of one, or a unit that
    // only follows the slices (end of sequence, end of stream, filler data; H.264, 7.4.1.2.3); not when it holds
    // parameter sets, delimiters or SEI alone, which go in front of the slices.
    static bool mayEndAccessUnit(std::span<const uint8_t> payload);
    void reset() { m_inFragment = false; }

private:
    bool m_inFragment = false;
    size_t m_unitStart = 0;  // where the fragmented unit under way begins in the frame
};

// What the NAL units of one Annex B frame hold, from the unit places the builder remembered.
struct H264FrameInfo {
    bool sps = false;
    bool pps = false;
    bool idr = false;
    int sliceType = -1;                // slice_type % 5 of the first slice: 0 P, 1 B, 2 I, 3 SP, 4 SI
    std::span<const uint8_t> spsUnit;  // the first SPS NAL unit, without its start code
};
H264FrameInfo inspectH264Frame(std::span<const uint8_t> frame, std::span<const uint32_t> units);

// The slice_type of a slice NAL unit (from its header byte on), or -1.
int h264SliceType(std::span<const uint8_t> nal);

class JpegDepacketiser {
public:
    // Appends one RFC 2435 payload. The packet at offset 0 writes the JPEG headers first; the others must
    // continue the scan data where it stopped. False for a hole, an unknown type or missing tables.
    bool push(std::span<const uint8_t> payload, FrameBuilder& frame);
    // Ends the picture with EOI when the scan data does not.
    void finish(FrameBuilder& frame);
    static bool opensFrame(std::span<const uint8_t> payload) {
        return payload.size() >= 8 && payload[1] == 0 && payload[2] == 0 && payload[3] == 0;
    }
    void reset() { m_expectedOffset = -1; }

    int width() const { return m_width; }
    int height() const { return m_height; }

    // The JFIF head of a picture: SOI, APP0, DQT, SOF0, DHT, DRI when restart markers are used, and SOS.
    // The tables are 64 or 128 bytes each (8- or 16-bit precision).
    static size_t writeHeaders(FrameBuilder& frame, int type, int width, int height, std::span<const uint8_t> luma,
                               std::span<const uint8_t> chroma, int restartInterval);
    // The tables for Q 1 to 99, scaled from ITU-T T.81 K.1 and K.2 as RFC 2435 4.2 does, in zig-zag order.
    static void makeTables(int q, std::array<uint8_t, 64>& luma, std::array<uint8_t, 64>& chroma);

private:
    long m_expectedOffset = -1;
    int m_width = 0;
    int m_height = 0;
    // The last in-band tables, for Q values whose later frames send none (RFC 2435 3.1.8).
    std::array<uint8_t, 256> m_tables{};
    size_t m_tablesLength = 0;
    int m_tablesQ = -1;
    uint8_t m_tablesPrecision = 0;
};

}  // namespace Quelto::Media
