// The one writer of the private "QLAV" frame format that the host's decoders and recorders take: a 24-byte
// head, tagged extension blocks, the payload and an 8-byte trailer. All multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "xenolink/Packet.h"

namespace Quelto::Media {

enum class QlavFrameType : uint8_t {
    iFrame = 0xFD,
    pFrame = 0xFC,
    bFrame = 0xFE,
    jpeg = 0xFB,
    audio = 0xF0,
};

// Codes of the 0x81 block.
enum class QlavVideoCodec : uint8_t { mpeg4 = 1, h264 = 2, jpeg = 5 };
// Codes of the 0x83 block, as the host's decoders know them.
enum class QlavAudioCodec : uint8_t { g711Mulaw = 10, g711Alaw = 14 };
constexpr uint8_t kQlavAudioRate8k = 2;

// The sum of the payload read as little-endian 32-bit words, a short last word padded with zeros.
uint32_t calcFrameDataChecksum(const uint8_t* data, size_t length);
// Copies `length` bytes and returns the sum of the whole little-endian words among them, the words counted
// from `from`: the frame data checksum of bytes that land at a multiple of four in the frame, in the same
// pass as their copy. The bytes past the last whole word are copied and not summed.
uint32_t copySummingWords(uint8_t* to, const uint8_t* from, size_t length);
namespace Detail {
// The same with 16-byte vectors, which every x86-64 has: `copySummingWords` takes 32-byte ones where the
// processor has AVX2, so this form is named for the tests to reach on such a processor.
uint32_t copySummingWords16(uint8_t* to, const uint8_t* from, size_t length);
}  // namespace Detail
// The sum of the first `length` bytes, modulo 256.
uint8_t calcFrameHeadChecksum(const uint8_t* data, size_t length);

// Local date and time packed as the head stores it: year - 2000, month, day, hour, minute, second in
// 6, 4, 5, 5, 6 and 6 bits.
uint32_t packQlavDateTime(int year, int month, int day, int hour, int minute, int second);
// The local date and time now, packed.
uint32_t qlavDateTimeNow();

// Builds the head and the extension area of one frame. Blocks go out in the order they are added, since
// each producer has its own order.
class QlavFrameHeader {
public:
    static constexpr size_t kHeadSize = 24;
    static constexpr size_t kTrailerSize = 8;
    static constexpr size_t kMaxSize = kHeadSize + 40;  // room for every block once

    QlavFrameHeader(QlavFrameType type, int channel, uint32_t sequence, uint32_t dateTime, uint16_t stamp);

    QlavFrameHeader& addChecksum(std::span<const uint8_t> payload);  // 0x88
    QlavFrameHeader& addChecksum(uint32_t payloadChecksum);          // the same, summed while the payload was gathered
    QlavFrameHeader& addPictureSize(int width, int height);          // 0x82
    QlavFrameHeader& addVideo(uint8_t attribute, QlavVideoCodec codec, uint8_t frameRate);  // 0x81
    QlavFrameHeader& addAudio(uint8_t codec, uint8_t rate);                                 // 0x83
    QlavFrameHeader& addForeignHeader(uint16_t length);                                     // 0x92

    size_t size() const { return m_size; }
    // Head and extension area for a payload of `payloadLength` bytes: the lengths and the head checksum
    // are filled in here.
    std::span<const uint8_t> finish(size_t payloadLength);
    uint32_t totalLength(size_t payloadLength) const {
        return static_cast<uint32_t>(m_size + payloadLength + kTrailerSize);
    }
    std::array<uint8_t, kTrailerSize> trailer(size_t payloadLength) const;

    // Wraps the content of `frame` in place: the head goes into the headroom in front of it and the trailer
    // behind it. False, with the frame unchanged, when the headroom or the capacity is short.
    bool wrap(Memory::CPacket& frame);
    // Writes head, payload and trailer into an empty packet of sufficient capacity.
    bool write(Memory::CPacket& out, std::span<const uint8_t> payload);

private:
    uint8_t* block(size_t length);

    std::array<uint8_t, kMaxSize> m_bytes{};
    size_t m_size = kHeadSize;
};

}  // namespace Quelto::Media
