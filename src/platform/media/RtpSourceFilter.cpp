#include "platform/media/RtpSourceFilter.h"

#include <algorithm>
#include <utility>

#include "platform/runtime/ByteOrder.h"

namespace Quelto::Media {

namespace {
// Room kept between holds: a usual restart's key frame. What a flood made us hold beyond it is let go.
constexpr size_t kKeptHeldPackets = 1024;
constexpr size_t kKeptHeldBytes = size_t{2} << 20;

uint16_t ahead(uint16_t sequence, uint16_t of) { return static_cast<uint16_t>(sequence - of); }
}  // namespace

void RtpSequence::see(uint16_t sequence) {
    if (newer(sequence) || !near(sequence))
        m_newest = sequence;
}

bool RtpSequence::newer(uint16_t sequence) const {
    return m_newest && ahead(sequence, *m_newest) != 0 && ahead(sequence, *m_newest) < kMaxDropout;
}

bool RtpSequence::near(uint16_t sequence) const {
    return m_newest && (ahead(sequence, *m_newest) < kMaxDropout || ahead(*m_newest, sequence) <= kMaxMisorder);
}

void RtpSourceFilter::announce(std::optional<uint32_t> ssrc) {
    m_announced = ssrc;
    if (m_ssrc && ssrc && *m_ssrc != *ssrc)
        m_settled = false;  // the first to come stands until the announced one does
}

void RtpSourceFilter::namePort(uint16_t port) {
    if (m_namedPort != port)
        m_streamPort.reset();
    m_namedPort = port;
    m_holdUntilHeard = true;
}

void RtpSourceFilter::hintPort(uint16_t port) {
    namePort(port);
    m_holdUntilHeard = false;
}

bool RtpSourceFilter::vouch(uint32_t ssrc, uint64_t nowMs) {
    m_released = 0;
    m_vouched = ssrc;
    if (m_ssrc == ssrc)
        m_settled = true;
    if (!heldBeforeStreamPort() || m_holdSsrc != ssrc)
        return false;
    takePort(nowMs);
    return true;
}

RtpSourceFilter::Verdict RtpSourceFilter::source(uint64_t nowMs, uint16_t fromPort, uint16_t sequence) {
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
    m_sequence.see(sequence);
    return Verdict::take;
}

// The stream goes on under `ssrc`, from scratch.
void RtpSourceFilter::restart(uint32_t ssrc, uint64_t nowMs) {
    m_ssrc = ssrc;
    m_settled = !m_announced || *m_announced == ssrc || m_vouched == ssrc;
    m_sinceMs = nowMs;
    m_byeMs.reset();
    m_replayed = false;
    m_sequence.reset();
    m_lastMs = 0;
    m_gaps.fill(0);
}

void RtpSourceFilter::forgetHeld() {
    // What a flood made us hold is not kept for good: of large datagrams, even a few packets' room is
    // megabytes, for the stream's whole life.
    if (m_held.size() > kKeptHeldPackets || m_heldBytes > kKeptHeldBytes)
        m_held = {};
    m_hold = Hold::none;
    m_heldCount = 0;
    m_heldBytes = 0;
    m_holdSequence.reset();
    m_holdByeMs.reset();
}

void RtpSourceFilter::startHold(Hold kind, uint32_t ssrc, uint16_t port, uint64_t nowMs) {
    forgetHeld();
    m_hold = kind;
    m_holdSsrc = ssrc;
    m_holdPort = port;
    m_holdSinceMs = nowMs;
}

// Past the bound only when `force`d: what is held is let go at once.
bool RtpSourceFilter::hold(std::span<const uint8_t> record, uint16_t sequence, bool force) {
    if ((m_heldCount == kMaxHeldPackets || m_heldBytes + record.size() > kMaxHeldBytes) && !force)
        return false;
    if (m_held.size() <= m_heldCount)
        m_held.emplace_back();
    m_held[m_heldCount++].assign(record.begin(), record.end());
    m_heldBytes += record.size();
    m_holdSequence.see(sequence);
    return true;
}

RtpSourceFilter::Verdict RtpSourceFilter::put(std::span<const uint8_t> record, size_t rtpOffset, uint16_t fromPort,
                                              uint64_t nowMs) {
    m_released = 0;
    if (record.size() < rtpOffset + 12)
        return Verdict::drop;
    const uint16_t sequence = Utils::be16(&record[rtpOffset + 2]);
    const uint32_t ssrc = Utils::be32(&record[rtpOffset + 8]);
    if (!m_namedPort || fromPort == m_streamPort)
        return fromStreamPort(record, ssrc, sequence, fromPort, nowMs);
    // A hinted port holds nothing back unless the peer vouched for an SSRC: then that SSRC is taken from any
    // port, and only another one's packets wait while the peer may yet be heard.
    if (!m_holdUntilHeard && !m_vouched && !m_streamPort && fromPort != *m_namedPort)
        return fromStreamPort(record, ssrc, sequence, fromPort, nowMs);
    if (fromPort == *m_namedPort)
        return fromNamedPort(record, ssrc, sequence, fromPort, nowMs);
    return fromOtherPort(record, ssrc, sequence, fromPort, nowMs);
}

RtpSourceFilter::Verdict RtpSourceFilter::fromNamedPort(std::span<const uint8_t> record, uint32_t ssrc,
                                                        uint16_t sequence, uint16_t fromPort, uint64_t nowMs) {
    // The peer's own port is heard, and takes over at once from another port, which was not the peer; unless
    // that one sends the announced SSRC and this does not.
    const std::optional<uint32_t> elsewhere = m_hold == Hold::port ? std::optional(m_holdSsrc) : m_ssrc;
    if (m_announced && ssrc != *m_announced && elsewhere == m_announced)
        return Verdict::drop;
    m_streamPort = fromPort;
    forgetHeld();
    if (m_ssrc && *m_ssrc != ssrc && m_port != fromPort)
        restart(ssrc, nowMs);
    return fromStreamPort(record, ssrc, sequence, fromPort, nowMs);
}

RtpSourceFilter::Verdict RtpSourceFilter::fromOtherPort(std::span<const uint8_t> record, uint32_t ssrc,
                                                        uint16_t sequence, uint16_t fromPort, uint64_t nowMs) {
    if (m_hold == Hold::successor)
        return Verdict::drop;
    // What is held going on in sequence from yet another port: a NAT that maps the flow anew within the grace.
    if (m_hold == Hold::port && m_holdSsrc == ssrc && m_holdPort != fromPort && m_holdSequence.newer(sequence))
        m_holdPort = fromPort;
    const bool holding = m_hold == Hold::port && m_holdPort == fromPort && m_holdSsrc == ssrc;
    if (m_vouched == ssrc && (!m_streamPort || m_ssrc != ssrc)) {
        // The peer's own word: this is its port, a stranger's hold, if any, is let go; so is a port that the
        // grace took under another SSRC while the peer was not yet heard.
        if (!holding)
            startHold(Hold::port, ssrc, fromPort, nowMs);
        hold(record, sequence, true);
        takePort(nowMs);
        return Verdict::tookOver;
    }
    if (holding && m_holdByeMs && goesOnAfterBye(m_holdSequence, sequence, *m_holdByeMs, nowMs))
        m_holdByeMs.reset();
    if (m_streamPort) {
        // Later in the stream, only the stream's SSRC going on in sequence: a NAT that maps the flow anew, or a
        // camera that reopens its socket.
        if (ssrc != m_ssrc)
            return Verdict::drop;
        if (holding ? !m_holdSequence.near(sequence) : m_hold != Hold::none || !m_sequence.newer(sequence))
            return Verdict::drop;
        if (!holding)
            startHold(Hold::port, ssrc, fromPort, nowMs);
    } else if (!holding) {
        // Before the named port is heard, the first port and SSRC to come, or the announced SSRC.
        if (m_hold == Hold::port && !(m_announced == ssrc && m_holdSsrc != ssrc))
            return Verdict::drop;
        startHold(Hold::port, ssrc, fromPort, nowMs);
    }
    const bool over = portGraceOver(nowMs);
    if (!hold(record, sequence, over))
        return Verdict::drop;
    if (!over)
        return Verdict::held;
    takePort(nowMs);
    return Verdict::tookOver;
}

RtpSourceFilter::Verdict RtpSourceFilter::fromStreamPort(std::span<const uint8_t> record, uint32_t ssrc,
                                                         uint16_t sequence, uint16_t fromPort, uint64_t nowMs) {
    if (!m_ssrc) {
        restart(ssrc, nowMs);
        return source(nowMs, fromPort, sequence);
    }
    if (ssrc == *m_ssrc) {
        // The old SSRC goes on (without a named port, from wherever its address sends it: a NAT may map it
        // anew, a relay may join in): whatever came under another, or from another port, was not its.
        if (m_hold != Hold::none)
            forgetHeld();
        m_replayed = false;
        // Still sending after its BYE, newer than what came before it (a forged BYE, or one sent early): it
        // has not left.
        if (m_byeMs && goesOnAfterBye(m_sequence, sequence, *m_byeMs, nowMs))
            m_byeMs.reset();
        return source(nowMs, fromPort, sequence);
    }
    if (!m_settled && m_announced == ssrc) {
        m_ssrc = ssrc;
        m_settled = true;
        m_sinceMs = nowMs;
        m_sequence.reset();
        return source(nowMs, fromPort, sequence);
    }
    if (fromPort != m_port || m_hold == Hold::port)
        return Verdict::drop;  // another sender on the source's address, or one hold at a time
    if (m_hold != Hold::successor || m_holdSsrc != ssrc)
        startHold(Hold::successor, ssrc, fromPort, nowMs);
    const bool stopped = m_replayed || m_byeMs || nowMs - m_lastMs >= silenceNeededMs();
    // However many come, the old SSRC must have stopped: a flood between two of its packets takes nothing.
    // Every packet of a successor is held while the old SSRC stays silent, however large the restart's key
    // frame; the bound only caps what a flood may hold.
    if (!hold(record, sequence, stopped))
        return Verdict::drop;
    if (m_replayed || m_byeMs || (m_heldCount >= kSuccessorPackets && stopped)) {
        takeOver(nowMs);
        return Verdict::tookOver;
    }
    return Verdict::held;
}

bool RtpSourceFilter::portGraceOver(uint64_t nowMs) const {
    return nowMs - (m_streamPort ? m_lastMs : m_holdSinceMs) >= kPortGraceMs;
}

// Longer than the source has paused between its bursts lately, so that its silence means it has stopped.
uint64_t RtpSourceFilter::silenceNeededMs() const {
    const uint64_t gap = *std::max_element(m_gaps.begin(), m_gaps.end());
    return std::clamp<uint64_t>(3 * gap, kMinSilenceMs, kMaxSilenceMs);
}

void RtpSourceFilter::release() {
    m_hold = Hold::none;
    m_heldBytes = 0;
    m_holdByeMs.reset();
    m_released = std::exchange(m_heldCount, 0);
}

void RtpSourceFilter::takeOver(uint64_t nowMs) {
    m_previous = m_ssrc.value_or(0);
    restart(m_holdSsrc, nowMs);
    m_settled = true;
    m_lastMs = nowMs;
    m_burstMs = nowMs;
    m_sequence = m_holdSequence;
    release();
}

void RtpSourceFilter::takePort(uint64_t nowMs) {
    const std::optional<uint64_t> byeMs = m_holdByeMs;
    m_previous = m_ssrc.value_or(0);
    if (m_ssrc != m_holdSsrc)
        restart(m_holdSsrc, nowMs);
    if (byeMs)
        m_byeMs = byeMs;  // it said BYE while held: that stands
    m_streamPort = m_holdPort;
    m_port = m_holdPort;
    m_lastMs = nowMs;
    m_burstMs = nowMs;
    m_sequence = m_holdSequence;
    release();
}

std::optional<uint32_t> RtpSourceFilter::byeSource(uint64_t nowMs) const {
    if (heldBeforeStreamPort() && m_ssrc != m_holdSsrc) {
        const bool sure = !m_announced || m_announced == m_holdSsrc || m_vouched == m_holdSsrc ||
                          nowMs - m_holdSinceMs >= kAnnouncedWaitMs;
        return sure ? std::optional(m_holdSsrc) : std::nullopt;
    }
    if (m_settled || (m_ssrc && nowMs - m_sinceMs >= kAnnouncedWaitMs))
        return m_ssrc;
    return std::nullopt;
}

bool RtpSourceFilter::bye(uint64_t nowMs) {
    m_released = 0;
    if (heldBeforeStreamPort()) {
        m_holdByeMs = nowMs;  // stands if what is held is taken
        return false;
    }
    if (m_hold == Hold::successor) {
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
    if (m_hold != Hold::successor)
        return false;
    takeOver(nowMs);
    return true;
}

RtpSourceFilter::Tick RtpSourceFilter::tick(uint64_t nowMs) {
    m_released = 0;
    if (m_hold == Hold::successor && nowMs - m_lastMs >= silenceNeededMs()) {
        takeOver(nowMs);  // a slow stream's successor, whose few packets have waited long enough
        return Tick::tookOver;
    }
    if (m_hold == Hold::port && portGraceOver(nowMs)) {
        takePort(nowMs);  // the stream's port stayed silent: this one is the peer's, behind a NAT
        return Tick::tookOver;
    }
    if (m_byeMs && nowMs - *m_byeMs >= kByeGraceMs) {
        m_byeMs.reset();
        return Tick::gone;
    }
    return Tick::none;
}

std::optional<uint64_t> RtpSourceFilter::due() const {
    std::optional<uint64_t> due;
    if (m_hold == Hold::successor)
        due = m_lastMs + silenceNeededMs();
    else if (m_hold == Hold::port)
        due = (m_streamPort ? m_lastMs : m_holdSinceMs) + kPortGraceMs;
    if (m_byeMs)
        due = std::min(due.value_or(UINT64_MAX), *m_byeMs + kByeGraceMs);
    return due;
}

}  // namespace Quelto::Media
