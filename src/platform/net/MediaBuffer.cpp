#include "platform/net/MediaBuffer.h"

#include <chrono>

namespace Quelto::Tramnet {

CLevel2Buffer_IF::~CLevel2Buffer_IF() = default;

int CMediaBuffer::AddLevel2Buffer(CLevel2Buffer_IF* receiver) {
    if (receiver == nullptr)
        return -1;
    std::lock_guard lock(m_changes);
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
    // Put marks itself busy before it reads a slot, and the slot was cleared before this reads the mark
    // (both sequentially consistent): either Put sees the empty slot, or this sees Put busy and waits for it.
    if (m_putter.load() == std::this_thread::get_id())
        return 0;
    for (int spins = 0; m_putting.load(); ++spins) {
        if (spins < 100)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return 0;
}

template <class Call>
int CMediaBuffer::forEach(const Call& call) {
    m_putter.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_putting.store(true);
    int given = 0;
    for (auto& slot : m_receivers) {
        if (CLevel2Buffer_IF* receiver = slot.load()) {
            call(*receiver);
            ++given;
        }
    }
    m_putting.store(false);
    m_putter.store(std::thread::id(), std::memory_order_relaxed);
    return given;
}

int CMediaBuffer::Put(const CMediaPacket& packet) {
    return forEach([&](CLevel2Buffer_IF& receiver) { receiver.Put(packet); });
}

int CMediaBuffer::Put(std::span<const CMediaPacket> packets) {
    return forEach([&](CLevel2Buffer_IF& receiver) { receiver.PutPackets(packets); });
}

void CMediaBuffer::Idle(uint64_t nowMs) {
    forEach([&](CLevel2Buffer_IF& receiver) { receiver.Idle(nowMs); });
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
