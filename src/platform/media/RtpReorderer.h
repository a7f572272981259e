// Puts the RTP packets of one stream back in sequence order within a small window (RFC 3550, A.1), and tells
// with each packet it hands on how many were lost right before it. Packets that come too late, and repeats,
// are dropped. A packet's bytes are held in a slot of the window whose buffer is kept from packet to packet,
// so nothing is allocated per packet once the slots have grown to the stream's packet size.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/media/RtpPacket.h"

namespace Quelto::Media {

class RtpReorderer {
public:
    static constexpr int kWindow = 16;
    static constexpr int kMaxJump = 3000;  // a sequence number further ahead means the sender started over
    // What a packet after a restart counts as lost: nobody can say.
    static constexpr uint32_t kUnknownLoss = UINT32_MAX;

    // `packet` is what `rtp` was read from. `deliver(const RtpPacket&, uint32_t lost)` is called for every
    // packet that is due, in sequence order, before put returns.
    template <class Deliver>
    void put(std::span<const uint8_t> packet, const RtpPacket& rtp, Deliver&& deliver);
    // Hands on everything held, as if the missing packets would never come (the stream ended).
    template <class Deliver>
    void drain(Deliver&& deliver);
    // Forgets what is held and where the stream was.
    void reset();

private:
    struct Slot {
        bool used = false;
        uint16_t sequence = 0;
        std::vector<uint8_t> bytes;
    };

    int16_t ahead(uint16_t sequence) const {
        return static_cast<int16_t>(static_cast<uint16_t>(sequence - m_expected));
    }
    void hold(std::span<const uint8_t> packet, uint16_t sequence);
    template <class Deliver>
    void hand(const RtpPacket& rtp, Deliver& deliver) {
        deliver(rtp, std::exchange(m_lost, 0u));
        ++m_expected;
    }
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
void RtpReorderer::put(std::span<const uint8_t> packet, const RtpPacket& rtp, Deliver&& deliver) {
    const uint16_t sequence = rtp.sequence;
    if (sequence == m_expected && m_held == 0 && m_started) {
        // The packet that is due, with nothing held: how nearly every packet over TCP comes.
        hand(rtp, deliver);
        return;
    }
    if (!m_started) {
        m_started = true;
        m_expected = sequence;
    }
    if (ahead(sequence) < -kWindow || ahead(sequence) > kMaxJump) {
        // Far from where the stream was: the sender has started over. Pass on what is held, and go on from here.
        while (m_held > 0)
            skip(deliver);
        m_lost = kUnknownLoss;
        m_expected = sequence;
    }
    if (ahead(sequence) < 0)
        return;  // late or repeated: what it belonged to has been decided already
    // A packet beyond the window: whatever is still missing before the window's new start is lost.
    while (ahead(sequence) >= kWindow)
        skip(deliver);
    if (ahead(sequence) == 0)
        hand(rtp, deliver);
    else
        hold(packet, sequence);
    while (m_held > 0 && handHeld(deliver)) {
    }
}

template <class Deliver>
void RtpReorderer::drain(Deliver&& deliver) {
    while (m_held > 0)
        skip(deliver);
}

}  // namespace Quelto::Media
