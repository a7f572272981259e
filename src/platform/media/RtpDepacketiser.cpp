#include "platform/media/RtpDepacketiser.h"

#include <algorithm>

#include "platform/media/BitReader.h"
#include "platform/runtime/ByteOrder.h"

namespace Quelto::Media {

namespace {

using Utils::be16;

bool sliceOpensPicture(uint8_t nalType, uint8_t firstSliceByte) {
    // first_mb_in_slice is ue(v): a leading 1 bit is the value 0.
    return (nalType != 1 && nalType != 5) || (firstSliceByte & 0x80) != 0;
}

}  // namespace

bool H264Depacketiser::push(std::span<const uint8_t> payload, FrameBuilder& frame) {
    if (payload.empty())
        return true;
    const uint8_t type = payload[0] & 0x1F;
    if (type == static_cast<uint8_t>(H264Nal::fuA)) {
        if (payload.size() < 2) {
            lost(frame);
            return false;
        }
        const uint8_t fu = payload[1];
        bool whole = true;
        if (fu & 0x80) {
            whole = !lost(frame);  // the unit before never saw its end
            m_inFragment = true;
            m_unitStart = frame.size();
            const uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (fu & 0x1F));
            frame.appendStartCode();
            if (!frame.append(&header, 1))
                return false;
        } else if (!m_inFragment) {
            return false;  // its start was lost
        }
        if (fu & 0x40)
            m_inFragment = false;
        return frame.append(payload.subspan(2)) && whole;
    }
    // Any other packet ends a fragmented unit under way, which then never saw its end.
    const bool whole = !lost(frame);
    if (type >= 1 && type <= 23) {
        frame.appendStartCode();
        return frame.append(payload) && whole;
    }
    if (type == static_cast<uint8_t>(H264Nal::stapA)) {
        for (size_t i = 1; i < payload.size();) {
            if (i + 2 > payload.size())
                return false;
            const size_t length = be16(&payload[i]);
            i += 2;
            if (length == 0 || i + length > payload.size())
                return false;  // the units before are whole; this one is not
            frame.appendStartCode();
            if (!frame.append(payload.subspan(i, length)))
                return false;
            i += length;
        }
        return whole;
    }
    // STAP-B, MTAP and FU-B belong to the interleaved mode, which is never set up.
    return whole;
}

bool H264Depacketiser::lost(FrameBuilder& frame) {
    if (!m_inFragment)
        return false;
    m_inFragment = false;
    frame.truncate(m_unitStart);
    return true;
}

bool H264Depacketiser::opensFrame(std::span<const uint8_t> payload) {
    if (payload.empty())
        return false;
    const uint8_t type = payload[0] & 0x1F;
    if (type >= 1 && type <= 23)
        return payload.size() > 1 && sliceOpensPicture(type, payload[1]);
    if (type == static_cast<uint8_t>(H264Nal::stapA))
        return payload.size() > 4 && sliceOpensPicture(payload[3] & 0x1F, payload[4]);
    if (type == static_cast<uint8_t>(H264Nal::fuA))
        return payload.size() > 2 && (payload[1] & 0x80) && sliceOpensPicture(payload[1] & 0x1F, payload[2]);
    return false;
}

bool H264Depacketiser::mayEndAccessUnit(std::span<const uint8_t> payload) {
    const auto endsUnit = [](uint8_t header) {
        const uint8_t type = header & 0x1F;
        return (type >= static_cast<uint8_t>(H264Nal::slice) && type <= static_cast<uint8_t>(H264Nal::idr)) ||
               (type >= static_cast<uint8_t>(H264Nal::endOfSequence) && type <= static_cast<uint8_t>(H264Nal::filler));
    };
    if (payload.empty())
        return false;
    const uint8_t type = payload[0] & 0x1F;
    if (type == static_cast<uint8_t>(H264Nal::fuA))
        return payload.size() > 1 && endsUnit(payload[1]);
    if (type != static_cast<uint8_t>(H264Nal::stapA))
        return endsUnit(payload[0]);
    for (size_t at = 1; at + 2 < payload.size();) {
        const size_t size = size_t{payload[at]} << 8 | payload[at + 1];
        if (size > 0 && endsUnit(payload[at + 2]))
            return true;
        at += 2 + size;
    }
    return false;
}

int h264SliceType(std::span<const uint8_t> nal) {
    std::array<uint8_t, 16> rbsp;
    const size_t length = unescapeRbsp(nal.subspan(std::min<size_t>(1, nal.size())), rbsp);
    BitReader r(std::span<const uint8_t>(rbsp.data(), length));
    r.ue();  // first_mb_in_slice
    const uint32_t type = r.ue();
    return r.ok() && type <= 9 ? static_cast<int>(type % 5) : -1;
}

H264FrameInfo inspectH264Frame(std::span<const uint8_t> frame, std::span<const uint32_t> units) {
    H264FrameInfo info;
    for (size_t i = 0; i < units.size(); ++i) {
        const size_t start = units[i] + 4;
        const size_t end = i + 1 < units.size() ? units[i + 1] : frame.size();
        if (start >= end || end > frame.size())
            continue;
        const auto nal = frame.subspan(start, end - start);
        switch (nal[0] & 0x1F) {
            case 5:
                info.idr = true;
                [[fallthrough]];
            case 1:
                if (info.sliceType < 0)
                    info.sliceType = h264SliceType(nal);
                break;
            case 7:
                if (!info.sps)
                    info.spsUnit = nal;
                info.sps = true;
                break;
            case 8:
                info.pps = true;
                break;
            default:
                break;
        }
    }
    return info;
}

