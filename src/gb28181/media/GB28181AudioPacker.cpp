#include "gb28181/media/GB28181AudioPacker.h"

#include "base/Log.h"

namespace RPC::GB28181 {

namespace {
constexpr uint8_t kAudioFrame = 'A';
constexpr uint8_t kVersion2 = 0x80;
constexpr uint8_t kMarkerAlaw = 0x80 | 8;
}  // namespace

int CGB28181AudioRTPPacker::pack(const Quelto::Stream::CMediaFrame& frame, Quelto::Stream::CMediaFrame& out) {
    const size_t length = frame.valid() ? frame.size() : 0;
    if (length == 0 || length > kMaxFrame) {
        XL_LOG(kLogError, "Frame is unvalid, frame length = %d\n", static_cast<int>(length));
        return -1;
    }
    if (frame.getType() != kAudioFrame) {
        XL_LOG(kLogError, "Frame is not audio frame, frame type = %d\n", frame.getType());
        return -1;
    }
    if (!out.valid()) {
        XL_LOG(kLogError, "rtpHead Frame is unvalid!\n");
        return -1;
    }
    out.resize(0);
    if (packHeader(frame, out) != 0)
        return -1;
    if (out.putBuffer(frame.getBuffer(), length) < length) {
        XL_LOG(kLogError, "uiTempLen is full!\n");
        return -1;
    }
    // The next packet's first sample follows this packet's last; G.711 has one sample a byte.
    m_timestamp += static_cast<uint32_t>(length);
    return 0;
}

int CGB28181AudioRTPPacker::packHeader(const Quelto::Stream::CMediaFrame& frame, Quelto::Stream::CMediaFrame& out) {
    if (!out.valid()) {
        XL_LOG(kLogError, "rtpHead Frame is unvalid!\n");
        return -1;
    }
    const uint16_t sequence = static_cast<uint16_t>(frame.getSequence());
    m_header = {kVersion2,
                kMarkerAlaw,
                static_cast<uint8_t>(sequence >> 8),
                static_cast<uint8_t>(sequence),
                static_cast<uint8_t>(m_timestamp >> 24),
                static_cast<uint8_t>(m_timestamp >> 16),
                static_cast<uint8_t>(m_timestamp >> 8),
                static_cast<uint8_t>(m_timestamp),
                0,
                0,
                0,
                0};
    if (out.putBuffer(m_header.data(), m_header.size()) < m_header.size()) {
        XL_LOG(kLogError, "uiTempLen is full!\n");
        return -1;
    }
    return 0;
}

}  // namespace RPC::GB28181
