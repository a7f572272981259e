// Which RTP packets that reach a stream's port are the stream's (RFC 3550, 8.2): those of one SSRC, the one the
// peer announced or else the first to come, from the sender's address (the caller checks that) and the port the
// peer names. Anyone may send to the port; a stranger's packets under another SSRC, on the sender's address or
// not, are left out.
//
// Another port of the peer's address may be a stranger as well as the peer behind a NAT, so its packets are held,
// not handed on, while the named port speaks or may yet speak: when the named port is heard, what was held is
// dropped; when it stays silent for kPortGraceMs (a NAT that sends the peer's media from a port of its own, or
// maps the flow anew in the middle of a stream, or a camera that reopens its socket) the other port is taken,
// with everything it sent meanwhile. Later in a stream that port must go on in sequence under the stream's SSRC.
// Where the peer itself vouches for an SSRC (its reports from the port it names for them, or the SSRC a GB/T 28181
// answer gives), that SSRC is its from any port of the address, and is taken at once; what another port held
// meanwhile under another SSRC is dropped. A port that is only hinted holds nothing back without such an SSRC. A BYE of
// what is held stands once that is taken, so that a peer whose media and BYE come while it is held still ends its
// stream.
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

// The newest sequence number of one source, in RFC 3550 A.1's order: a number less than kMaxDropout ahead of it
// is newer; one less than kMaxMisorder behind it is a late packet; one further off either way is a jump (a
// sender that numbers anew under the same SSRC), which it follows.
class XL_PLATFORM_API RtpSequence {
public:
    static constexpr uint16_t kMaxDropout = 3000;
    static constexpr uint16_t kMaxMisorder = 100;

    void see(uint16_t sequence);
    void reset() { m_newest.reset(); }
    // Newer than every packet seen; false before the first.
    bool newer(uint16_t sequence) const;
    // Newer, or only late: no jump.
    bool near(uint16_t sequence) const;
    bool empty() const { return !m_newest; }

private:
    std::optional<uint16_t> m_newest;
};

class XL_PLATFORM_API RtpSourceFilter {
public:
    static constexpr size_t kSuccessorPackets = 8;
    // What may be held while the old SSRC's silence is judged (at most kMaxSilenceMs), or another port's while
    // the named one's is (kPortGraceMs): a 40 Mbit/s stream's worth. Past it, only a flood comes.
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
    // How long the stream's port must stay silent, while another port of the peer's address sends, before that
    // port is taken: longer than a device takes from its answer to its first packet, and than it pauses.
    static constexpr uint64_t kPortGraceMs = 3000;

    enum class Verdict {
        take,      // the stream's: hand it on
        held,      // held for now: a new SSRC's, or another port's
        tookOver,  // a new SSRC or another port took over: hand on released(), this packet last
        drop,      // not the stream's
    };
    enum class Tick { none, tookOver, gone };

    // The SSRC that the peer announced, if it did. Until it comes, the first SSRC to come stands (some
    // announce one they never send).
    void announce(std::optional<uint32_t> ssrc);
    // The port the peer says it sends from. Until it is heard, packets from other ports of the address are held
    // for kPortGraceMs; the first to come from it, of the announced SSRC if there is one, takes over at once from
    // a source on another port, which was not the peer.
    void namePort(uint16_t port);
    // A port the peer may send from, where its word is weaker (a GB/T 28181 answer names the port the device
    // receives on, which many send from and some do not): the first packet from it takes over as from a named
    // port. Until it is heard, other ports of the address are held back only where the peer vouched for an SSRC
    // (the GB/T 28181 answer's), and then only under another SSRC: the vouched one is taken from any port at
    // once, and a device that sends another from another port pays the grace, as behind a NAT. Without a
    // vouched SSRC nothing is held back, and the first SSRC to come stands.
    void hintPort(uint16_t port);
    // The peer vouches for `ssrc` (its reports come from the port it names for them, under that SSRC; a GB/T 28181
    // answer gives it): before the stream's port is known, or while the stream is another SSRC's that the grace
    // took, its packets from any port of the address are taken at once. True when what was held of it is let go
    // now (hand on released()).
    bool vouch(uint32_t ssrc, uint64_t nowMs);

