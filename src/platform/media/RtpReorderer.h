// Puts the RTP packets of one stream back in sequence order (RFC 3550, A.1), and tells with each packet it hands
// on how many were lost right before it. Packets that come too late, and repeats, are dropped and counted. A
// packet behind a loss waits for the missing one a short time, however many packets overtake it: a server sends a
// key frame as dozens of datagrams back to back, and a path that reorders the burst delays one of them by a few
// milliseconds, behind most of the rest. The window holds the largest picture that the receive paths take; only
// beyond it, in packets or in bytes, does a loss go before its time. A new SSRC, a sender that started over,
// starts the count anew; so does a jump of the sequence numbers, once the next packet follows it in sequence
// (RFC 3550, A.1): a single packet far from the stream is late, or stray, and no restart. A packet's bytes are
// held in a buffer that is kept from packet to packet, so nothing is allocated per packet once the buffers have
// grown to what the stream holds at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/media/RtpPacket.h"

namespace Quelto::Media {

class RtpReorderer {
public:
    // What the window holds at most: the largest picture that the receive paths take (8 MiB), in bytes, and in
    // packets of a kilobyte, which servers' packets outgrow.
    static constexpr size_t kMaxHeldBytes = size_t{8} << 20;
    static constexpr int kWindow = 8192;
    // RFC 3550, A.1: a sequence number further ahead of the newest one than this, or further behind the one due
    // than the other, is a jump that only the packet after it can confirm; nearer behind, a packet is merely late.
    static constexpr int kMaxJump = 3000;
    static constexpr int kMaxMisorder = 100;
    // What a packet after a restart counts as lost: nobody can say.
    static constexpr uint32_t kUnknownLoss = UINT32_MAX;
    // How long a packet waits behind a loss: a few of the stream's packet intervals, within these bounds.
    static constexpr uint64_t kMaxWaitMs = 100;
    static constexpr uint64_t kMinWaitMs = 20;
    static constexpr uint64_t kIntervalsToWait = 4;

    // `packet` is what `rtp` was read from, at `nowMs` on a monotonic clock. `deliver(const RtpPacket&,
    // uint32_t lost)` is called for every packet that is due, in sequence order, before put returns. Without
    // a time, packets wait for the window alone. False when the packet was dropped (and counted).
    template <class Deliver>
    bool put(std::span<const uint8_t> packet, const RtpPacket& rtp, uint64_t nowMs, Deliver&& deliver);
    template <class Deliver>
    bool put(std::span<const uint8_t> packet, const RtpPacket& rtp, Deliver&& deliver) {
        return put(packet, rtp, 0, deliver);
    }
    // Hands on the held packets whose time is up, as if what is missing before them would never come.
    template <class Deliver>
    void expire(uint64_t nowMs, Deliver&& deliver);
    // When the next held packet's time is up; none while nothing waits.
    std::optional<uint64_t> deadline() const;
    // Hands on everything held, as if the missing packets would never come (the stream ended).
    template <class Deliver>
    void drain(Deliver&& deliver);
    // Forgets what is held and where the stream was.
    void reset();
    // Packets dropped since the start: late, repeated, or a jump that the next packet did not confirm.
    uint64_t discarded() const { return m_discarded; }
    // When the last packet came, on the clock that put was given; 0 before the first.
    uint64_t lastArrivalMs() const { return m_lastArrivalMs; }
    // How many packets, and how many of their bytes, wait behind a loss; the room kept for them.
    int held() const { return m_held; }
    size_t heldBytes() const { return m_heldBytes; }
    size_t pooledBytes() const { return m_pooledBytes; }

private:
    static constexpr uint32_t kNoBuffer = UINT32_MAX;
    static constexpr size_t kFirstSlots = 16;
    // Buffers that wait for the next packets keep their room only up to this much in all, so that packets of
    // changing sizes cannot leave every buffer at the largest.
    static constexpr size_t kMaxPooledBytes = 2 * kMaxHeldBytes;

