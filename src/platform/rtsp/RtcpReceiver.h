// What a receiver tells the sender of one RTP stream (RFC 3550, 6.4.2 and appendix A.3, A.8): the packets it
// saw and lost, the interarrival jitter, and the delay since the sender's last report, written as a compound
// packet of a receiver report and a CNAME.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Quelto::Rivosvr {

class RtcpReceiver {
public:
    // `clockRate` is the RTP clock of the stream (90000 for video), for the jitter.
    RtcpReceiver(uint32_t ownSsrc, uint32_t clockRate, std::string cname);

    // One RTP packet arrived at `arrivalMs`; what is not RTP version 2 is ignored.
    void onRtp(std::span<const uint8_t> packet, uint64_t arrivalMs);
    // One RTCP compound packet from the sender; its sender report starts the delay count. True when it holds
    // a BYE (RFC 3550, 6.6) of `source`.
    bool onRtcp(std::span<const uint8_t> packet, uint64_t arrivalMs, std::optional<uint32_t> source);

    bool heardSender() const { return m_received > 0; }
    // The SSRC of the RTP heard last, if any came.
    std::optional<uint32_t> sender() const { return m_received > 0 ? std::optional(m_senderSsrc) : std::nullopt; }
    // The compound report as of `nowMs`; nothing before the first RTP packet.
    std::optional<std::vector<uint8_t>> report(uint64_t nowMs);

private:
    uint32_t m_ownSsrc;
    uint32_t m_clockRate;
    std::string m_cname;

    uint32_t m_senderSsrc = 0;
    uint64_t m_received = 0;
    uint16_t m_baseSequence = 0;
    uint16_t m_maxSequence = 0;
    uint32_t m_cycles = 0;
    uint64_t m_expectedPrior = 0;
    uint64_t m_receivedPrior = 0;
    double m_jitter = 0;
    std::optional<int64_t> m_lastTransit;
    uint32_t m_lastSenderReport = 0;  // the middle 32 bits of its NTP time stamp
    uint64_t m_lastSenderReportAt = 0;
};

}  // namespace Quelto::Rivosvr