    // One packet, whose fixed RTP header starts `rtpOffset` bytes into `record`, from `fromPort` of an address
    // that may send the stream, at `nowMs` on a monotonic clock.
    Verdict put(std::span<const uint8_t> record, size_t rtpOffset, uint16_t fromPort, uint64_t nowMs);
    // The source said BYE. True when a waiting successor took over (hand on released()); else the source counts
    // as gone once tick says so.
    bool bye(uint64_t nowMs);
    // A PLAY was answered: a new SSRC of the source may take over at once. True as for bye.
    bool replayed(uint64_t nowMs);
    // Now and then: a slow stream's successor takes over once the old SSRC has been silent long enough, another
    // port once the stream's has been silent for kPortGraceMs, and a source that said BYE and did not go on is
    // gone.
    Tick tick(uint64_t nowMs);
    // When tick would next have something to do; none while nothing is held and no BYE waits.
    std::optional<uint64_t> due() const;
    // The packets, oldest first, that the last take-over let go; valid until the next call.
    std::span<const std::vector<uint8_t>> released() const { return {m_held.data(), m_released}; }

    std::optional<uint32_t> ssrc() const { return m_ssrc; }
    // The SSRC that the last take-over replaced.
    uint32_t previousSsrc() const { return m_previous; }
    // The SSRC whose BYE ends the stream: the settled one, or, where the announced one has not come (some peers
    // announce one they never send), the one that the stream has gone on under for kAnnouncedWaitMs. Before
    // that, a sender on the peer's address that came first cannot end the stream. While another port is held
    // before the stream's is known, the held SSRC, by the same rule: its BYE stands once it is taken.
    std::optional<uint32_t> byeSource(uint64_t nowMs) const;

    // Whether a packet numbered `sequence` of a source that said BYE at `byeMs`, coming at `nowMs`, shows that
    // it has not left: it comes well after the BYE (RTP and RTCP travel apart, so its last packets may trail the
    // BYE a little) and is newer than every packet of the source heard before it. A straggler from before the
    // BYE ends nothing.
    static bool goesOnAfterBye(const RtpSequence& heard, uint16_t sequence, uint64_t byeMs, uint64_t nowMs) {
        return nowMs - byeMs >= kMinSilenceMs && heard.newer(sequence);
    }

private:
    enum class Hold { none, successor, port };

    Verdict source(uint64_t nowMs, uint16_t fromPort, uint16_t sequence);
    Verdict fromStreamPort(std::span<const uint8_t> record, uint32_t ssrc, uint16_t sequence, uint16_t fromPort,
                           uint64_t nowMs);
    Verdict fromNamedPort(std::span<const uint8_t> record, uint32_t ssrc, uint16_t sequence, uint16_t fromPort,
                          uint64_t nowMs);
    Verdict fromOtherPort(std::span<const uint8_t> record, uint32_t ssrc, uint16_t sequence, uint16_t fromPort,
                          uint64_t nowMs);
    void startHold(Hold kind, uint32_t ssrc, uint16_t port, uint64_t nowMs);
    bool hold(std::span<const uint8_t> record, uint16_t sequence, bool force);
    bool portGraceOver(uint64_t nowMs) const;
    bool heldBeforeStreamPort() const { return m_hold == Hold::port && !m_streamPort; }
    uint64_t silenceNeededMs() const;
    void restart(uint32_t ssrc, uint64_t nowMs);
    void takeOver(uint64_t nowMs);
    void takePort(uint64_t nowMs);
    void release();
    void forgetHeld();

    std::optional<uint32_t> m_announced;
    std::optional<uint32_t> m_vouched;
    std::optional<uint16_t> m_namedPort;
    bool m_holdUntilHeard = true;          // false where the port was only hinted
    std::optional<uint16_t> m_streamPort;  // with a port named: the port whose packets count, once known
    std::optional<uint32_t> m_ssrc;
    bool m_settled = false;
    uint64_t m_sinceMs = 0;  // when the stream went on under m_ssrc
    uint32_t m_previous = 0;
    std::optional<uint16_t> m_port;              // where the source's packets last came from
    uint64_t m_lastMs = 0;                       // when they did
    RtpSequence m_sequence;                      // the newest of them
    std::array<uint64_t, kRecentGaps> m_gaps{};  // the latest pauses between their bursts, oldest overwritten
    size_t m_nextGap = 0;
    uint64_t m_burstMs = 0;  // when the source's latest burst began
    // What is held: a successor's packets (a new SSRC from the source's port), or those of another port.
    Hold m_hold = Hold::none;
    uint32_t m_holdSsrc = 0;
    uint16_t m_holdPort = 0;
    uint64_t m_holdSinceMs = 0;
    RtpSequence m_holdSequence;
    std::optional<uint64_t> m_holdByeMs;       // the held source said BYE, before the stream's port was known
    std::vector<std::vector<uint8_t>> m_held;  // the storage is kept for reuse
    size_t m_heldCount = 0;
    size_t m_heldBytes = 0;
    size_t m_released = 0;
    std::optional<uint64_t> m_byeMs;
    bool m_replayed = false;
};

}  // namespace Quelto::Media
