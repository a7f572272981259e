// Turns the RTP packets of one RTSP session into whole media frames in the private frame format: the first
// video track (H.264, MPEG-4 or JPEG) and the first G.711 track; packets of other tracks are skipped.
// Packets are put back in order, waiting a short time for one that is missing. A picture leaves at its marker bit,
// unless the server has shown that its markers end slices rather than pictures: then, and while a stream's first key
// frame is awaited, at the next time stamp. An H.264 picture that lost packets goes on with the NAL units that came
// whole; an MPEG-4 or JPEG picture with a hole is dropped, and the stream goes on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/MediaTrack.h"
#include "platform/media/RtpReorderer.h"
#include "xenolink/MediaFrame.h"

namespace Quelto::Media {

class RtpFrameAssembler {
public:
    static constexpr size_t kMaxFrameSize = 8u << 20;  // a bigger frame is dropped whole
    static_assert(RtpReorderer::kMaxHeldBytes >= kMaxFrameSize, "a packet late in the largest picture is waited for");
    // Frames that one packet can finish, those of the pictures that waited behind a loss among them: a short
    // wait's worth at any frame rate that cameras send.
    static constexpr size_t kMaxReady = 32;

    enum PutResult : int { kNeedMore = 0, kFramesReady = 1, kFailed = -1 };

    RtpFrameAssembler();
    ~RtpFrameAssembler();
    RtpFrameAssembler(const RtpFrameAssembler&) = delete;
    RtpFrameAssembler& operator=(const RtpFrameAssembler&) = delete;

    // Picks the tracks. False when the first video track is missing or has a codec that is not restored;
    // `why` then names the codec.
    bool init(std::span<const MediaTrack> tracks, std::string* why = nullptr);

    // One RTP packet. Loss, damage and stray packets are no error: only a call before a successful init fails.
    // `nowMs`, on a monotonic clock, bounds how long packets wait behind a loss; without it only the window does.
    int put(std::span<const uint8_t> packet, uint64_t nowMs = 0);
    // Packets that waited behind a loss for their time go on without what is missing. Whether frames are ready.
    bool expire(uint64_t nowMs);
    // When expire has packets to hand on; none while nothing waits.
    std::optional<uint64_t> deadline() const;
    // The next finished frame; an invalid frame when none is left.
    Stream::CMediaFrame get();
    // Drops everything gathered and queued; the tracks stay.
    void clear();
    // The stream has ended: what is held leaves, the packets that wait for a lost one and the last picture.
    // Whether frames are ready.
    bool finish();
    // No video packet has come for `quietMs` (the sound track may go on): once that is much longer than a
    // network stall, and a few frame intervals, the video has paused. The packets that wait for a lost one go
    // on, and so does a picture that only the next time stamp would have ended, unless a fragmented unit is
    // under way, which the pause may only have delayed; after a long pause (3 s) also a picture that waits for
    // its marker or a unit for its last fragment, without them. What comes of a picture after it has gone is
    // dropped and counted. Whether frames are ready.
    bool idle(uint64_t quietMs);
    // How long no video packet has come at `nowMs`, on the clock of the packets put; 0 before the first.
    uint64_t videoQuietMs(uint64_t nowMs) const;
    // How much longer the quiet may last, after `quietMs`, before idle may have a picture to hand on that only
    // a pause ends (the stream's whole pause again once it has); 0 where markers end the pictures, which only
    // a long pause needs.
    uint64_t idleDueMs(uint64_t quietMs) const;

    void setChannel(int channel) { m_channel = channel; }
    void setFrameRate(int rate) { m_frameRate = rate; }
    void setFramePolicy(int policy) { m_framePolicy = policy; }

    // Frames dropped because of a hole, damage or their size.
    uint64_t droppedFrames() const { return m_dropped; }
    // H.264 pictures that went on without some of their packets, and the packets lost in the video track.
    uint64_t partialFrames() const { return m_partial; }
    uint64_t lostPackets() const { return m_lostPackets; }
    // Packets dropped for coming late, again, or far from the stream's numbers without a restart behind them.
    uint64_t latePackets() const;
    // Pictures that had gone out before the rest of their packets came, which was dropped.
    uint64_t tornPictures() const { return m_tornPictures; }

private:
    struct Track;
    void reorder(Track& track, std::span<const uint8_t> packet, const RtpPacket& rtp);
    // A packet that the order window hands on; after a sender that started over (a new SSRC, or a leap of its
    // sequence numbers) the stream's time goes on from where it was.
    void take(Track& track, const RtpPacket& rtp, uint32_t lost);
    void deliver(Track& track, const RtpPacket& rtp, uint32_t lost);
    // The server's markers do not end its pictures: the time stamp delimits them from now on.
    void delimitByTime(Track& track);
    // A pause: no video packet for a few frame intervals, and far longer than a stall.
    uint64_t pauseMs() const;
    void completeVideo(Track& track);
    void finishVideo(Track& track, int64_t time);
    void emitAudio(Track& track, std::span<const uint8_t> payload, int64_t time);
    void queue(Stream::CMediaFrame frame);

    std::unique_ptr<Track> m_video;
    std::unique_ptr<Track> m_audio;
    std::array<Stream::CMediaFrame, kMaxReady> m_ready;  // a ring; the oldest goes when nobody takes them
    size_t m_readyHead = 0;
    size_t m_readyCount = 0;
    int m_channel = 0;
    int m_frameRate = 25;
    int m_framePolicy = 0;
    uint64_t m_dropped = 0;
    uint64_t m_nowMs = 0;  // of the packets being put
    uint64_t m_partial = 0;
    uint64_t m_lostPackets = 0;
    uint64_t m_tornPictures = 0;
};

}  // namespace Quelto::Media
