// Receives one live GB/T 28181 stream on the reactor: RTP on one UDP port, RTCP on the port above it. RTP
// goes through the stream convertor to the attached frame procedures; a device's sender reports are
// answered with a receiver report, so that the device keeps sending.
//
// The live source opens the receiver before it sends the INVITE, so that nothing the device sends first is
// lost, and passes on what the answer said once it comes:
//
//     auto receiver = CGB28181StreamReceiver::create({.rtpPort = rtp, .rtcpPort = rtcp,
//                                                      .deviceIp = device.getDeviceIP(), .channel = channel});
//     if (receiver == nullptr) ... fail the start: a port could not be opened
//     receiver->attach(proc);                     // frames flow from the first packet on
//     ... send the INVITE ...
//     receiver->setAnswer(mediaIp, serverRtpPort, ssrc);   // the answer's "c=" address, "m=" port, "y=" SSRC
//     ...
//     receiver->detach(proc, true);  receiver.reset();      // closed
//
// RTP is taken only from the device's registered address or the answer's "c=" address, and of those only the
// stream's: the answer's "y=" SSRC where it gives one, else the first to come, and once the stream has come from
// the port of the answer's "m=" line, from that port alone; a device whose encoder starts over under a new SSRC
// is followed once the old one has stopped. RTCP only from
// one of those addresses and the answer's RTP port plus one. A pause of the stream lets a unit go that only the
// next time stamp would end. Sixty seconds without RTP, a
// failed RTP socket, or the device's BYE (streamLost) emit one empty frame; the receiver stays until its owner
// closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/HandlerPtr.h"
#include "gb28181/media/GB28181StreamConvertor.h"
#include "platform/media/RtpSourceFilter.h"
#include "platform/net/NetHandler.h"
#include "platform/net/Sockets.h"

namespace Quelto::Rivosvr {
class CRtcpParser;
}

namespace RPC::GB28181 {

struct StreamReceiverSetup {
    uint16_t rtpPort = 0;   // local, from the port pool
    uint16_t rtcpPort = 0;  // local, normally rtpPort + 1
    std::string deviceIp;   // the address the device registered from
    int channel = 0;        // stamped into every frame, and the slot of the byte count
};

class CGB28181StreamReceiver : public Quelto::Tramnet::CNetHandler {
public:
    using FrameProc = CGB28181StreamConvertor::FrameProc;

    // Silence on the RTP port that makes the receiver report the stream gone.
    static constexpr uint64_t kRtpTimeoutUs = 60'000'000;

    // Opens both ports and starts receiving; null, with a log line, when either cannot be opened.
    static THandlerPtr<CGB28181StreamReceiver> create(const StreamReceiverSetup& setup);

    // From any thread: what the device's answer says. `mediaIp` may be empty or the registered address;
    // `ssrc` 0 when the answer had none.
    void setAnswer(const std::string& mediaIp, uint16_t serverRtpPort, uint32_t ssrc);
    // From any thread; takes effect on the receiver's thread, before the next datagram.
    void setChannel(int channel);
    // From any thread: the device hung up. The frame procedures get the empty frame on the receiver's thread,
    // as after sixty seconds of silence.
    void streamLost();

    // Frame procedures; frames come on the reactor thread that serves this receiver.
    int attach(const FrameProc& proc) { return m_convertor.attach(proc); }
    // With `wait`, returns only once a call of `proc` running on another thread has ended.
    int detach(const FrameProc& proc, bool wait) { return m_convertor.detach(proc, wait); }
    bool isAttached(const FrameProc& proc) const { return m_convertor.isAttached(proc); }

    // Ends reception, once a callback that runs has returned; the handle calls it.
    void Close() override;

protected:
    ~CGB28181StreamReceiver() override;

    int handle_input(int handle) override;
    int handle_exception(int handle) override;
    int handle_input_timeout(int handle) override;
    int handle_message(long id, long message, long argument) override;

private:
    explicit CGB28181StreamReceiver(const StreamReceiverSetup& setup);
    bool open();
    void handleRtp();
    void convert(std::span<const uint8_t> datagram);
    void convertReleased();
    void delivered(uint64_t nowMs);
    void watch(uint64_t nowMs);
    void handleRtcp();
    bool fromDevice(uint32_t ip) const;
    void applyAnswer();

    const uint16_t m_rtpPort;
    const uint16_t m_rtcpPort;
    const uint32_t m_deviceIp;  // host order; 0 when the text was no address
    int m_channel;
    bool m_counted = false;  // counted among the live receivers

    // The answer, written by any thread, taken up on the receiver's thread.
    std::atomic<uint32_t> m_answerIp{0};
    std::atomic<uint32_t> m_answerRtcpPort{0};  // 0 until answered
    std::atomic<uint32_t> m_answerSsrc{0};
    std::atomic<bool> m_answered{false};
    bool m_answerApplied = false;

    Quelto::Tramnet::CSockDgram m_rtpSock;
    Quelto::Tramnet::CSockDgram m_rtcpSock;
    uint32_t m_sourceSsrc = 0;
    Quelto::Media::RtpSourceFilter m_source;
    uint32_t m_bytes = 0;                       // of the stream's datagrams in the batch being read
    uint64_t m_lastRtpMs = 0;                   // when the stream's last datagram came, on the reactor's clock
    uint64_t m_watchMs = kRtpTimeoutUs / 1000;  // the RTP socket's time-out
    // When that time-out last began on the stream's own terms: the receiver's opening, the stream's last
    // datagram, or the last time-out. Any datagram restarts the socket's, a stranger's too.
    uint64_t m_quietFromMs = 0;
    std::optional<uint64_t> m_heldDueMs;  // when the filter's held packets were due as it was set
    std::unique_ptr<Quelto::Rivosvr::CRtcpParser> m_receiveParser;
    std::unique_ptr<Quelto::Rivosvr::CRtcpParser> m_reportParser;
    CGB28181StreamConvertor m_convertor;
};

}  // namespace RPC::GB28181
