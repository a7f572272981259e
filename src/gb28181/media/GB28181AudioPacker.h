// Packs the host's talk audio for a GB/T 28181 device: each audio frame becomes one RTP packet of payload
// type 8 (G.711 A-law), marker set, SSRC 0. The time stamp is that of the packet's first sample at 8 kHz
// (RFC 3550, 5.1): a device that plays out by it would distort audio timed any other way.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "xenolink/MediaFrame.h"

namespace RPC::GB28181 {

class CGB28181AudioRTPPacker {
public:
    static constexpr size_t kHeaderSize = 12;
    static constexpr size_t kMaxFrame = 8192;

    virtual ~CGB28181AudioRTPPacker() = default;

    // Writes header and payload into `out` (emptied first, its capacity as its creator gave it). 0, or -1
    // for a frame that is invalid, empty, longer than kMaxFrame or not audio ('A'), or an output without room.
    int pack(const Quelto::Stream::CMediaFrame& frame, Quelto::Stream::CMediaFrame& out);
    // Appends the 12-byte header of `frame` at the end of `out`; 0 or -1.
    int packHeader(const Quelto::Stream::CMediaFrame& frame, Quelto::Stream::CMediaFrame& out);

    // The time stamp of the next packet.
    uint32_t timestamp() const { return m_timestamp; }

private:
    uint32_t m_timestamp = 0;
    std::array<uint8_t, kHeaderSize> m_header{};
};

// The program-stream form of talk audio. No device asks for it, so it packs nothing; a talk peer holds one
// for its stream settings.
class CGB28181AudioPESPacker {
public:
    explicit CGB28181AudioPESPacker(uint8_t streamId) : m_streamId(streamId) {}
    virtual ~CGB28181AudioPESPacker() = default;
    uint8_t streamId() const { return m_streamId; }

private:
    uint8_t m_streamId;
};

class CGB28181AudioPSPacker {
public:
    static constexpr uint8_t kAudioStreamId = 0xC0;  // the first MPEG audio stream
    CGB28181AudioPSPacker() : m_pes(std::make_unique<CGB28181AudioPESPacker>(kAudioStreamId)) {}
    virtual ~CGB28181AudioPSPacker() = default;
    const CGB28181AudioPESPacker& pes() const { return *m_pes; }

private:
    std::unique_ptr<CGB28181AudioPESPacker> m_pes;
};

}  // namespace RPC::GB28181
