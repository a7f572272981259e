#include "platform/media/RtpReorderer.h"

namespace Quelto::Media {

void RtpReorderer::hold(std::span<const uint8_t> packet, uint16_t sequence) {
    Slot& slot = m_slots[sequence % kWindow];
    if (slot.used)
        return;  // a repeat of one that is held
    slot.used = true;
    slot.sequence = sequence;
    slot.bytes.assign(packet.begin(), packet.end());
    ++m_held;
}

void RtpReorderer::reset() {
    for (Slot& slot : m_slots)
        slot.used = false;
    m_held = 0;
    m_started = false;
    m_lost = 0;
}

}  // namespace Quelto::Media
