// Restores whole media frames from RTP for the camera brands whose streams need repairs, and for the
// GB/T 28181 receivers, whose RTP carries program streams. Elementary streams come out in the private frame
// format; program streams come out demultiplexed, as bare frames. A program stream's packets are put back in
// sequence order first, and an H.264 picture that lost a packet goes on with the NAL units that came whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/media/FrameBuilder.h"
#include "platform/media/RtpDepacketiser.h"
#include "platform/media/RtpReorderer.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Signal.h"

namespace Quelto::Demux {
class ProgramStreamDemuxer;
}  // namespace Quelto::Demux

namespace RPC {

// The stream parameters a brand or a receiver sets.
struct MediasInfo {
    int streamKind = 255;  // see CRPCRTPParseHandle::StreamKind
    int audioApply = 0;    // the audio codes below are taken only when this is not 0
    int iRtpType = 0;      // 1: packets come without the four-byte interleave prefix
    int videoCodec = 3;    // 1 MPEG-4, 3 H.264, 4 written as 5 in the frame head
    int width = 0;
    int height = 0;
    int frameRate = 25;
    int videoAttribute = 50;
    int audioCodec = 14;
    int audioRate = 2;
    bool analyse = true;  // learn the picture size from the stream's own headers
};

class CRPCRTPParseHandle {
public:
    using FrameProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

    enum StreamKind : int {
        kVendorH264 = 1,  // H.264 appended as it comes, its checksum block first
        kAirpopH264 = 2,
        kXunmeiH264 = 3,
        kGb28181 = 5,
        kProgramStream = 6,  // the RTP payload is an MPEG program stream
        kInterleaved = 255,  // RTSP interleaved RTP
    };

    CRPCRTPParseHandle();
    ~CRPCRTPParseHandle();
    CRPCRTPParseHandle(const CRPCRTPParseHandle&) = delete;
    CRPCRTPParseHandle& operator=(const CRPCRTPParseHandle&) = delete;

    void setTransportType(int kind) { m_streamKind = kind; }
    void setChannel(int channel) { m_channel = channel; }
    bool setStreamParam(const MediasInfo& info);

    int attach(const FrameProc& proc) { return m_signal.attach(proc, Quelto::Bascor::kSlotFirstFree); }
    // With `wait`, returns only once a call of `proc` running on another thread has ended.
    int detach(const FrameProc& proc, bool wait = false) { return m_signal.detach(proc, wait); }
    bool isAttached(const FrameProc& proc) const { return m_signal.isAttached(proc); }

    // One RTP packet, behind the four-byte "$" prefix unless the stream kind says otherwise. A packet of
    // fewer than 13 bytes means the stream is gone: the end-of-stream mark (an empty frame) goes out and the
    // answer is true. False for a header, a restoration or a composition that fails; that packet is lost and
    // the next frame starts afresh.
    bool RTPPacketHandle(const uint8_t* data, int length);
    // One RTP packet as an RTSP session hands it on, out of its record; otherwise as RTPPacketHandle, its
    // length counted with the prefix that the stream kind expects.
    bool rtpPacket(std::span<const uint8_t> packet);
    // Emits the program-stream unit gathered so far, as the next time stamp would, after the packets held
    // for their order: the end of a recording brings no next time stamp, and its last picture must not be lost.
    void flush();
    // No packet of a program stream has come for `quietMs`: once that is much longer than a network stall and
    // a few unit intervals, the stream has paused, and the unit that only the next time stamp would end
    // leaves (one whose PES packet waits for more bytes, after a long pause). What comes of it after that is
    // dropped and counted. Whether a unit left.
    bool idle(uint64_t quietMs);
    // How long the quiet must be before idle lets a unit go that only the next time stamp ends.
    uint64_t pauseMs() const;
    // The clock that a program stream's packets are timed on as they come (the monotonic one): what idleAt
    // and expire are to be given.
    static uint64_t nowMs();
    // Hands on the program stream's packets whose wait behind a loss is over at `nowMs`, as if what is
    // missing before them would never come, and what they complete with them: a stream that stops right
    // behind a loss sends nothing more that would. Within how many milliseconds the next such wait is over;
    // 0 while no packet waits.
    uint64_t expire(uint64_t nowMs);
    // The clock between packets, for a reader that knows no time stamps: `nowMs` on the clock of nowMs().
    // What waits behind a loss goes to expire, the quiet since the last packet to idle. Within how many
    // milliseconds the clock is wanted again, while a unit or a packet waits that only a pause or the end of
    // its wait lets go; 0 when none does.
    uint64_t idleAt(uint64_t nowMs);

private:
    enum FrameType : int { kFrameI = 0, kFrameP = 1, kFrameB = 2, kFrameAudio = 5 };

