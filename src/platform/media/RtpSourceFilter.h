// Which RTP packets that reach a stream's port are the stream's (RFC 3550, 8.2): those of one SSRC, the one the
// peer announced or else the first to come, from the sender's address (the caller checks that) and, once they
// have come from it, the port the peer names. Anyone may send to the port; a stranger's packets under another
// SSRC, on the sender's address or not, are left out. A peer behind a NAT may send from another port than it
// names, and is followed from there.
//
// An encoder that starts over (after a change of its settings, or a seek) goes on from the same address and port
// under a new SSRC, with its sequence and time stamps anew. That SSRC takes over once the old one has plainly
// stopped: it stayed silent, for longer than it pauses lately, while the new one's first packets came; it said
// BYE; or a PLAY was answered. Meanwhile the new one's packets are held, all of them while the old one stays
// silent, so that the restart's key frame is kept. Two SSRCs interleaved from one sender, one of them injected,
// leave the stream as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Media {

class XL_PLATFORM_API RtpSourceFilter {
public:
    static constexpr size_t kSuccessorPackets = 8;
    // What a successor may have held while the old SSRC's silence is judged (at most kMaxSilenceMs): a
    // 60 Mbit/s stream's worth. Past it, only a flood between two of the old SSRC's packets comes.
    static constexpr size_t kMaxHeldPackets = 16384;
    static constexpr size_t kMaxHeldBytes = size_t{16} << 20;
    static constexpr uint64_t kMinSilenceMs = 150;
    static constexpr uint64_t kMaxSilenceMs = 2000;
    // How many of the source's latest pauses between bursts its silence is judged by: a 25 fps camera's
    // last third of a second, a slow one's last seconds. A stall longer ago is not how it pauses.
    static constexpr size_t kRecentGaps = 8;
    // A pause shorter than this lies inside a burst (one picture's packets, paced), not between two.
    static constexpr uint64_t kBurstGapMs = 10;
    // A burst longer than any picture's: a source that paces its packets evenly, never pausing between
    // pictures, counts each such stretch as a pause too short to matter, so that a stall long ago ages out.
    static constexpr uint64_t kBurstSpanMs = 100;
    // After its BYE, how long the source may take to go on under a new SSRC before it counts as gone.
    static constexpr uint64_t kByeGraceMs = 1000;
    // How long the stream goes on under the first SSRC to come, while the announced one does not, before that
    // one may end it by BYE: a peer that sends what it announced has shown it by then.
    static constexpr uint64_t kAnnouncedWaitMs = 1000;

    enum class Verdict {
        take,      // the stream's: hand it on
        held,      // a new SSRC's, held for now
        tookOver,  // a new SSRC took over: hand on released(), this packet last
        drop,      // not the stream's
    };
    enum class Tick { none, tookOver, gone };

    // The SSRC that the peer announced, if it did. Until it comes, the first SSRC to come stands (some
    // announce one they never send).
    void announce(std::optional<uint32_t> ssrc);
    // The port the peer says it sends from. Once the stream's packets have come from it, packets from others
    // are left out, whatever their SSRC; and the first to come from it, of the announced SSRC if there is one,
    // takes over at once from a source on another port, which was not the peer.
    void namePort(uint16_t port);

    // One packet, whose fixed RTP header starts `rtpOffset` bytes into `record`, from `fromPort` of an address
    // that may send the stream, at `nowMs` on a monotonic clock.
    Verdict put(std::span<const uint8_t> record, size_t rtpOffset, uint16_t fromPort, uint64_t nowMs);
    // The source said BYE. True when a waiting successor took over (hand on released()); else the source counts
    // as gone once tick says so.
    bool bye(uint64_t nowMs);
    // A PLAY was answered: a new SSRC of the source may take over at once. True as for bye.
    bool replayed(uint64_t nowMs);
    // Now and then: a slow stream's successor takes over once the old SSRC has been silent long enough, and a
    // source that said BYE and did not go on is gone.
    Tick tick(uint64_t nowMs);
    // The packets, oldest first, that the last take-over let go; valid until the next call.
    std::span<const std::vector<uint8_t>> released() const { return {m_held.data(), m_released}; }

    std::optional<uint32_t> ssrc() const { return m_ssrc; }
    // The SSRC that the last take-over replaced.
    uint32_t previousSsrc() const { return m_previous; }
    // The SSRC whose BYE ends the stream: the settled one, or, where the announced one has not come (some peers
    // announce one they never send), the one that the stream has gone on under for kAnnouncedWaitMs. Before
    // that, a sender on the peer's address that came first cannot end the stream.
    std::optional<uint32_t> byeSource(uint64_t nowMs) const;

private:
    Verdict source(uint64_t nowMs, uint16_t fromPort);
    uint64_t silenceNeededMs() const;
    void takeOver(uint64_t nowMs);
    void forgetSuccessor();

    std::optional<uint32_t> m_announced;
    std::optional<uint16_t> m_namedPort;
    bool m_namedPortSeen = false;
    std::optional<uint32_t> m_ssrc;
    bool m_settled = false;
    uint64_t m_sinceMs = 0;  // when the stream went on under m_ssrc
    uint32_t m_previous = 0;
    std::optional<uint16_t> m_port;              // where the source's packets last came from
    uint64_t m_lastMs = 0;                       // when they did
    std::array<uint64_t, kRecentGaps> m_gaps{};  // the latest pauses between their bursts, oldest overwritten
    size_t m_nextGap = 0;
    uint64_t m_burstMs = 0;  // when the source's latest burst began
    std::optional<uint32_t> m_successor;
    std::vector<std::vector<uint8_t>> m_held;  // its packets; the storage is kept for reuse
    size_t m_heldCount = 0;
    size_t m_heldBytes = 0;
    size_t m_released = 0;
    std::optional<uint64_t> m_byeMs;
    bool m_replayed = false;
};

}  // namespace Quelto::Media