    // A place in the window, for the sequence numbers that are equal modulo the number of places.
    struct Slot {
        uint32_t buffer = kNoBuffer;  // of the packet held here
        uint16_t sequence = 0;
        uint64_t heldMs = 0;
    };

    int16_t ahead(uint16_t sequence) const {
        return static_cast<int16_t>(static_cast<uint16_t>(sequence - m_expected));
    }
    Slot& slotOf(uint16_t sequence) { return m_slots[sequence & (m_slots.size() - 1)]; }
    // Whether `sequence` is further ahead of the newest packet than a stream goes between two of its packets.
    bool farAhead(uint16_t sequence) const {
        const uint16_t next = m_held > 0 ? m_top : m_expected;
        return static_cast<int16_t>(static_cast<uint16_t>(sequence - next)) > kMaxJump;
    }
    // False for a repeat of one that is held.
    bool hold(std::span<const uint8_t> packet, uint16_t sequence, uint64_t nowMs);
    // Room in the window for a packet `places` ahead of the one due.
    void widen(size_t places);
    uint32_t takeBuffer(std::span<const uint8_t> packet);
    void giveBack(uint32_t buffer);
    void noteArrival(uint64_t nowMs);
    uint64_t waitMs() const;
    // Passes on what is held and goes on from `sequence`, where nobody can say what was lost.
    template <class Deliver>
    void startOver(uint16_t sequence, Deliver& deliver);
    template <class Deliver>
    void hand(const RtpPacket& rtp, Deliver& deliver) {
        deliver(rtp, std::exchange(m_lost, 0u));
        ++m_expected;
    }
    // A packet far from where the stream is: a restart when it follows the one that came right before it in
    // sequence (then true, and the stream goes on from that one), else one that is dropped unless the next
    // packet follows it.
    template <class Deliver>
    bool jumped(std::span<const uint8_t> packet, uint16_t sequence, Deliver& deliver);
    // Hands on the held packet that is due; false when it has not come.
    template <class Deliver>
    bool handHeld(Deliver& deliver);
    // Gives up on the packet that is due: it counts as lost.
    template <class Deliver>
    void skip(Deliver& deliver);

