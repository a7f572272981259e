// Where an RTSP session hands its received RTP packets on: receivers register with the session's media
// buffer and get every packet, in place, on the session's reactor thread. Handing packets over takes no lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "platform/runtime/DeliveryGate.h"
#include "xenolink/Export.h"

namespace Quelto::Tramnet {

// One received RTP packet, borrowed for the length of the call.
class CMediaPacket {
public:
    CMediaPacket() = default;
    CMediaPacket(const uint8_t* data, size_t length) : m_bytes(data, data != nullptr ? length : 0) {}
    explicit CMediaPacket(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    const uint8_t* data() const { return m_bytes.data(); }
    size_t length() const { return m_bytes.size(); }
    std::span<const uint8_t> bytes() const { return m_bytes; }

private:
    std::span<const uint8_t> m_bytes;
};

// A receiver that a media buffer feeds, whatever its name: it need hold none of the packets.
class XL_PLATFORM_API CLevel2Buffer_IF {
public:
    CLevel2Buffer_IF() = default;
    CLevel2Buffer_IF(const CLevel2Buffer_IF&) = delete;
    CLevel2Buffer_IF& operator=(const CLevel2Buffer_IF&) = delete;
    virtual ~CLevel2Buffer_IF();
    virtual int Put(const CMediaPacket& packet) = 0;
    // The packets of one read, in order; each goes to Put unless the receiver takes them together.
    virtual void PutPackets(std::span<const CMediaPacket> packets) {
        for (const CMediaPacket& packet : packets)
            Put(packet);
    }
    // The session's clock, now and then between packets (the monotonic milliseconds of the reactor): a
    // receiver may hand on what it holds for a stream that has paused. Answers within how many milliseconds
    // it wants the clock again, 0 when the session's regular tick will do.
    virtual uint64_t Idle(uint64_t /*nowMs*/) { return 0; }
    // A receiver that holds packets for a while (behind a loss) tells until when, on the monotonic clock in
    // milliseconds; 0 while it holds none. Asked on the session's thread after each hand-off.
    virtual uint64_t HeldUntil() { return 0; }
    // That time has come: what was held goes on.
    virtual void Release(uint64_t /*nowMs*/) {}
};

// Holds no packets, whatever its name: the list of receivers that a session hands each packet to, in place.
class XL_PLATFORM_API CMediaBuffer {
public:
    // Receivers one buffer feeds at most.
    static constexpr size_t kMaxReceivers = 8;

    CMediaBuffer() = default;
    CMediaBuffer(const CMediaBuffer&) = delete;
    CMediaBuffer& operator=(const CMediaBuffer&) = delete;

    // 0 when `receiver` now gets the packets; -1 for null, one already registered, or no room.
    int AddLevel2Buffer(CLevel2Buffer_IF* receiver);
    // 0 when `receiver` was registered. Once this returns, the receiver is not called again and no call of
    // it is running, unless this is called from inside that call, which then simply ends; so its owner may
    // delete it at once. From another thread it waits for a running call, so the caller must not hold a
    // lock that the receiver's Put (or a frame callback behind it) may take. Under CUnwaitedCloses (a stop
    // from inside a host's callback) it waits for no other thread: a call running there ends on its own, and
    // the receiver's owner keeps it until it can wait.
    int DelLevel2Buffer(CLevel2Buffer_IF* receiver);

    // For the session: gives the packet, or the packets of one read, to every receiver, one thread at a
    // time. Answers how many got them.
    int Put(const CMediaPacket& packet);
    int Put(std::span<const CMediaPacket> packets);
    // For the session, on the thread that puts: the time, for every receiver. The soonest that one wants it
    // again, 0 for none.
    uint64_t Idle(uint64_t nowMs);
    // For the session, on the same thread: the earliest time until which a receiver holds packets (0 for
    // none), and the call when it has come.
    uint64_t HeldUntil();
    void Release(uint64_t nowMs);

private:
    template <class Call>
    int forEach(const Call& call);

    std::array<std::atomic<CLevel2Buffer_IF*>, kMaxReceivers> m_receivers{};
    Quelto::Bascor::CDeliveryGate m_gate;  // never closed: drained once a receiver is taken out
    std::mutex m_changes;                  // serialises AddLevel2Buffer and DelLevel2Buffer
};

}  // namespace Quelto::Tramnet
