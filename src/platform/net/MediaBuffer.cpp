/*
 * Keeps a fixed table of atomic receiver slots and walks it for each hand-off. Adding and removing
 * are serialised by m_changes, while forEach reads the slots under a pass of the gate instead of
 * that mutex. Removal therefore clears the slot first and drains the gate second. Both Put
 * overloads, Idle, HeldUntil and Release go through forEach and differ in the call they give it.
 */
#include "platform/net/MediaBuffer.h"

namespace Quelto::Tramnet {

CLevel2Buffer_IF::~CLevel2Buffer_IF() = default;

int CMediaBuffer::AddLevel2Buffer(CLevel2Buffer_IF* receiver) {
    if (receiver == nullptr)
        return -1;
    std::lock_guard lock(m_changes);
    // The scan goes on after finding a free slot, since the receiver may sit in a later one: with
    // slots {null, A}, adding A must answer -1.
    std::atomic<CLevel2Buffer_IF*>* free = nullptr;
    for (auto& slot : m_receivers) {
        CLevel2Buffer_IF* held = slot.load();
        if (held == receiver)
            return -1;
        if (held == nullptr && free == nullptr)
            free = &slot;
    }
    if (free == nullptr)
        return -1;
    free->store(receiver);
    return 0;
}

int CMediaBuffer::DelLevel2Buffer(CLevel2Buffer_IF* receiver) {
    if (receiver == nullptr)
        return -1;
    {
        // The lock ends with this block, before the drain: a running call that itself adds or
        // removes a receiver would otherwise wait for m_changes while the drain waits for that
        // call.
        std::lock_guard lock(m_changes);
        bool found = false;
        for (auto& slot : m_receivers) {
            if (slot.load() == receiver) {
                slot.store(nullptr);
                found = true;
            }
        }
        if (!found)
            return -1;
    }
    // Put enters the gate before it reads a slot, and the slot was cleared before the drain looks at the
    // gate (both sequentially consistent): either Put sees the empty slot, or the drain waits for it.
    if (!Quelto::Bascor::CUnwaitedCloses::active())
        m_gate.drain();
    return 0;
}

template <class Call>
int CMediaBuffer::forEach(const Call& call) {
    const Quelto::Bascor::CDeliveryGate::Pass pass = m_gate.enter();
    int given = 0;
    for (auto& slot : m_receivers) {
        if (CLevel2Buffer_IF* receiver = slot.load()) {
            call(*receiver);
            ++given;
        }
    }
    return given;
}

int CMediaBuffer::Put(const CMediaPacket& packet) {
    return forEach([&](CLevel2Buffer_IF& receiver) { receiver.Put(packet); });
}

int CMediaBuffer::Put(std::span<const CMediaPacket> packets) {
    return forEach([&](CLevel2Buffer_IF& receiver) { receiver.PutPackets(packets); });
}

uint64_t CMediaBuffer::Idle(uint64_t nowMs) {
    uint64_t soonest = 0;
    forEach([&](CLevel2Buffer_IF& receiver) {
        // 0 means no wish, so it must not win the minimum: answers of 0, 40 and 15 give 15.
        if (const uint64_t due = receiver.Idle(nowMs); due != 0 && (soonest == 0 || due < soonest))
            soonest = due;
    });
    return soonest;
}

uint64_t CMediaBuffer::HeldUntil() {
    uint64_t earliest = 0;
    forEach([&](CLevel2Buffer_IF& receiver) {
        const uint64_t until = receiver.HeldUntil();
        if (until != 0 && (earliest == 0 || until < earliest))
            earliest = until;
    });
    return earliest;
}

void CMediaBuffer::Release(uint64_t nowMs) {
    forEach([&](CLevel2Buffer_IF& receiver) { receiver.Release(nowMs); });
}

}  // namespace Quelto::Tramnet
