// Program streams (ISO/IEC 13818-1 2.5, and the MPEG-1 system streams of 11172-1) and transport streams
// (2.4) to elementary frames. Both take the container's bytes in chunks cut anywhere, skip what is not
// audio or video, and find their footing again after damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/demux/ElementaryFramer.h"

namespace Quelto::Demux {

// The PES header: where the payload starts and the PTS, in either syntax (MPEG-2 or MPEG-1).
struct PesHeader {
    size_t payloadOffset = 0;
    std::optional<uint64_t> pts;
};
std::optional<PesHeader> parsePesHeader(std::span<const uint8_t> packet);

// The elementary-stream kind of a stream type in a program stream map or a PMT; unknown for types that are
// neither video nor audio we cut.
EsKind kindOfStreamType(uint8_t streamType, bool* known = nullptr);

class Demuxer {
public:
    virtual ~Demuxer() = default;

    // Container bytes. `discontinuity` tells that bytes were lost before these: the frames that they tore are
    // dropped, but for a program stream passed through (a camera's, over RTP) an H.264 frame keeps the NAL
    // units that came whole.
    virtual void input(std::span<const uint8_t> data, bool discontinuity = false) = 0;

    bool ready() const { return m_order.size() > m_orderHead; }
    // The next finished frame, of whichever stream finished it first; valid until the next input or pop.
    std::optional<EsFrame> front() const;
    void pop();
    // Ends the frame being gathered in the stream that the last input fed, when that stream's frames begin
    // with their packets. True when a frame was queued.
    bool flushLast();
    // The same for every stream fed since the last call whose last packet finished no frame: the end of a
    // camera's unit, whose packets carry one time stamp.
    virtual void flushFed();
    // The stream has ended: every stream's last frame is complete, unless the stream was cut inside it.
    virtual void end() { flushAll(); }

protected:
    struct Stream {
        uint32_t key;  // stream id or PID
        bool known;    // its kind came from a stream map
        std::unique_ptr<ElementaryFramer> framer;
        bool fed = false;           // since the last flushFed
        bool lastFinished = false;  // its last packet finished a frame
    };
    Stream& stream(uint32_t key, EsKind kind, bool video, bool known);
    Stream* findStream(uint32_t key);
    void feed(Stream& stream, std::span<const uint8_t> payload, bool packetStart, std::optional<uint64_t> pts);
    void damageAll();
    // The stream has ended: every stream's last frame is complete.
    void flushAll();
    std::vector<Stream> m_streams;

private:
    void collect(size_t index, size_t before);

    std::vector<size_t> m_order;  // stream index of each finished frame, oldest first
    size_t m_orderHead = 0;
    std::optional<size_t> m_last;
};

class ProgramStreamPacketiser {
public:
    enum class Kind { header, media, skipped };  // pack/system header or end code; PES or stream map; other
    struct Packet {
        std::span<const uint8_t> bytes;  // from the start code on; valid until the next input
        Kind kind;
        bool discontinuity;  // bytes were skipped before it
        size_t missing = 0;  // bytes of the packet that are still to come
    };

    void input(std::span<const uint8_t> data);
    // With `partial`, an audio or video PES packet is handed out as soon as its header is whole, with as
    // much of its payload as has come; the rest of it is then the caller's to take from what follows.
    std::optional<Packet> next(bool partial = false);
    // Drops whatever is gathered, whole packets and a part of one alike.
    void reset();

private:
    std::optional<size_t> packetLength(size_t at) const;

    std::vector<uint8_t> m_buffer;
    size_t m_read = 0;
    bool m_skipped = false;
};

class ProgramStreamDemuxer : public Demuxer {
public:
    // `passThrough`: the payload of an audio or video PES packet goes to its stream as it comes, and only
    // headers are gathered, so that each byte is copied once, into the frame; after a loss an H.264 frame
    // keeps its whole NAL units.
    explicit ProgramStreamDemuxer(bool passThrough = false) : m_passThrough(passThrough) {}

    void input(std::span<const uint8_t> data, bool discontinuity = false) override;
    // A camera's unit ends with its packets: one whose length promised bytes that did not come was cut.
    void flushFed() override;
    // Whether the PES packet passing through waits for bytes that its length promised.
    bool midPacket() const { return m_missing > 0; }
    // Forgets what came since the frames were last taken: a unit that lost a part goes whole, frames and the
    // part of a packet alike, and every stream starts again at its next frame.
    void reset();

private:
    void packet(std::span<const uint8_t> bytes, bool discontinuity);
    void streamMap(std::span<const uint8_t> bytes);
    // The packet passing through was not what its length said: the frame it fed goes whole.
    void cutPassing();

    ProgramStreamPacketiser m_packetiser;
    bool m_passThrough;
    size_t m_missing = 0;           // of the PES packet whose payload passes through
    uint8_t m_passing = 0;          // its stream id
    std::optional<uint8_t> m_torn;  // the stream of a packet passing through that lost bytes, until the next packet
    bool m_checkEnd = false;        // it has ended: the next bytes must begin a packet
};

class TransportStreamPacketiser {
public:
    static constexpr size_t kPacketSize = 188;
    struct Packet {
        std::span<const uint8_t> bytes;
        bool discontinuity;
    };
    void input(std::span<const uint8_t> data);
    std::optional<Packet> next();
    // Bytes are held that make no whole packet.
    bool holdsPart() const { return m_read < m_buffer.size(); }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_read = 0;
    bool m_skipped = false;
};

class TransportStreamDemuxer : public Demuxer {
public:
    void input(std::span<const uint8_t> data, bool discontinuity = false) override;
    void end() override;

private:
    struct Pid {
        uint16_t pid;
        int continuity = -1;
        bool inPes = false;
    };
    void packet(std::span<const uint8_t> bytes);
    void section(uint16_t pid, std::span<const uint8_t> payload);
    Pid& pidState(uint16_t pid);

    TransportStreamPacketiser m_packetiser;
    std::vector<Pid> m_pids;
    std::optional<uint16_t> m_pmtPid;
    bool m_haveMap = false;
};

}  // namespace Quelto::Demux
