/*
 * Keeps the reception statistics of one RTP source and turns them into RTCP reports. onRtp counts
 * packets, extends the 16-bit sequence number and smooths the jitter; onRtcp notes the sender's
 * last report and looks for a BYE; report() combines both into the outgoing packet. Calling
 * report() also starts a new loss interval, so it should run once per report sent. No lock guards
 * the state, so the calls must not overlap.
 */
#include "platform/rtsp/RtcpReceiver.h"

#include <algorithm>
#include <cmath>

#include "platform/media/RtpPacket.h"
#include "platform/runtime/ByteOrder.h"

namespace Quelto::Rivosvr {
namespace {

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kBye = 203;
constexpr int kMaxDropout = 3000;  // RFC 3550, A.1

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xffff);
}

}  // namespace

RtcpReceiver::RtcpReceiver(uint32_t ownSsrc, uint32_t clockRate, std::string cname)
    : m_ownSsrc(ownSsrc), m_clockRate(clockRate), m_cname(std::move(cname)) {
    // The length goes out in a single byte, which holds no more than 255.
    if (m_cname.size() > 255)
        m_cname.resize(255);
}

void RtcpReceiver::onRtp(std::span<const uint8_t> packet, uint64_t arrivalMs) {
    const std::optional<Media::RtpPacket> rtp = Media::parseRtp(packet);
    if (!rtp || rtp->version != 2)
        return;
    const uint16_t sequence = rtp->sequence;
    const uint32_t timestamp = rtp->timestamp;
    const uint32_t ssrc = rtp->ssrc;
    if (m_received == 0 || ssrc != m_senderSsrc) {
        // A new source starts the count again.
        m_senderSsrc = ssrc;
        m_baseSequence = m_maxSequence = sequence;
        m_cycles = 0;
        m_received = 0;
        m_expectedPrior = m_receivedPrior = 0;
        m_jitter = 0;
        m_lastTransit.reset();
    } else {
        // The unsigned difference survives the wrap: from 65534 to 1 it is 3, and as 1 is the
        // smaller number a cycle is added, giving 65537. A late packet, 99 after 100, gives 65535
        // and leaves the maximum alone.
        const uint16_t delta = static_cast<uint16_t>(sequence - m_maxSequence);
        if (delta < kMaxDropout) {
            if (sequence < m_maxSequence)
                m_cycles += 1u << 16;
            m_maxSequence = sequence;
        }
    }
    // Late and duplicate packets count as well, which is why the loss in report() can become
    // negative.
    ++m_received;

    if (m_clockRate > 0) {
        const int64_t arrival = static_cast<int64_t>(arrivalMs * m_clockRate / 1000);
        const int64_t transit = arrival - static_cast<int64_t>(timestamp);
        if (m_lastTransit) {
            // Cutting the difference to 32 bits cancels the jump of 2^32 that a wrapping timestamp
            // causes. A change of 160 ticks moves a jitter of 0 to 10.
            const double d = std::fabs(static_cast<double>(static_cast<int32_t>(transit - *m_lastTransit)));
            m_jitter += (d - m_jitter) / 16.0;
        }
        m_lastTransit = transit;
    }
}

bool RtcpReceiver::onRtcp(std::span<const uint8_t> packet, uint64_t arrivalMs, std::optional<uint32_t> source) {
    bool bye = false;
    while (packet.size() >= 4) {
        // The length field counts 32-bit words less one, so 6 means 28 bytes. The result is at
        // least 4, so the loop always advances.
        const size_t length = (static_cast<size_t>(Utils::be16(&packet[2])) + 1) * 4;
        if ((packet[0] >> 6) != 2 || length > packet.size())
            break;
        if (packet[1] == kSenderReport && length >= 28) {
            // NTP seconds and fraction follow the sender's SSRC; the middle 32 bits stand for both.
            m_lastSenderReport = Utils::be32(&packet[10]);
            m_lastSenderReportAt = arrivalMs;
        } else if (packet[1] == kBye) {
            // The sources that leave follow the header, as many as its count says.
            const size_t sources = std::min<size_t>(packet[0] & 0x1F, length / 4 - 1);
            for (size_t i = 0; i < sources; ++i)
                bye = bye || Utils::be32(&packet[4 + 4 * i]) == source;
        }
        packet = packet.subspan(length);
    }
    return bye;
}

std::optional<std::vector<uint8_t>> RtcpReceiver::report(uint64_t nowMs) {
    if (m_received == 0)
        return std::nullopt;
    const uint64_t extendedMax = m_cycles + m_maxSequence;
    const uint64_t expected = extendedMax - m_baseSequence + 1;
    const int64_t lost =
        std::clamp<int64_t>(static_cast<int64_t>(expected) - static_cast<int64_t>(m_received), -0x800000, 0x7fffff);
    const uint64_t expectedInterval = expected - m_expectedPrior;
    const uint64_t receivedInterval = m_received - m_receivedPrior;
    m_expectedPrior = expected;
    m_receivedPrior = m_received;
    const int64_t lostInterval = static_cast<int64_t>(expectedInterval) - static_cast<int64_t>(receivedInterval);
    // The share lost in this interval, in 256ths: 50 expected and 45 received give 5 * 256 / 50 =
    // 25. Duplicates that outweigh the losses give 0.
    const uint32_t fraction =
        expectedInterval == 0 || lostInterval <= 0 ? 0 : static_cast<uint32_t>((lostInterval << 8) / expectedInterval);
    uint32_t delay = 0;
    // In units of 1/65536 second, so 500 ms become 32768. nowMs must not lie before the arrival of
    // that report, as the subtraction is unsigned.
    if (m_lastSenderReport != 0)
        delay = static_cast<uint32_t>((nowMs - m_lastSenderReportAt) * 65536 / 1000);

    std::vector<uint8_t> out;
    out.reserve(64 + m_cname.size());
    // Receiver report with one block.
    out.push_back(0x81);
    out.push_back(kReceiverReport);
    put16(out, 7);
    put32(out, m_ownSsrc);
    put32(out, m_senderSsrc);
    // An interval lost entirely gives 256, which does not fit the 8 bits, hence the cap at 255.
    put32(out, (std::min<uint32_t>(fraction, 255) << 24) | (static_cast<uint32_t>(lost) & 0xffffff));
    put32(out, static_cast<uint32_t>(extendedMax));
    put32(out, static_cast<uint32_t>(m_jitter));
    put32(out, m_lastSenderReport);
    put32(out, delay);
    // Source description with the CNAME, padded to whole words by the end-of-list zeros.
    const size_t chunk = 4 + 2 + m_cname.size() + 1;
    // At least one zero must end the list. A CNAME of 10 bytes makes a chunk of 17, rounded up to
    // 5 words; 16 bytes are written before the padding, so 4 zeros follow.
    const size_t words = (chunk + 3) / 4;
    out.push_back(0x81);
    out.push_back(kSourceDescription);
    put16(out, static_cast<uint32_t>(words));
    put32(out, m_ownSsrc);
    out.push_back(1);  // CNAME
    out.push_back(static_cast<uint8_t>(m_cname.size()));
    out.insert(out.end(), m_cname.begin(), m_cname.end());
    out.resize(out.size() + (words * 4 - (chunk - 1)), 0);
    return out;
}

}  // namespace Quelto::Rivosvr
