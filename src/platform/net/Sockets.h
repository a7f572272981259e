// The reactor's sockets: TCP streams, a listening acceptor and UDP datagram sockets. All are non-blocking, so
// that a read on a reactor thread never waits; none can raise SIGPIPE. Each owns its descriptor and closes it
// when it goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/net/SockAddrIPv4.h"
#include "xenolink/Export.h"

namespace Quelto::Tramnet {

class XL_PLATFORM_API CSock {
public:
    CSock() = default;
    CSock(const CSock&) = delete;
    CSock& operator=(const CSock&) = delete;
    CSock(CSock&& other) noexcept;
    CSock& operator=(CSock&& other) noexcept;
    virtual ~CSock();

    // The descriptor, -1 when closed; what RegisterSock and the reactor's callbacks take.
    int GetHandle() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    void Close();
    // The local address the socket is bound to; 0, or -1 when it has none.
    int GetLocalAddr(CSockAddrIPv4& address) const;

protected:
    void adopt(int fd);

    int m_fd = -1;
};

class XL_PLATFORM_API CSockStream : public CSock {
public:
    // Bytes read; 0 when nothing waits; negative once the peer has closed, or on an error. After a negative
    // result errno holds the error, 0 when the peer closed in order.
    int Recv(void* buffer, size_t length);
    // Bytes taken, possibly fewer than given; 0 when the socket can take nothing now; negative on an error
    // (a peer that went away among them).
    int Send(const void* data, size_t length);
    // Connects to `peer` within `timeout`, from `local` when it names a port or an address (a port still
    // held by an earlier connection's TIME_WAIT may be taken again). 0 when connected; negative when the
    // address is invalid, the bind or the connect fails, or the time passes. Any socket held before is closed.
    int Connect(const CSockAddrIPv4& peer, std::chrono::milliseconds timeout, const CSockAddrIPv4& local = {});
    // Begins the same connect without waiting for it, so that a reactor can watch the socket turn writable:
    // 0 when connected at once, 1 while it is under way, negative as for Connect.
    int StartConnect(const CSockAddrIPv4& peer, const CSockAddrIPv4& local = {});
    // Once a connect that StartConnect began has made the socket writable: 0 when it succeeded, negative when it
    // failed (errno then holds the reason) or is still under way.
    int FinishConnect();
    int GetPeerAddr(CSockAddrIPv4& address) const;

private:
    friend class CSockAcceptor;
};

class XL_PLATFORM_API CSockAcceptor : public CSock {
public:
    // Binds to `local` and listens. Address reuse is set before the bind, so that a host that restarts can
    // listen again while old connections linger. 0 on success.
    int Open(const CSockAddrIPv4& local, int backlog = 128);
    // Takes one waiting connection into `stream` (closing what it held) and its peer's address. 0 on
    // success; negative when none waits or on an error.
    int Accept(CSockStream& stream, CSockAddrIPv4* peer = nullptr);
};

class CDgramBatch;

class XL_PLATFORM_API CSockDgram : public CSock {
public:
    // The longest datagram that UDP over IPv4 carries; room for it takes any datagram whole.
    static constexpr size_t kMaxDatagram = 65535;

    // Binds to `local` (port 0 takes any free port). The receive buffer is made large enough for the burst of
    // datagrams that carries a key frame. With `shared`, other sockets that ask the same may bind the same port,
    // as the well-known ports of discovery need beside a system's own SSDP or mDNS daemon. 0 on success.
    int Open(const CSockAddrIPv4& local, bool shared = false);
    // Joins the IPv4 group on the interface that `interfaceAddress` names (any: the system's choice).
    bool JoinGroup(const CSockAddrIPv4& group, const CSockAddrIPv4& interfaceAddress = {});
    // What leaves this socket for a group: its time-to-live, and broadcast allowed. False when the system
    // refuses either.
    bool SetMulticastSend(int timeToLive);
    // One datagram, cut to `length`, and its sender's address when asked; 0 when none waits; negative on an
    // error.
    int Recv(void* buffer, size_t length, CSockAddrIPv4* from = nullptr);
    // As many waiting datagrams as the batch holds, in one system call: their count, 0 when none waits,
    // negative on an error.
    int RecvBatch(CDgramBatch& batch);
    // Bytes sent; negative on an error or an invalid address.
    int SendTo(const void* data, size_t length, const CSockAddrIPv4& to);
};

// Room for a batch of datagrams, set up once and read into again and again, so that reading allocates
// nothing. Each datagram may have `headroom` bytes in front that belong to the caller, for a header it
// wants to put before the payload without copying it.
//
// A batch keeps only the room that the usual packets need; what a longer datagram brings beyond that lands
// in room that belongs to the reading thread, and the datagram is read there, whole. A thread reads one
// batch at a time, so a thousand sessions cost one such room per loop thread, not one each. A datagram that
// lies there is valid on that thread until the next read into a batch of the same room; a reader that keeps
// one batch's datagrams while it reads another batch on the same thread gives the kept one Room::kept. Once
// that read has come, the kept datagram counts as cut, so that a reader never takes another stream's bytes.
class XL_PLATFORM_API CDgramBatch {
public:
    enum class Room : uint8_t { common, kept };

    CDgramBatch(size_t count, size_t datagramSize, size_t headroom = 0, Room room = Room::common);
    ~CDgramBatch();
    CDgramBatch(const CDgramBatch&) = delete;
    CDgramBatch& operator=(const CDgramBatch&) = delete;

    size_t capacity() const;
    // The datagrams of the last read.
    size_t size() const { return m_received; }
    std::span<uint8_t> datagram(size_t index);
    // The headroom in front of datagram `index`, directly followed by its bytes.
    std::span<uint8_t> headroom(size_t index);
    CSockAddrIPv4 sender(size_t index) const;
    // The datagram was longer than the room for it and was cut, or it lay in the thread's room and a later
    // read took that room.
    bool truncated(size_t index) const;

private:
    friend class CSockDgram;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    size_t m_received = 0;
};

}  // namespace Quelto::Tramnet
