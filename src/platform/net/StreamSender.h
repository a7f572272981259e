// Writes a queue of bytes to a stream socket in the background, on the reactor thread of the handler that
// owns the socket, and tells that handler how it went through handle_message: kReportDrained once the
// queue has gone out, kReportFailed when the socket fails. Each report is asked for and comes once.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/net/NetHandler.h"
#include "platform/net/Sockets.h"
#include "xenolink/Export.h"

namespace Quelto::Tramnet {

namespace detail {
struct SenderCore;
}

class XL_PLATFORM_API CStreamSender {
public:
    // Buffer sizes count in units of this many bytes.
    static constexpr size_t kBufferUnit = 32768;
    // The largest buffer, in units (32 MiB).
    static constexpr unsigned kMaxBufferUnits = 1024;
    // The message kinds of the reports; the message's sender identifier is GetID().
    static constexpr long kReportDrained = 2;
    static constexpr long kReportFailed = 4;

    // A sender with a buffer of one unit.
    static std::unique_ptr<CStreamSender> Create();
    ~CStreamSender();
    CStreamSender(const CStreamSender&) = delete;
    CStreamSender& operator=(const CStreamSender&) = delete;

    // Writes to `socket` and reports to `handler` from now on. The socket must stay open until Detach.
    int Attach(CNetHandler& handler, const CSock& socket);
    // Stops writing and reporting; what is queued stays until Clear or the next Attach.
    void Detach();
    // Drops what is queued.
    void Clear();

    // 0 when the buffer now holds `units` (1 to kMaxBufferUnits) and still fits what is queued.
    int SetBufferSize(unsigned units);
    unsigned GetBufferSize() const;
    // Queues the bytes, sending at once what the socket takes. 0 when they were taken whole; -1, taking
    // none, when they do not fit the free room, nothing is attached, or the socket has failed.
    int Put(const void* data, size_t length);

    // Asks for one kReportDrained once the queue is empty (at once if it is).
    void WaitBufferSize();
    // Asks for one kReportFailed when the socket fails (at once if it has).
    void WaitException();

    long GetID() const;

private:
    CStreamSender();
    std::shared_ptr<detail::SenderCore> m_core;
};

}  // namespace Quelto::Tramnet
