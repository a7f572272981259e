// Short-lived TCP sockets without blocking calls: a connect bounded by a deadline, readiness waits, and the
// local address that the route towards a peer leaves from. Descriptors travel as plain ints so that callers
// include no system header.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "xenolink/Export.h"

namespace Quelto::Tramnet {

// An owned socket descriptor, closed when the handle goes.
class XL_PLATFORM_API CSocketHandle {
public:
    CSocketHandle() = default;
    explicit CSocketHandle(int fd) : m_fd(fd) {}
    CSocketHandle(CSocketHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CSocketHandle& operator=(CSocketHandle&& other) noexcept;
    CSocketHandle(const CSocketHandle&) = delete;
    CSocketHandle& operator=(const CSocketHandle&) = delete;
    ~CSocketHandle() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives up ownership; the caller closes the descriptor.
    int release() { return std::exchange(m_fd, -1); }
    void reset();

private:
    int m_fd = -1;
};

enum class WaitFor { readable, writable, either };

// Waits until the socket is ready or the time-out passes: above 0 when ready (an error or a hang-up counts as
// ready, so that the caller reads it), 0 on time-out, -1 for a bad descriptor, a negative time-out or a
// failed wait. A signal does not cut the wait short.
XL_PLATFORM_API int waitSocket(int socket, WaitFor what, std::chrono::microseconds timeout);

enum class ConnectStatus {
    connected,
    badAddress,  // not a dotted IPv4 address
    noSocket,    // the system gave no socket
    refused,     // the connect failed; `error` holds the reason
    timedOut,
};

struct ConnectResult {
    ConnectStatus status = ConnectStatus::noSocket;
    CSocketHandle socket;    // connected and non-blocking when status is connected, else closed
    bool immediate = false;  // the connect completed without waiting
    int error = 0;           // the system's error number when refused
};

// Waits up to `timeout` for the connect that a non-blocking socket has begun to end: connected, timedOut, or
// refused with the reason in `error`.
XL_PLATFORM_API ConnectStatus finishConnect(int socket, std::chrono::microseconds timeout, int& error);

// Connects a TCP socket (IPv4; `protocol` as for socket(), normally 0) to `ipv4`:`port` within `timeout`.
XL_PLATFORM_API ConnectResult connectWithDeadline(std::string_view ipv4, uint16_t port,
                                                  std::chrono::microseconds timeout, int protocol = 0);

// The dotted local IPv4 address that a connected socket is bound to.
XL_PLATFORM_API std::optional<std::string> localAddress(int socket);

// The last IPv4 address that this machine's own host name resolves to.
XL_PLATFORM_API std::optional<std::string> localAddressByHostName();

}  // namespace Quelto::Tramnet
