#include "platform/media/RtpSourceFilter.h"

#include <algorithm>
#include <utility>

#include "platform/runtime/ByteOrder.h"

namespace Quelto::Media {

namespace {
// Room kept between successors: a usual restart's key frame. What a flood made us hold beyond it is let go.
constexpr size_t kKeptHeldPackets = 1024;
constexpr size_t kKeptHeldBytes = size_t{2} << 20;
}  // namespace

void RtpSourceFilter::announce(std::optional<uint32_t> ssrc) {
    m_announced = ssrc;
    if (m_ssrc && ssrc && *m_ssrc != *ssrc)
        m_settled = false;  // the first to come stands until the announced one does
}

void RtpSourceFilter::namePort(uint16_t port) {
    if (m_namedPort != port)
        m_namedPortSeen = false;
    m_namedPort = port;
}

RtpSourceFilter::Verdict RtpSourceFilter::source(uint64_t nowMs, uint16_t fromPort) {
    // The pauses are counted between bursts, not between packets: a slow camera sends each picture's many
    // packets at once, and those must not make its pauses between pictures look like a stop.
    if (m_lastMs != 0 && (nowMs - m_lastMs >= kBurstGapMs || nowMs - m_burstMs >= kBurstSpanMs)) {
        m_gaps[m_nextGap] = nowMs - m_lastMs;
        m_nextGap = (m_nextGap + 1) % kRecentGaps;
        m_burstMs = nowMs;
    } else if (m_lastMs == 0) {
        m_burstMs = nowMs;
    }
    m_lastMs = nowMs;
    m_port = fromPort;
    return Verdict::take;
}

void RtpSourceFilter::forgetSuccessor() {
    m_successor.reset();
    m_heldCount = 0;
    m_heldBytes = 0;
}

RtpSourceFilter::Verdict RtpSourceFilter::put(std::span<const uint8_t> record, size_t rtpOffset, uint16_t fromPort,
                                              uint64_t nowMs) {
    m_released = 0;
    if (record.size() < rtpOffset + 12 || (m_namedPortSeen && fromPort != *m_namedPort))
        return Verdict::drop;
    const uint32_t ssrc = Utils::be32(&record[rtpOffset + 8]);
    if (m_namedPort && fromPort == *m_namedPort) {
        if (m_settled && ssrc == m_ssrc) {
            m_namedPortSeen = true;
        } else if (m_ssrc && m_port != fromPort && (!m_announced || *m_announced == ssrc)) {
            // What came from another port before the peer's own packets was someone else's.
            m_ssrc = ssrc;
            m_settled = true;
            m_sinceMs = nowMs;
            m_namedPortSeen = true;
            forgetSuccessor();
            m_byeMs.reset();
            m_replayed = false;
            return source(nowMs, fromPort);
        }
    }
    if (!m_ssrc) {
        m_ssrc = ssrc;
        m_settled = !m_announced || *m_announced == ssrc;
        m_sinceMs = nowMs;
        m_replayed = false;
        return source(nowMs, fromPort);
    }
    if (ssrc == *m_ssrc) {
        // The old SSRC goes on (from wherever its address sends it: a NAT may map it anew, a relay may join in):
        // whatever came under another was not its successor.
        if (m_successor) {
            // What a flood made us hold is not kept for good: of large datagrams, even a few packets' room is
            // megabytes, for the stream's whole life.
            if (m_held.size() > kKeptHeldPackets || m_heldBytes > kKeptHeldBytes)
                m_held = {};
            forgetSuccessor();
        }
        m_replayed = false;
        // Still sending well after its BYE (a forged one, or one sent early): it has not left. Its last packets
        // may come just after the BYE, since RTP and RTCP travel apart.
        if (m_byeMs && nowMs - *m_byeMs >= kMinSilenceMs)
            m_byeMs.reset();
        return source(nowMs, fromPort);
    }
    if (!m_settled && m_announced == ssrc) {
        m_ssrc = ssrc;
        m_settled = true;
        m_sinceMs = nowMs;
        return source(nowMs, fromPort);
    }
    if (fromPort != m_port)
        return Verdict::drop;  // another sender on the source's address
    if (m_successor != ssrc) {
        forgetSuccessor();
        m_successor = ssrc;
    }
    const bool stopped = m_replayed || m_byeMs || nowMs - m_lastMs >= silenceNeededMs();
    // However many come, the old SSRC must have stopped: a flood between two of its packets takes nothing.
    // Every packet of a successor is held while the old SSRC stays silent, however large the restart's key
    // frame; the bound only caps what a flood may hold.
    if ((m_heldCount == kMaxHeldPackets || m_heldBytes + record.size() > kMaxHeldBytes) && !stopped)
        return Verdict::drop;
    if (m_held.size() <= m_heldCount)
        m_held.emplace_back();
    m_held[m_heldCount++].assign(record.begin(), record.end());
    m_heldBytes += record.size();
    if (m_replayed || m_byeMs || (m_heldCount >= kSuccessorPackets && stopped)) {
        takeOver(nowMs);
        return Verdict::tookOver;
    }
    return Verdict::held;
}

// Longer than the source has paused between its bursts lately, so that its silence means it has stopped.
uint64_t RtpSourceFilter::silenceNeededMs() const {
    const uint64_t gap = *std::max_element(m_gaps.begin(), m_gaps.end());
    return std::clamp<uint64_t>(3 * gap, kMinSilenceMs, kMaxSilenceMs);
}

void RtpSourceFilter::takeOver(uint64_t nowMs) {
    m_previous = m_ssrc.value_or(0);
    m_ssrc = m_successor;
    m_settled = true;
    m_sinceMs = nowMs;
    m_successor.reset();
    m_byeMs.reset();
    m_replayed = false;
    m_lastMs = nowMs;
    m_gaps.fill(0);
    m_burstMs = nowMs;
    m_heldBytes = 0;
    m_released = std::exchange(m_heldCount, 0);
}

std::optional<uint32_t> RtpSourceFilter::byeSource(uint64_t nowMs) const {
    if (m_settled || (m_ssrc && nowMs - m_sinceMs >= kAnnouncedWaitMs))
        return m_ssrc;
    return std::nullopt;
}

bool RtpSourceFilter::bye(uint64_t nowMs) {
    m_released = 0;
    if (m_heldCount > 0) {
        takeOver(nowMs);
        return true;
    }
    m_byeMs = nowMs;
    return false;
}

bool RtpSourceFilter::replayed(uint64_t nowMs) {
    m_released = 0;
    if (!m_ssrc)
        return false;
    m_replayed = true;
    if (m_heldCount == 0)
        return false;
    takeOver(nowMs);
    return true;
}

RtpSourceFilter::Tick RtpSourceFilter::tick(uint64_t nowMs) {
    m_released = 0;
    if (m_heldCount > 0 && nowMs - m_lastMs >= silenceNeededMs()) {
        takeOver(nowMs);  // a slow stream's successor, whose few packets have waited long enough
        return Tick::tookOver;
    }
    if (m_byeMs && nowMs - *m_byeMs >= kByeGraceMs) {
        m_byeMs.reset();
        return Tick::gone;
    }
    return Tick::none;
}

}  // namespace Quelto::Media
