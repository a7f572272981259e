// The media frame that stream callbacks receive. An empty (invalid) frame marks the end of a stream.
#pragma once

#include <cstdint>

#include "xenolink/Packet.h"

namespace Quelto::Stream {

class XL_PLATFORM_API CMediaFrame : public Memory::CPacket {
public:
    CMediaFrame() = default;
    explicit CMediaFrame(size_t capacity, size_t headroom = 0) : CPacket(capacity, headroom) {}
    explicit CMediaFrame(const CPacket& packet) : CPacket(packet) {}

    // 'I', 'P', 'B', 'A' (audio) or 'U' (unknown); the private frame format uses its own codes in the payload.
    uint8_t getType() const { return m_type; }
    void setType(uint8_t type) { m_type = type; }
    int getChannel() const { return m_channel; }
    void setChannel(int channel) { m_channel = channel; }
    uint32_t getSequence() const { return m_sequence; }
    void setSequence(uint32_t sequence) { m_sequence = sequence; }
    // 0 main, 1 extra, 2 the third stream, 4 snapshots.
    int getStreamType() const { return m_streamType; }
    void setStreamType(int type) { m_streamType = type; }
    // Presentation time in milliseconds.
    uint64_t getTimeStamp() const { return m_timeStamp; }
    void setTimeStamp(uint64_t ms) { m_timeStamp = ms; }

private:
    uint8_t m_type = 0;
    int m_channel = 0;
    uint32_t m_sequence = 0;
    int m_streamType = 0;
    uint64_t m_timeStamp = 0;
};

}  // namespace Quelto::Stream
