// The frame assembler as the streaming library's callers hold it: set up from a session's description, fed
// the session's RTP packets, and drained of whole media frames in the private frame format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/rtsp/Sdp.h"
#include "xenolink/Export.h"
#include "xenolink/MediaFrame.h"

namespace Quelto::Media {
class RtpFrameAssembler;
}

namespace Quelto::Rivosvr {

// Wraps the frame assembler (media/RtpFrameAssembler) that it owns: the assembler keeps the packets and
// builds the frames, this class buffers nothing of its own.
class XL_PLATFORM_API CRtpFrameBuffer {
public:
    CRtpFrameBuffer();
    ~CRtpFrameBuffer();
    CRtpFrameBuffer(const CRtpFrameBuffer&) = delete;
    CRtpFrameBuffer& operator=(const CRtpFrameBuffer&) = delete;

    // Picks the first video track and a G.711 track of the description; the two further arguments are
    // accepted for the callers that pass them. 0, or -1 (with a log line naming the codec) when the stream has
    // no video track that can be restored.
    int Init(const CSdpInfo* sdp, int, int);
    // 1 when one or more frames are complete, 0 when more data is needed, -1 before a successful Init.
    // One RTP packet; `nowMs`, on the monotonic clock, bounds how long packets wait behind a loss.
    int Put(const uint8_t* packet, size_t length, uint64_t nowMs = 0);
    // Packets whose wait behind a loss is over go on: 1 when that completes a frame (Get it), else 0.
    int Expire(uint64_t nowMs);
    // When Expire has work; 0 while nothing waits.
    uint64_t Deadline() const;
    // The next complete frame; an invalid one when none is left.
    Stream::CMediaFrame Get();
    // The stream has ended: 1 when that completes a frame (Get it), else 0.
    int Finish();
    // The time, on the clock that Put was given, between packets: 1 when the video has paused for long enough
    // that what was held is now complete (Get it), else 0. Only the video's own quiet counts: its sound may go on.
    int Idle(uint64_t nowMs);
    // Within how many milliseconds after `nowMs` Idle may complete a frame that only a pause ends; 0 when the
    // stream's markers end its frames.
    uint64_t IdleDueMs(uint64_t nowMs) const;
    void Clear();
    void SetFramePolicy(int policy);
    // The rate written into each frame's header (25 unless set).
    void SetFrameRate(int rate);
    // The channel written into each frame's header.
    void SetChannel(int channel);

private:
    std::unique_ptr<Media::RtpFrameAssembler> m_assembler;
    bool m_ready = false;
};

}  // namespace Quelto::Rivosvr
