#include "discovery/DatagramReceiver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/Log.h"
#include "platform/net/NetHandler.h"
#include "platform/runtime/DeliveryGate.h"

namespace RPC::Discovery {

using Clock = std::chrono::steady_clock;
using Quelto::Tramnet::CDgramBatch;
using Quelto::Tramnet::CNetHandler;
using Quelto::Tramnet::CSockDgram;

Quelto::Bascor::CLogLimiter& strangerDatagramLines() {
    static Quelto::Bascor::CLogLimiter& limiter =
        *new Quelto::Bascor::CLogLimiter("discovery: datagrams that tell no device");
    return limiter;
}

struct CDatagramReceiver::Shared {
    Procedure procedure;
    std::atomic<bool> stopped{false};
    Quelto::Bascor::CDeliveryGate gate;  // closed by the owner's stop
    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // stopped or ended
    bool ended = false;                       // guarded by mutex

    // Calls the procedure unless the owner has stopped; false when it has.
    bool deliver(const Datagram& datagram, bool& counted) {
        if (stopped)
            return false;
        const Quelto::Bascor::CDeliveryGate::Pass pass = gate.enter();
        if (!pass)
            return false;
        counted = procedure(datagram);
        return !stopped;
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
            changed.notify_all();
        }
        gate.close();
    }

    void end() {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
};

namespace {

constexpr long kMessageStop = 1;
constexpr size_t kBatchCount = 32;

class ReceiverHandler final : public CNetHandler {
public:
    ReceiverHandler(std::shared_ptr<CDatagramReceiver::Shared> shared, std::vector<CSockDgram> sockets,
                    ReceiveTiming timing)
        : m_shared(std::move(shared)), m_sockets(std::move(sockets)), m_batch(kBatchCount, kLargestMessage) {
        const Clock::time_point now = Clock::now();
        if (timing.lifetime.count() > 0)
            m_lifetimeEnd = now + timing.lifetime;
        m_gap = timing.gap;
        if (m_gap.count() > 0)
            m_gapEnd = now + m_gap;
    }

    bool watch() {
        const Clock::time_point end = nextEnd();
        for (CSockDgram& socket : m_sockets)
            if (RegisterSock(socket.GetHandle(), kEventRead, timeoutUs(end)) != 0)
                return false;
        return true;
    }

protected:
    int handle_input(int handle) override {
        const auto found = std::find_if(m_sockets.begin(), m_sockets.end(),
                                        [&](const CSockDgram& s) { return s.GetHandle() == handle; });
        if (found == m_sockets.end())
            return -1;
        const size_t index = static_cast<size_t>(found - m_sockets.begin());
        // Everything that waits, so that the socket's buffer is empty again when this turn ends.
        for (;;) {
            const int count = found->RecvBatch(m_batch);
            if (count <= 0)
                break;
            for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
                if (m_batch.truncated(i)) {
                    const std::string sender = m_batch.sender(i).GetIpStr();
                    XL_LOG_LIMITED(strangerDatagramLines(), sender,
                                   XL_LOG(kLogWarning, "datagram of more than %zu bytes from %s dropped\n",
                                          kLargestMessage, sender.c_str()));
                    continue;
                }
                const std::span<uint8_t> bytes = m_batch.datagram(i);
                bool counted = false;
                if (!m_shared->deliver({bytes, m_batch.sender(i), index}, counted)) {
                    Close();
                    return 0;
                }
                if (counted && m_gap.count() > 0)
                    m_gapEnd = Clock::now() + m_gap;
            }
            if (static_cast<size_t>(count) < m_batch.capacity())
                break;
        }
        return rewatch();
    }

    int handle_input_timeout(int) override { return rewatch(); }

    int handle_exception(int) override { return 0; }

    int handle_message(long, long message, long) override {
        if (message == kMessageStop)
            Close();
        return 0;
    }

    int handle_close(int handle) override {
        m_shared->end();
        return CNetHandler::handle_close(handle);
    }

private:
    Clock::time_point nextEnd() const { return std::min(m_lifetimeEnd, m_gapEnd); }

    static uint64_t timeoutUs(Clock::time_point end) {
        if (end == Clock::time_point::max())
            return 0;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
        return static_cast<uint64_t>(std::max<int64_t>(left, 1));
    }

    // Ends the reading once its time is up, else watches the sockets until then.
    int rewatch() {
        const Clock::time_point end = nextEnd();
        if (Clock::now() >= end) {
            Close();
            return 0;
        }
        if (end != Clock::time_point::max())
            for (CSockDgram& socket : m_sockets)
                RegisterSock(socket.GetHandle(), kEventRead, timeoutUs(end));
        return 0;
    }

    std::shared_ptr<CDatagramReceiver::Shared> m_shared;
    std::vector<CSockDgram> m_sockets;
    CDgramBatch m_batch;
    Clock::time_point m_lifetimeEnd = Clock::time_point::max();
    Clock::time_point m_gapEnd = Clock::time_point::max();
    std::chrono::milliseconds m_gap{0};
};

}  // namespace

CDatagramReceiver::~CDatagramReceiver() { stop(); }

bool CDatagramReceiver::start(std::vector<CSockDgram> sockets, Procedure procedure, ReceiveTiming timing) {
    if (sockets.empty() || !procedure)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_shared != nullptr) {
        std::lock_guard shared(m_shared->mutex);
        if (!m_shared->ended && !m_shared->stopped)
            return false;
    }
    auto shared = std::make_shared<Shared>();
    shared->procedure = std::move(procedure);
    Quelto::Tramnet::THandlerPtr<ReceiverHandler> handler(new ReceiverHandler(shared, std::move(sockets), timing));
    // Taken first: once it watches, it may end and go at any moment on its loop.
    const long handlerId = handler->GetID();
    if (!handler->watch()) {
        shared->stopped = true;
        return false;
    }
    // Let go unclosed: from here this speaks to it by its identifier.
    handler.release();
    m_handlerId = handlerId;
    m_shared = std::move(shared);
    return true;
}

void CDatagramReceiver::stop() {
    std::shared_ptr<Shared> shared;
    long handlerId = 0;
    {
        std::lock_guard lock(m_mutex);
        shared = std::move(m_shared);
        handlerId = std::exchange(m_handlerId, 0);
    }
    if (shared == nullptr)
        return;
    shared->stop();
    CNetHandler::PostMessage(handlerId, kMessageStop);
}

bool CDatagramReceiver::running() const {
    std::lock_guard lock(m_mutex);
    if (m_shared == nullptr)
        return false;
    std::lock_guard shared(m_shared->mutex);
    return !m_shared->ended && !m_shared->stopped;
}

bool CDatagramReceiver::waitEnded(std::chrono::milliseconds timeout) const {
    std::shared_ptr<Shared> shared;
    {
        std::lock_guard lock(m_mutex);
        shared = m_shared;
    }
    if (shared == nullptr)
        return true;
    std::unique_lock lock(shared->mutex);
    return shared->changed.wait_for(lock, timeout, [&] { return shared->ended || shared->stopped; });
}

}  // namespace RPC::Discovery
