// The stream demultiplexer as the protocol clients call it: a synchroniser that cuts a program or transport
// stream into its packets, a parser that turns those packets into whole elementary frames, and the stream
// frames that carry bytes between them and the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "xenolink/MediaFrame.h"

namespace Quelto::Demux {
class Demuxer;
class ProgramStreamPacketiser;
class TransportStreamPacketiser;
}  // namespace Quelto::Demux

namespace Quelto::Rivoparse {

// Container kinds that New takes.
enum StreamKind : int { kTransportStream = 2, kProgramStream = 3 };

// The answer of CRivoparse::Input when one or more frames are ready.
constexpr int kFrameReady = 1000;
// The stream type that the synchroniser gives media packets (PES packets and the stream map).
constexpr int kMediaPacket = 3;

// Frame types: 'I', 'P', 'B', 'A' (audio) and 'U' (unknown).
constexpr uint8_t kFrameUnknown = 'U';

class IStreamFrame {
public:
    virtual ~IStreamFrame() = default;

    // Makes room for `size` bytes, which become the frame's length. False when there is none.
    virtual bool alloc(size_t size) = 0;
    // Lets the bytes go; the frame is empty afterwards.
    virtual void release() = 0;
    virtual uint8_t* buffer() = 0;
    virtual const uint8_t* buffer() const = 0;
    virtual size_t length() const = 0;
    // A new, empty frame of the same kind.
    virtual std::unique_ptr<IStreamFrame> create() const = 0;
    // Gives `target` this frame's bytes, type and time.
    virtual void copy(IStreamFrame& target) const;
    // Takes `bytes` as its own without copying them, where the frame can; false where it cannot.
    virtual bool adopt(const Stream::CMediaFrame& /*bytes*/) { return false; }

    uint8_t get_frame_type() const { return m_frameType; }
    void set_frame_type(uint8_t type) { m_frameType = type; }
    // Presentation time in milliseconds.
    uint64_t get_time_stamp() const { return m_timeStamp; }
    void set_time_stamp(uint64_t ms) { m_timeStamp = ms; }

protected:
    uint8_t m_frameType = kFrameUnknown;
    uint64_t m_timeStamp = 0;
};

// A frame on a heap buffer of its own.
class XL_PLATFORM_API CDefaultStreamFrame : public IStreamFrame {
public:
    bool alloc(size_t size) override;
    void release() override;
    uint8_t* buffer() override { return m_data.get(); }
    const uint8_t* buffer() const override { return m_data.get(); }
    size_t length() const override { return m_length; }
    std::unique_ptr<IStreamFrame> create() const override { return std::make_unique<CDefaultStreamFrame>(); }

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_length = 0;
};

// A frame written straight into the media frame that the host gets.
class XL_PLATFORM_API CMediaFrameStreamFrame : public IStreamFrame {
public:
    bool alloc(size_t size) override;
    void release() override { m_frame = Stream::CMediaFrame(); }
    uint8_t* buffer() override { return m_frame.valid() ? m_frame.getBuffer() : nullptr; }
    const uint8_t* buffer() const override { return m_frame.valid() ? m_frame.getBuffer() : nullptr; }
    size_t length() const override { return m_frame.valid() ? m_frame.size() : 0; }
    std::unique_ptr<IStreamFrame> create() const override { return std::make_unique<CMediaFrameStreamFrame>(); }
    void copy(IStreamFrame& target) const override;
    bool adopt(const Stream::CMediaFrame& bytes) override {
        m_frame = bytes;
        return true;
    }

    Stream::CMediaFrame& getMediaFrame() { return m_frame; }

private:
    Stream::CMediaFrame m_frame;
};

// One packet as the synchroniser cut it: a view of the synchroniser's bytes, valid until its next Input.
class XL_PLATFORM_API CRefStreamFrame : public IStreamFrame {
public:
    bool alloc(size_t) override { return false; }
    void release() override {
        m_data = nullptr;
        m_length = 0;
    }
    uint8_t* buffer() override { return const_cast<uint8_t*>(m_data); }
    const uint8_t* buffer() const override { return m_data; }
    size_t length() const override { return m_length; }
    std::unique_ptr<IStreamFrame> create() const override { return std::make_unique<CDefaultStreamFrame>(); }

    // kMediaPacket for PES packets of audio and video, the stream map and the end code; 1 for pack and system
    // headers; 4 for private streams, padding and the like.
    int get_stream_type() const { return m_streamType; }
    // Bytes were skipped before this packet.
    bool discontinuity() const { return m_discontinuity; }

    void set(const uint8_t* data, size_t length, int streamType, bool discontinuity) {
        m_data = data;
        m_length = length;
        m_streamType = streamType;
        m_discontinuity = discontinuity;
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
    int m_streamType = 0;
    bool m_discontinuity = false;
};

class XL_PLATFORM_API CStreamSync {
public:
    // 3 for program streams, 2 for transport streams; null for anything else.
    static std::unique_ptr<CStreamSync> New(int kind);
    ~CStreamSync();

    // Bytes cut anywhere. Packets handed out before stay valid until this call.
    int Input(const uint8_t* data, size_t length);
    // The next whole packet; false when none is left.
    bool Output(CRefStreamFrame& frame);
    // Drops everything put in and not yet handed out: the bytes of a unit that lost a part.
    void Reset();

private:
    explicit CStreamSync(int kind);
    std::unique_ptr<Demux::ProgramStreamPacketiser> m_program;
    std::unique_ptr<Demux::TransportStreamPacketiser> m_transport;
};

class XL_PLATFORM_API CRivoparse {
public:
    // 3 for program streams, 2 for transport streams; the second argument is accepted as it is.
    static std::unique_ptr<CRivoparse> New(int kind, int option = 8);
    ~CRivoparse();

    // One packet from the synchroniser, or any chunk of the stream. kFrameReady when one or more frames
    // are ready, 0 when more input is needed, -1 for an empty frame.
    int Input(const IStreamFrame& frame);
    int Input(const uint8_t* data, size_t length);
    // The stream has ended: the frames still being gathered are complete, unless a transport stream ended
    // inside a packet. kFrameReady when one or more frames are then ready, 0 otherwise.
    int End();
    // Writes the next ready frame into `frame` and answers 0; -1, with the frame released, when none is
    // ready. Asked while the last input readied none, it ends the frame being gathered in a stream whose
    // frames begin with their packets, so that a caller who feeds one frame's packets at a time gets it.
    int Output(IStreamFrame& frame);

private:
    explicit CRivoparse(std::unique_ptr<Demux::Demuxer> demuxer);
    std::unique_ptr<Demux::Demuxer> m_demuxer;
    bool m_lastReady = false;
};

}  // namespace Quelto::Rivoparse
