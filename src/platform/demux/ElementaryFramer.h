// Cuts one elementary stream of a program or transport stream into whole frames. Video is cut by its own
// start codes, since frames need not begin with their PES packets; audio and unknown streams give one
// frame per PES packet. Each frame gets its type and the presentation time of the packet it begins in; a
// picture that begins in a packet without one is timed a frame after the picture before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/demux/FrameBytes.h"
#include "platform/media/StartCode.h"
#include "xenolink/MediaFrame.h"

namespace Quelto::Demux {

enum class EsKind { unknown, h264, mpeg2Video, mpeg4Video, audio };

struct EsFrame {
    std::span<const uint8_t> bytes;  // valid until the next input or pop
    Stream::CMediaFrame frame;       // when valid, holds `bytes` alone and may be handed on as it is
    uint8_t type = 'U';              // 'I', 'P', 'B', 'A' or 'U'
    bool hasTime = false;
    uint64_t milliseconds = 0;
    uint32_t stream = 0;  // the stream id or PID, as the demultiplexer knows the stream
};

class ElementaryFramer {
public:
    static constexpr size_t kMaxFrameSize = 8u << 20;  // beyond it a frame is dropped whole
    static constexpr size_t kMaxQueued = 64;

    // A video stream whose kind is unknown is recognised from its first start codes.
    explicit ElementaryFramer(EsKind kind, bool video)
        : m_kind(kind), m_video(video), m_declared(kind != EsKind::unknown) {}

    EsKind kind() const { return m_kind; }
    void setKind(EsKind kind);

    // A piece of the stream; `packetStart` when it begins a PES packet, with that packet's 90 kHz PTS.
    void input(std::span<const uint8_t> payload, bool packetStart, std::optional<uint64_t> pts);
    // Bytes of this stream were lost: the frame being gathered is dropped, and cutting starts again at the
    // next start of a frame.
    void damage();
    // Bytes of this stream were lost inside the frame being gathered. An H.264 frame keeps the NAL units that
    // came whole: the unit that the loss tore goes, and what comes next is taken from its next start code on,
    // into the same frame or the next as its units say. Any other frame goes as with damage.
    void cut();
    // Ends the frame being gathered when this stream's frames have so far always begun with their
    // packets, so that the frame cannot go on in the next one, or when the stream has ended (`end`).
    // True when a frame was queued.
    bool flush(bool end = false);

    size_t queued() const { return m_queue.size() - m_queueHead; }
    EsFrame front() const;
    void pop();

private:
    struct Pending {
        size_t offset;  // in m_buffer, unless the frame has a buffer of its own
        size_t length;
        uint8_t type;
        bool hasTime;
        uint64_t ms;
        Stream::CMediaFrame own;
    };
    struct Mark {
        size_t offset;
        bool hasPts;
        uint64_t pts;
    };

    // The start codes that the copy of the bytes from `offset` on noted.
    struct Seen {
        size_t offset = 0;
        Media::StartCodesSeen codes;
    };
    // Cuts at the start codes from m_scan on. The buffer does not change meanwhile.
    void scan(const Seen& seen);
    size_t nextStartCode(size_t from, const Seen& seen) const;
    void startFrame(size_t at, size_t code);  // `code`: where its first start code lies
    void endFrame(size_t at);
    uint8_t frameType() const;
    bool opensFrame(size_t at) const;
    bool endsFrame(size_t at) const;
    void noteUnit(size_t at);
    void guessKind(size_t at);
    void compact();
    // Forgets the first `cut` bytes of the buffer, which nothing queued refers to.
    void rebase(size_t cut);
    bool bufferQueued() const;
    uint64_t unwrap(uint64_t pts);

    EsKind m_kind;
    bool m_video;
    FrameBytes m_buffer;
    size_t m_frameStart = 0;
    size_t m_scan = 0;
    bool m_synced = false;    // a frame start has been found
    bool m_picture = false;   // the frame being gathered holds picture data
    bool m_dropping = false;  // the frame being gathered outgrew the bound
    bool m_skipping = false;  // bytes after a loss, up to the next start code, are the rest of a torn unit
    size_t m_lastUnit = 0;    // where the last unit scanned begins
    bool m_aligned = true;    // every frame so far began with a PES packet
    // Whether that may be trusted before a second frame has shown it. A camera that declares its streams in a
    // stream map or a PMT sends each frame in packets of its own; a muxer that fills its packs without regard
    // to frames (FFmpeg's, a DVD's) declares nothing, and also begins its first frame with a packet.
    bool m_declared;
    bool m_alignmentSeen = false;
    // typing of the frame being gathered
    size_t m_firstSlice = 0;
    bool m_idr = false;
    int m_pictureType = -1;

    std::vector<Mark> m_marks;  // PES packet starts in the buffer
    std::vector<Pending> m_queue;
    size_t m_queueHead = 0;

    bool m_curHasTime = false;  // the time of the frame being gathered
    uint64_t m_curMs = 0;
    bool m_timed = false;
    uint64_t m_lastPts = 0;
    uint64_t m_extended = 0;
    uint64_t m_lastMs = 0;     // the time of the last frame queued
    uint64_t m_stepMs = 0;     // the frame time of a video stream, once two timed frames have shown it
    bool m_everTimed = false;  // a frame with a time of its own has been queued
};

}  // namespace Quelto::Demux