    struct FrameInfo {
        int payloadKind;
        int frameType;
        uint32_t timestamp;
    };

    // One medium: its own time stamp, buffer and counter.
    struct Medium {
        Medium(size_t capacity, uint32_t clockRate);
        Quelto::Media::FrameBuilder frame;
        uint32_t lastTimestamp = 0xFFFFFFFFu;  // of the last packet
        uint32_t frameTimestamp = 0;           // of the frame being gathered
        int payloadKind = -1;                  // of the frame being gathered
        bool damaged = false;                  // the frame being gathered was dropped
        bool carried = false;                  // it holds parameter sets alone, for the next picture
        uint32_t sequence = 0;
        uint32_t clockRate;
        bool timed = false;
        int64_t extended = 0;
        int64_t first = 0;
        uint32_t lastMediaTimestamp = 0;
        uint64_t milliseconds(uint32_t timestamp);
    };

    // The bytes in front of each packet that RTPPacketHandle gets: the interleave prefix, or none.
    size_t prefixLength() const;
    bool handlePacket(std::span<const uint8_t> packet);
    int GetPayloadKind(int payloadType) const;
    int GetFrameType(int payloadKind, std::span<const uint8_t> frame);
    int h264FrameType(std::span<const uint8_t> frame);
    int mpeg4FrameType(std::span<const uint8_t> frame);
    bool append(int payloadKind, std::span<const uint8_t> payload, Medium& medium);
    bool airpopRestore(std::span<const uint8_t> payload, Quelto::Media::FrameBuilder& frame);
    bool xunmeiRestore(std::span<const uint8_t> payload, Quelto::Media::FrameBuilder& frame);
    void complete(Medium& medium);
    bool ComposeFrame(Quelto::Stream::CMediaFrame& frame, const FrameInfo& info);
    // One program-stream packet in sequence order, `lost` packets after the one before it.
    bool programStreamPacket(const Quelto::Media::RtpPacket& rtp, uint32_t lost);
    // Emits the frames of the unit gathered so far, or drops them when the unit outgrew its bound.
    void endUnit();
    // Ends the unit's frames and emits them, the streams in ascending order of their ids.
    void DecPS();
    void sendInvalidPacket();

    Quelto::Bascor::TSignal1<const Quelto::Stream::CMediaFrame&> m_signal{32};
    int m_channel = 0;
    int m_streamKind = kInterleaved;
    int m_interleave = 0;
    int m_videoCodec = 3;
    int m_width = 0;
    int m_height = 0;
    int m_frameRate = 25;
    uint16_t m_videoAttribute = 50;
    uint8_t m_audioCodec = 14;
    uint8_t m_audioRate = 2;
    bool m_analyse = true;
    std::vector<uint8_t> m_parameterSets;  // the last SPS and PPS of an "Airpop" stream
    uint16_t m_lastVideoStamp = 0;
    uint16_t m_lastAudioStamp = 0;
    Medium m_video;
    Medium m_audio;
    Quelto::Media::H264Depacketiser m_h264;
    Quelto::Media::JpegDepacketiser m_jpeg;
    // A program stream's payloads are demultiplexed as they come, straight from the datagram into the frame;
    // the frames of a unit wait for the next time stamp to tell whether the unit is whole.
    std::unique_ptr<Quelto::Demux::ProgramStreamDemuxer> m_programStream;
    Quelto::Media::RtpReorderer m_order;  // of a program stream's packets
    size_t m_unitBytes = 0;               // of the program stream unit being gathered
    // What ends a program stream's unit: its marked last packet, once a key unit has gone by without a marked
    // packet inside it; for a device that marks inside its units, the next time stamp.
    enum class Delimit { learning, marker, timeStamp };
    Delimit m_delimit = Delimit::learning;
    bool m_marked = false;          // the last packet of the unit carried the marker
    bool m_closedAtMarker = false;  // the last unit ended at its marker, and no packet has come since
    uint64_t m_lostPackets = 0;     // of the program stream, for the log
    uint64_t m_holes = 0;
    uint64_t m_tornUnits = 0;
    int64_t m_unitStep = 0;      // between the time stamps of the last two units
    bool m_goneAtPause = false;  // the unit of the last time stamp went at a pause
    bool m_tornCounted = false;  // and packets of it came after that
    // The frames of a whole unit on their way out; kept from unit to unit so that their room is not
    // allocated again.
    struct UnitFrame {
        uint32_t streamId;
        Quelto::Stream::CMediaFrame frame;
        uint8_t type;
        uint64_t milliseconds;
    };
    std::vector<UnitFrame> m_unitFrames;
};

}  // namespace RPC