    std::vector<Slot> m_slots;  // a power of two of them, grown as far as packets come ahead, up to kWindow
    std::vector<std::vector<uint8_t>> m_buffers;  // every buffer made, held or free
    std::vector<uint32_t> m_free;                 // the buffers that hold no packet
    size_t m_pooledBytes = 0;                     // the room of every buffer
    int m_held = 0;
    size_t m_heldBytes = 0;
    uint16_t m_top = 0;  // the sequence number after the newest one held
    // When the packet that has waited longest came; unknown once it has gone, until it is looked for.
    mutable std::optional<uint64_t> m_oldestHeldMs;
    bool m_started = false;
    uint16_t m_expected = 0;
    uint32_t m_lost = 0;  // packets lost before the one due
    uint32_t m_ssrc = 0;
    uint64_t m_lastArrivalMs = 0;
    uint64_t m_intervalMs = kMaxWaitMs;  // between arrivals, smoothed
    uint64_t m_arrivals = 0;
    uint64_t m_discarded = 0;
    // The last packet that jumped away from the stream, counted as dropped until the next one shows that it
    // began anew.
    uint64_t m_jumpArrival = 0;  // 0 for none
    uint16_t m_jumpSequence = 0;
    std::vector<uint8_t> m_jumpBytes;
};

template <class Deliver>
bool RtpReorderer::handHeld(Deliver& deliver) {
    if (m_held == 0)
        return false;
    Slot& slot = slotOf(m_expected);
    if (slot.buffer == kNoBuffer || slot.sequence != m_expected)
        return false;
    const uint32_t buffer = std::exchange(slot.buffer, kNoBuffer);
    --m_held;
    m_heldBytes -= m_buffers[buffer].size();
    if (m_oldestHeldMs && slot.heldMs <= *m_oldestHeldMs)
        m_oldestHeldMs.reset();
    if (const auto held = parseRtp(m_buffers[buffer]))
        hand(*held, deliver);
    else
        ++m_expected;  // it was read once; it cannot fail now
    giveBack(buffer);
    return true;
}

template <class Deliver>
void RtpReorderer::skip(Deliver& deliver) {
    if (handHeld(deliver))
        return;
    if (m_lost != kUnknownLoss)
        ++m_lost;
    ++m_expected;
}

template <class Deliver>
void RtpReorderer::startOver(uint16_t sequence, Deliver& deliver) {
    while (m_held > 0)
        skip(deliver);
    m_lost = kUnknownLoss;
    m_expected = sequence;
}

template <class Deliver>
bool RtpReorderer::jumped(std::span<const uint8_t> packet, uint16_t sequence, Deliver& deliver) {
    if (m_jumpArrival != 0 && m_jumpArrival + 1 == m_arrivals &&
        sequence == static_cast<uint16_t>(m_jumpSequence + 1)) {
        // Two packets in sequence far from where the stream was: the sender has started over. Pass on what is
        // held, and go on from the first of them.
        m_jumpArrival = 0;
        --m_discarded;
        startOver(m_jumpSequence, deliver);
        if (const auto first = parseRtp(m_jumpBytes))
            hand(*first, deliver);
        return true;
    }
    ++m_discarded;
    m_jumpArrival = m_arrivals;
    m_jumpSequence = sequence;
    m_jumpBytes.assign(packet.begin(), packet.end());
    return false;
}

template <class Deliver>
bool RtpReorderer::put(std::span<const uint8_t> packet, const RtpPacket& rtp, uint64_t nowMs, Deliver&& deliver) {
    const uint16_t sequence = rtp.sequence;
    if (sequence == m_expected && m_held == 0 && m_started && rtp.ssrc == m_ssrc) {
        // The packet that is due, with nothing held: how nearly every packet over TCP comes.
        noteArrival(nowMs);
        hand(rtp, deliver);
        return true;
    }
    if (!m_started) {
        m_started = true;
        m_expected = sequence;
        m_ssrc = rtp.ssrc;
    }
    noteArrival(nowMs);
    expire(nowMs, deliver);
    if (rtp.ssrc != m_ssrc) {
        // RFC 3550, 8.2: sequence numbers count per source, and a new one is a sender that started over.
        m_ssrc = rtp.ssrc;
        m_jumpArrival = 0;
        startOver(sequence, deliver);
    } else if ((ahead(sequence) < -kMaxMisorder || farAhead(sequence)) && !jumped(packet, sequence, deliver)) {
        return false;
    }
    if (ahead(sequence) < 0) {
        ++m_discarded;  // late or repeated: what it belonged to has been decided already
        return false;
    }
    // A packet beyond what the window holds: whatever is still missing before the room it needs is lost.
    while (ahead(sequence) >= kWindow ||
           (ahead(sequence) > 0 && m_held > 0 && m_heldBytes + packet.size() > kMaxHeldBytes))
        skip(deliver);
    bool kept = true;
    if (ahead(sequence) == 0)
        hand(rtp, deliver);
    else
        kept = hold(packet, sequence, nowMs);
    while (handHeld(deliver)) {
    }
    return kept;
}

template <class Deliver>
void RtpReorderer::expire(uint64_t nowMs, Deliver&& deliver) {
    for (std::optional<uint64_t> due = deadline(); due && *due <= nowMs; due = deadline()) {
        // Up to the next held packet, what is missing counts as lost; then what follows in order goes on, and so
        // on while the packet that has waited longest is still held.
        while (m_held > 0 && !handHeld(deliver))
            skip(deliver);
        while (handHeld(deliver)) {
        }
    }
}

template <class Deliver>
void RtpReorderer::drain(Deliver&& deliver) {
    while (m_held > 0)
        skip(deliver);
}

}  // namespace Quelto::Media
