// Reading a searcher's UDP sockets on the reactor. Anyone on the network may send to them, and in any number:
// each turn takes every datagram that waits, so that a burst of answers cannot overflow the socket's buffer,
// and hands each to the searcher's procedure on the reactor thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/Sockets.h"
#include "platform/runtime/LogLimiter.h"

namespace RPC::Discovery {

// The largest message a searcher reads; anything longer is dropped whole.
inline constexpr size_t kLargestMessage = 8192;

// The bounds for the lines that a datagram telling no device causes, whichever searcher reads it (one too long to
// read, no document, a document without scopes, an announcement naming nothing to fetch): anyone may send them,
// from any number of addresses.
Quelto::Bascor::CLogLimiter& strangerDatagramLines();

struct Datagram {
    std::span<const uint8_t> bytes;
    Quelto::Tramnet::CSockAddrIPv4 sender;
    size_t socketIndex = 0;  // which of the receiver's sockets it came in on
};

struct ReceiveTiming {
    // The receiver stops this long after it started; zero: never by itself.
    std::chrono::milliseconds lifetime{0};
    // It stops once no datagram that its procedure counted has come for this long; zero: no such end.
    std::chrono::milliseconds gap{0};
};

class CDatagramReceiver {
public:
    // Answers whether the datagram counts as an answer that keeps a run with a gap going.
    using Procedure = std::function<bool(const Datagram&)>;

    CDatagramReceiver() = default;
    CDatagramReceiver(const CDatagramReceiver&) = delete;
    CDatagramReceiver& operator=(const CDatagramReceiver&) = delete;
    // Stops as stop() does.
    ~CDatagramReceiver();

    // Reads the sockets, which it takes over, until stop() or the timing ends it. False when a receiver runs
    // already or the reactor does not take the sockets; they are closed then.
    bool start(std::vector<Quelto::Tramnet::CSockDgram> sockets, Procedure procedure, ReceiveTiming timing = {});
    // Ends the reading. Once it returns the procedure is not running, unless stop is called from inside it. The
    // operations may be called from several threads at once.
    void stop();
    // True from a successful start until the reading has ended, by stop() or by its timing.
    bool running() const;
    // Waits until the reading has ended by itself or was stopped; false when the time passed first.
    bool waitEnded(std::chrono::milliseconds timeout) const;

    struct Shared;  // what the owner and the reactor side share

private:
    mutable std::mutex m_mutex;  // guards the two below
    std::shared_ptr<Shared> m_shared;
    long m_handlerId = 0;
};

}  // namespace RPC::Discovery
