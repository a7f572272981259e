/*
 * Stores packets that came ahead of the one due and works out how long they may wait. A ring of
 * slots, indexed by the low bits of the sequence number, points into a pool of reusable buffers.
 * The header's put notes each arrival before it holds a packet, and its expire compares the
 * deadline with the clock.
 */
#include "platform/media/RtpReorderer.h"

#include <bit>

namespace Quelto::Media {

bool RtpReorderer::hold(std::span<const uint8_t> packet, uint16_t sequence, uint64_t nowMs) {
    // put passes only packets 1 to kWindow - 1 ahead; a negative distance would become a huge size
    // here. With 100 due, 120 needs 21 places, which widen rounds up to 32.
    const auto places = static_cast<size_t>(ahead(sequence)) + 1;
    if (places > m_slots.size())
        widen(places);
    Slot& slot = slotOf(sequence);
    if (slot.buffer != kNoBuffer) {
        ++m_discarded;  // a repeat of one that is held
        return false;
    }
    slot.buffer = takeBuffer(packet);
    slot.sequence = sequence;
    slot.heldMs = nowMs;
    // The signed 16-bit difference keeps the order across the wrap: with m_top at 65535, sequence
    // 2 gives 3 - 65535 = 4, so it is newer.
    if (m_held == 0 || static_cast<int16_t>(static_cast<uint16_t>(sequence + 1 - m_top)) > 0)
        m_top = static_cast<uint16_t>(sequence + 1);
    if (m_held == 0)
        m_oldestHeldMs = nowMs;
    else if (m_oldestHeldMs)
        m_oldestHeldMs = std::min(*m_oldestHeldMs, nowMs);
    ++m_held;
    m_heldBytes += packet.size();
    return true;
}

void RtpReorderer::widen(size_t places) {
    // Every held packet lies within the places of the window, so each keeps a place of its own.
    std::vector<Slot> wider(std::bit_ceil(std::max(places, kFirstSlots)));
    // A packet's place depends on the ring's size: sequence 20 moves from place 4 of 16 to place
    // 20 of 32.
    for (const Slot& slot : m_slots)
        if (slot.buffer != kNoBuffer)
            wider[slot.sequence & (wider.size() - 1)] = slot;
    m_slots = std::move(wider);
}

uint32_t RtpReorderer::takeBuffer(std::span<const uint8_t> packet) {
    if (m_free.empty()) {
        m_buffers.emplace_back();
        m_free.reserve(m_buffers.capacity());  // so that giving a buffer back never allocates
        m_free.push_back(static_cast<uint32_t>(m_buffers.size() - 1));
    }
    const uint32_t buffer = m_free.back();
    m_free.pop_back();
    std::vector<uint8_t>& bytes = m_buffers[buffer];
    const size_t room = bytes.capacity();
    bytes.assign(packet.begin(), packet.end());
    m_pooledBytes += bytes.capacity() - room;
    return buffer;
}

// handHeld calls this only after delivery, because the packet's spans point into these bytes.
void RtpReorderer::giveBack(uint32_t buffer) {
    std::vector<uint8_t>& bytes = m_buffers[buffer];
    if (m_pooledBytes > kMaxPooledBytes) {
        m_pooledBytes -= bytes.capacity();
        std::vector<uint8_t>().swap(bytes);
    }
    m_free.push_back(buffer);
}

void RtpReorderer::noteArrival(uint64_t nowMs) {
    if (m_lastArrivalMs != 0 && nowMs >= m_lastArrivalMs) {
        // Each gap moves the average by an eighth of the difference, signed as it may shrink: from
        // 100, a gap of 20 gives 90. The cap keeps one long pause from dominating.
        const auto gap = static_cast<int64_t>(std::min(nowMs - m_lastArrivalMs, kMaxWaitMs));
        m_intervalMs =
            static_cast<uint64_t>(static_cast<int64_t>(m_intervalMs) + (gap - static_cast<int64_t>(m_intervalMs)) / 8);
    }
    m_lastArrivalMs = nowMs;
    ++m_arrivals;
}

uint64_t RtpReorderer::waitMs() const { return std::clamp(kIntervalsToWait * m_intervalMs, kMinWaitMs, kMaxWaitMs); }

std::optional<uint64_t> RtpReorderer::deadline() const {
    if (m_held == 0 || m_lastArrivalMs == 0)
        return std::nullopt;  // nothing waits, or no clock
    if (!m_oldestHeldMs) {
        // The packet that had waited longest has gone: look for the next among those held, which all lie
        // between the one due and the newest.
        uint64_t oldest = UINT64_MAX;
        // Comparing for equality lets the walk pass from 65535 to 0.
        for (uint16_t sequence = m_expected; sequence != m_top; ++sequence)
            if (const Slot& slot = m_slots[sequence & (m_slots.size() - 1)];
                slot.buffer != kNoBuffer && slot.sequence == sequence)
                oldest = std::min(oldest, slot.heldMs);
        m_oldestHeldMs = oldest;
    }
    return *m_oldestHeldMs + waitMs();
}

void RtpReorderer::reset() {
    for (Slot& slot : m_slots)
        if (slot.buffer != kNoBuffer)
            giveBack(std::exchange(slot.buffer, kNoBuffer));
    m_held = 0;
    m_heldBytes = 0;
    m_oldestHeldMs.reset();
    // The next put takes its sequence number and SSRC as the new start, so m_expected and m_ssrc
    // may stay stale.
    m_started = false;
    m_lost = 0;
    m_lastArrivalMs = 0;
    m_intervalMs = kMaxWaitMs;
    m_jumpArrival = 0;
}

}  // namespace Quelto::Media
