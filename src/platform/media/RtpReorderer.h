// Puts the RTP packets of one stream back in sequence order within a small window (RFC 3550, A.1), and tells
// with each packet it hands on how many were lost right before it. Packets that come too late, and repeats,
// are dropped and counted. A packet behind a loss waits for the missing one at most a window's worth of packets,
// and at most a short time: on a slow stream (G.711 sound, a sub-stream) a window's worth of packets takes far
// longer than any reordering the network does. A new SSRC, a sender that started over, starts the count anew; so
// does a jump of the sequence numbers, once the next packet follows it in sequence (RFC 3550, A.1): a single
// packet far from the stream is late, or stray, and no restart. A packet's bytes are held in a slot of the window
// whose buffer is kept from packet to packet, so nothing is allocated per packet once the slots have grown to the
// stream's packet size.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/media/RtpPacket.h"

namespace Quelto::Media {

class RtpReorderer {
public:
    static constexpr int kWindow = 16;
    // RFC 3550, A.1: a sequence number further ahead than this, or further behind than the other, is a jump
    // that only the packet after it can confirm; nearer behind, a packet is merely late.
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

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        uint64_t heldMs = 0;
        std::vector<uint8_t> bytes;
    };

    int16_t ahead(uint16_t sequence) const {
        return static_cast<int16_t>(static_cast<uint16_t>(sequence - m_expected));
    }
    // False for a repeat of one that is held.
    bool hold(std::span<const uint8_t> packet, uint16_t sequence, uint64_t nowMs);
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

    std::array<Slot, kWindow> m_slots;
    int m_held = 0;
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
    Slot& slot = m_slots[m_expected % kWindow];
    if (!slot.used || slot.sequence != m_expected)
        return false;
    slot.used = false;
    --m_held;
    if (const auto held = parseRtp(slot.bytes))
        hand(*held, deliver);
    else
        ++m_expected;  // it was read once; it cannot fail now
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
    } else if ((ahead(sequence) < -kMaxMisorder || ahead(sequence) > kMaxJump) && !jumped(packet, sequence, deliver)) {
        return false;
    }
    if (ahead(sequence) < 0) {
        ++m_discarded;  // late or repeated: what it belonged to has been decided already
        return false;
    }
    // A packet beyond the window: whatever is still missing before the window's new start is lost.
    while (ahead(sequence) >= kWindow)
        skip(deliver);
    bool kept = true;
    if (ahead(sequence) == 0)
        hand(rtp, deliver);
    else
        kept = hold(packet, sequence, nowMs);
    while (m_held > 0 && handHeld(deliver)) {
    }
    return kept;
}

template <class Deliver>
void RtpReorderer::expire(uint64_t nowMs, Deliver&& deliver) {
    for (std::optional<uint64_t> due = deadline(); due && *due <= nowMs; due = deadline()) {
        // Up to the oldest held packet, what is missing counts as lost; then what follows in order goes on.
        while (m_held > 0 && !handHeld(deliver))
            skip(deliver);
        while (m_held > 0 && handHeld(deliver)) {
        }
    }
}

template <class Deliver>
void RtpReorderer::drain(Deliver&& deliver) {
    while (m_held > 0)
        skip(deliver);
}

}  // namespace Quelto::Media
