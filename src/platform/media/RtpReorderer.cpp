#include "platform/media/RtpReorderer.h"

namespace Quelto::Media {

bool RtpReorderer::hold(std::span<const uint8_t> packet, uint16_t sequence, uint64_t nowMs) {
    Slot& slot = m_slots[sequence % kWindow];
    if (slot.used) {
        ++m_discarded;  // a repeat of one that is held
        return false;
    }
    slot.used = true;
    slot.sequence = sequence;
    slot.heldMs = nowMs;
    slot.bytes.assign(packet.begin(), packet.end());
    ++m_held;
    return true;
}

void RtpReorderer::noteArrival(uint64_t nowMs) {
    if (m_lastArrivalMs != 0 && nowMs >= m_lastArrivalMs) {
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
    uint64_t oldest = UINT64_MAX;
    for (const Slot& slot : m_slots)
        if (slot.used)
            oldest = std::min(oldest, slot.heldMs);
    return oldest + waitMs();
}

void RtpReorderer::reset() {
    for (Slot& slot : m_slots)
        slot.used = false;
    m_held = 0;
    m_started = false;
    m_lost = 0;
    m_lastArrivalMs = 0;
    m_intervalMs = kMaxWaitMs;
    m_jumpArrival = 0;
}

}  // namespace Quelto::Media