namespace {

// ITU-T T.81 Annex K: K.1 and K.2 in natural order, the zig-zag scan, and the tables of K.3.
constexpr uint8_t kLumaQuantizer[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaQuantizer[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                          24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

void put(FrameBuilder& frame, std::initializer_list<uint8_t> bytes) { frame.append(bytes.begin(), bytes.size()); }

void huffmanSegment(FrameBuilder& frame, uint8_t tableClass, uint8_t id, const uint8_t (&bits)[16],
                    std::span<const uint8_t> values) {
    const size_t length = 2 + 1 + 16 + values.size();
    put(frame, {0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                static_cast<uint8_t>(tableClass << 4 | id)});
    frame.append(bits, 16);
    frame.append(values);
}

void quantSegment(FrameBuilder& frame, uint8_t id, std::span<const uint8_t> table) {
    const bool wide = table.size() == 128;
    const size_t length = 2 + 1 + table.size();
    put(frame, {0xFF, 0xDB, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                static_cast<uint8_t>((wide ? 0x10 : 0) | id)});
    frame.append(table);
}

}  // namespace

void JpegDepacketiser::makeTables(int q, std::array<uint8_t, 64>& luma, std::array<uint8_t, 64>& chroma) {
    const int factor = std::clamp(q, 1, 99);
    const int scale = factor < 50 ? 5000 / factor : 200 - factor * 2;
    for (int i = 0; i < 64; ++i) {
        luma[i] = static_cast<uint8_t>(std::clamp((kLumaQuantizer[kZigZag[i]] * scale + 50) / 100, 1, 255));
        chroma[i] = static_cast<uint8_t>(std::clamp((kChromaQuantizer[kZigZag[i]] * scale + 50) / 100, 1, 255));
    }
}

size_t JpegDepacketiser::writeHeaders(FrameBuilder& frame, int type, int width, int height,
                                      std::span<const uint8_t> luma, std::span<const uint8_t> chroma,
                                      int restartInterval) {
    const size_t before = frame.size();
    put(frame, {0xFF, 0xD8});
    put(frame,
        {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x01, 0x00, 0x60, 0x00, 0x60, 0x00, 0x00});
    quantSegment(frame, 0, luma);
    quantSegment(frame, 1, chroma);
    // RFC 2435 3.1.3: type 0 is 4:2:2 and type 1 is 4:2:0, chroma sharing the second table.
    const uint8_t lumaSampling = type == 0 ? 0x21 : 0x22;
    put(frame, {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 0x03, 0x01, lumaSampling, 0x00, 0x02,
                0x11, 0x01, 0x03, 0x11, 0x01});
    huffmanSegment(frame, 0, 0, kDcLumaBits, kDcValues);
    huffmanSegment(frame, 1, 0, kAcLumaBits, kAcLumaValues);
    huffmanSegment(frame, 0, 1, kDcChromaBits, kDcValues);
    huffmanSegment(frame, 1, 1, kAcChromaBits, kAcChromaValues);
    if (restartInterval > 0)
        put(frame, {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(restartInterval >> 8),
                    static_cast<uint8_t>(restartInterval)});
    put(frame, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    return frame.size() - before;
}

bool JpegDepacketiser::push(std::span<const uint8_t> payload, FrameBuilder& frame) {
    if (payload.size() < 8)
        return false;
    const long offset = long{payload[1]} << 16 | long{payload[2]} << 8 | payload[3];
    int type = payload[4];
    const int q = payload[5];
    size_t pos = 8;
    int restartInterval = 0;
    if (type >= 64 && type <= 127) {  // a restart marker header follows (3.1.7)
        if (payload.size() < pos + 4)
            return false;
        restartInterval = be16(&payload[pos]);
        pos += 4;
        type -= 64;
    }
    if (type > 1)
        return false;

    if (offset == 0) {
        std::array<uint8_t, 64> lumaTable, chromaTable;
        std::span<const uint8_t> luma = lumaTable, chroma = chromaTable;
        if (q >= 128) {  // tables in band (3.1.8)
            if (payload.size() < pos + 4)
                return false;
            const uint8_t precision = payload[pos + 1];
            const size_t length = be16(&payload[pos + 2]);
            pos += 4;
            if (payload.size() < pos + length)
                return false;
            if (length > 0) {
                if (length > m_tables.size())
                    return false;
                std::copy_n(&payload[pos], length, m_tables.begin());
                m_tablesLength = length;
                m_tablesQ = q;
                m_tablesPrecision = precision;
                pos += length;
            } else if (m_tablesQ != q) {
                return false;
            }
            const size_t lumaSize = (m_tablesPrecision & 1) ? 128 : 64;
            const size_t chromaSize = (m_tablesPrecision & 2) ? 128 : 64;
            if (m_tablesLength < lumaSize + chromaSize)
                return false;
            luma = std::span<const uint8_t>(m_tables.data(), lumaSize);
            chroma = std::span<const uint8_t>(m_tables.data() + lumaSize, chromaSize);
        } else {
            makeTables(q, lumaTable, chromaTable);
        }
        m_width = payload[6] * 8;
        m_height = payload[7] * 8;
        writeHeaders(frame, type, m_width, m_height, luma, chroma, restartInterval);
        m_expectedOffset = 0;
    } else if (offset != m_expectedOffset) {
        return false;
    }
    m_expectedOffset += static_cast<long>(payload.size() - pos);
    return frame.append(payload.subspan(pos));
}

void JpegDepacketiser::finish(FrameBuilder& frame) {
    const auto bytes = frame.bytes();
    if (bytes.size() >= 2 && !(bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9))
        put(frame, {0xFF, 0xD9});
    m_expectedOffset = -1;
}

}  // namespace Quelto::Media
