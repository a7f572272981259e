// Turns the RTP of one GB/T 28181 stream into the host's frames. Devices carry an MPEG program stream in
// RTP: the payloads of one time stamp make one access unit, which is demultiplexed into bare elementary
// frames (type, channel, presentation time) at its marked last packet, or once the next time stamp begins
// for a device whose markers do not end its units.
#pragma once

#include <cstdint>
#include <span>

#include "base/RPCRTPParseHandle.h"

namespace RPC::GB28181 {

class CGB28181StreamConvertor {
public:
    using FrameProc = CRPCRTPParseHandle::FrameProc;

    CGB28181StreamConvertor();

    // Stamped into every frame from the next one on. On the thread that feeds the convertor.
    void setChannel(int channel) { m_handle.setChannel(channel); }

    // One RTP datagram. One of 12 bytes or less is no packet: the stream is reported gone (the empty frame)
    // and true is answered. False for a header that runs past the datagram; nothing is gathered then.
    bool RTPPacketHandle(std::span<const uint8_t> datagram);
    // The stream stopped delivering: the unit held leaves, then the empty frame that tells the receivers.
    void sendInvalidPacket();
    // No datagram has come for `quietMs`: a unit that only the next time stamp would end leaves once the
    // stream has paused. Whether one left.
    bool idle(uint64_t quietMs) { return m_handle.idle(quietMs); }
    // The quiet after which idle may let a unit go.
    uint64_t pauseMs() const { return m_handle.pauseMs(); }
    // Hands on the packets whose wait behind a loss is over, on the clock that they were timed on as they
    // came. Within how many milliseconds the next such wait is over; 0 while no packet waits.
    uint64_t expire() { return m_handle.expire(CRPCRTPParseHandle::nowMs()); }

    // From any thread. Frames are emitted on the thread that feeds the convertor, outside any lock.
    int attach(const FrameProc& proc) { return m_handle.attach(proc); }
    // With `wait`, returns only once a call of `proc` running on another thread has ended.
    int detach(const FrameProc& proc, bool wait) { return m_handle.detach(proc, wait); }
    bool isAttached(const FrameProc& proc) const { return m_handle.isAttached(proc); }

private:
    void markGone();

    CRPCRTPParseHandle m_handle;
};

}  // namespace RPC::GB28181
