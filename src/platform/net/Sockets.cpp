#include "platform/net/Sockets.h"

#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/net/SocketUtil.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Tramnet {

namespace {

// What a UDP socket must hold unread: a 4 Mbit/s camera's key frame comes as one burst of a few hundred
// kilobytes, and a reactor thread may be busy with other streams meanwhile. The system doubles the value.
constexpr int kDgramReceiveBuffer = 2 * 1024 * 1024;

int clampLength(size_t length) { return static_cast<int>(std::min<size_t>(length, INT_MAX)); }

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int newSocket(int type) { return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int bindTo(int fd, const CSockAddrIPv4& local) {
    sockaddr_in address{};
    local.ToSockAddr(address);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int addressOf(int fd, CSockAddrIPv4& out, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (fd < 0 || result != 0 || address.sin_family != AF_INET)
        return -1;
    out = CSockAddrIPv4(address);
    return 0;
}

}  // namespace

// --- CSock

CSock::CSock(CSock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

CSock& CSock::operator=(CSock&& other) noexcept {
    if (this != &other)
        adopt(std::exchange(other.m_fd, -1));
    return *this;
}

CSock::~CSock() { Close(); }

void CSock::Close() { adopt(-1); }

void CSock::adopt(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int CSock::GetLocalAddr(CSockAddrIPv4& address) const { return addressOf(m_fd, address, false); }

// --- CSockStream

int CSockStream::Recv(void* buffer, size_t length) {
    if (m_fd < 0 || buffer == nullptr)
        return -1;
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer, static_cast<size_t>(clampLength(length)), MSG_DONTWAIT);
        if (got > 0)
            return static_cast<int>(got);
        if (got == 0) {
            if (length == 0)
                return 0;
            errno = 0;  // the peer has closed in order: no error to report
            return -1;
        }
        if (errno == EINTR)
            continue;
        return wouldBlock(errno) ? 0 : -1;
    }
}

int CSockStream::Send(const void* data, size_t length) {
    if (m_fd < 0 || (data == nullptr && length > 0))
        return -1;
    for (;;) {
        const ssize_t sent = ::send(m_fd, data, static_cast<size_t>(clampLength(length)), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno == EINTR)
            continue;
        return wouldBlock(errno) ? 0 : -1;
    }
}

int CSockStream::Connect(const CSockAddrIPv4& peer, std::chrono::milliseconds timeout, const CSockAddrIPv4& local) {
    if (timeout.count() < 0) {
        Close();
        return -1;
    }
    const int started = StartConnect(peer, local);
    if (started <= 0)
        return started;
    int error = 0;
    if (finishConnect(m_fd, timeout, error) != ConnectStatus::connected) {
        Close();
        return -1;
    }
    return 0;
}

int CSockStream::StartConnect(const CSockAddrIPv4& peer, const CSockAddrIPv4& local) {
    Close();
    if (!peer.IsValid() || !local.IsValid())
        return -1;
    const int fd = newSocket(SOCK_STREAM);
    if (fd < 0)
        return -1;
    adopt(fd);
    if (local.GetPort() != 0 || local.GetIp() != 0) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bindTo(fd, local) != 0) {
            Close();
            return -1;
        }
    }
    sockaddr_in address{};
    peer.ToSockAddr(address);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    if (errno != EINPROGRESS) {
        Close();
        return -1;
    }
    return 1;
}

int CSockStream::FinishConnect() {
    if (m_fd < 0)
        return -1;
    int error = 0;
    const ConnectStatus status = finishConnect(m_fd, std::chrono::microseconds(0), error);
    if (status == ConnectStatus::connected)
        return 0;
    errno = status == ConnectStatus::timedOut ? EINPROGRESS : error;
    return -1;
}

int CSockStream::GetPeerAddr(CSockAddrIPv4& address) const { return addressOf(m_fd, address, true); }

// --- CSockAcceptor

int CSockAcceptor::Open(const CSockAddrIPv4& local, int backlog) {
    Close();
    if (!local.IsValid())
        return -1;
    const int fd = newSocket(SOCK_STREAM);
    if (fd < 0)
        return -1;
    adopt(fd);
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 || bindTo(fd, local) != 0 ||
        ::listen(fd, backlog) != 0) {
        Close();
        return -1;
    }
    return 0;
}

int CSockAcceptor::Accept(CSockStream& stream, CSockAddrIPv4* peer) {
    if (m_fd < 0)
        return -1;
    sockaddr_in address{};
    for (;;) {
        socklen_t length = sizeof address;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            stream.adopt(fd);
            if (peer != nullptr)
                *peer = CSockAddrIPv4(address);
            return 0;
        }
        if (errno != EINTR)
            return -1;
    }
}

// --- CSockDgram

int CSockDgram::Open(const CSockAddrIPv4& local, bool shared) {
    Close();
    if (!local.IsValid())
        return -1;
    const int fd = newSocket(SOCK_DGRAM);
    if (fd < 0)
        return -1;
    adopt(fd);
    const int on = 1;
    if ((shared && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) || bindTo(fd, local) != 0) {
        Close();
        return -1;
    }
    // Beyond the system's limit only a privileged process gets the size; the plain request then gives what
    // the limit allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kDgramReceiveBuffer, sizeof kDgramReceiveBuffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kDgramReceiveBuffer, sizeof kDgramReceiveBuffer);
    return 0;
}

bool CSockDgram::JoinGroup(const CSockAddrIPv4& group, const CSockAddrIPv4& interfaceAddress) {
    if (m_fd < 0 || !group.IsValid() || !interfaceAddress.IsValid() || !IN_MULTICAST(group.GetIp()))
        return false;
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group.GetIp());
    request.imr_interface.s_addr = htonl(interfaceAddress.GetIp());
    return ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

bool CSockDgram::SetMulticastSend(int timeToLive) {
    const int on = 1;
    return m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0 &&
           ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &timeToLive, sizeof timeToLive) == 0;
}

int CSockDgram::Recv(void* buffer, size_t length, CSockAddrIPv4* from) {
    if (m_fd < 0 || buffer == nullptr)
        return -1;
    sockaddr_in address{};
    for (;;) {
        socklen_t addressLength = sizeof address;
        const ssize_t got = ::recvfrom(m_fd, buffer, static_cast<size_t>(clampLength(length)), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&address), &addressLength);
        if (got >= 0) {
            if (from != nullptr)
                *from = CSockAddrIPv4(address);
            return static_cast<int>(got);
        }
        if (errno == EINTR)
            continue;
        // An ICMP error that an earlier send provoked is reported once and is no reason to stop reading.
        if (errno == ECONNREFUSED)
            continue;
        return wouldBlock(errno) ? 0 : -1;
    }
}

int CSockDgram::SendTo(const void* data, size_t length, const CSockAddrIPv4& to) {
    if (m_fd < 0 || !to.IsValid() || (data == nullptr && length > 0))
        return -1;
    sockaddr_in address{};
    to.ToSockAddr(address);
    for (;;) {
        const ssize_t sent = ::sendto(m_fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno != EINTR)
            return -1;
    }
}

// --- CDgramBatch

namespace {

// What a batch holds of each datagram in room of its own: any usual packet, as its slots held before datagrams
// of any size were taken. A longer datagram's rest lands in the reading thread's room.
constexpr size_t kKeptDatagramBytes = 4096;

size_t onCacheLines(size_t bytes) { return (bytes + 63) / 64 * 64; }

// Anonymous memory that the system backs page by page as datagrams reach it, never zeroed by us.
class Mapping {
public:
    Mapping() = default;
    explicit Mapping(size_t length) {
        void* mapped =
            ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped != MAP_FAILED) {
            m_bytes = static_cast<uint8_t*>(mapped);
            m_length = length;
        }
    }
    Mapping(Mapping&& other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr)), m_length(std::exchange(other.m_length, 0)) {}
    Mapping& operator=(Mapping&& other) noexcept {
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_length, other.m_length);
        return *this;
    }
    ~Mapping() {
        if (m_bytes != nullptr)
            ::munmap(m_bytes, m_length);
    }

    uint8_t* data() const { return m_bytes; }
    explicit operator bool() const { return m_bytes != nullptr; }

private:
    uint8_t* m_bytes = nullptr;
    size_t m_length = 0;
};

// A thread's room for the long datagrams of one read: its slot i takes what the datagram in a batch's slot i
// brings beyond the batch's own room, and the head is copied in front of it, so that the datagram lies here
// whole. It grows to the largest batch read into it, and its pages stay with the thread.
struct ThreadRoom {
    Mapping bytes;
    size_t slots = 0;
    size_t stride = 0;
    uint64_t reads = 0;  // reads that put a datagram here: one of an earlier read is gone
    bool warned = false;

    bool fit(size_t count, size_t strideBytes) {
        if (count <= slots && strideBytes <= stride)
            return true;
        count = std::max(count, slots);
        strideBytes = std::max(strideBytes, stride);
        Mapping grown(count * strideBytes);
        if (!grown)
            return false;
        bytes = std::move(grown);
        slots = count;
        stride = strideBytes;
        ++reads;  // what lay in the old room is gone with it
        return true;
    }
    uint8_t* slot(size_t index) const { return bytes.data() + index * stride; }
};

ThreadRoom& threadRoom(CDgramBatch::Room room) {
    thread_local std::array<ThreadRoom, 2> rooms;
    return rooms[static_cast<size_t>(room)];
}

}  // namespace

struct CDgramBatch::Impl {
    size_t datagramSize = 0;
    size_t headroom = 0;
    size_t kept = 0;         // of each datagram, in the batch's own room
    size_t strideBytes = 0;  // each slot starts on a cache line of its own
    Room room = Room::common;
    Mapping bytes;
    std::vector<mmsghdr> headers;
    std::vector<iovec> vectors;  // two a datagram: its head here, its rest in the thread's room
    std::vector<sockaddr_in> senders;
    // The thread's room that the vectors point into, and the count of its reads after the last read here.
    ThreadRoom* lent = nullptr;
    const uint8_t* lentBytes = nullptr;
    uint64_t lentRead = 0;

    uint8_t* slot(size_t index) const { return bytes.data() + index * strideBytes; }
    size_t rest() const { return datagramSize - kept; }
    size_t roomStride() const { return onCacheLines(headroom + datagramSize); }
    bool inRoom(size_t index) const { return headers[index].msg_len > kept; }
    bool gone(size_t index) const { return inRoom(index) && lent->reads != lentRead; }
    // The headroom of datagram `index`, followed by its bytes.
    uint8_t* front(size_t index) const { return inRoom(index) ? lent->slot(index) : slot(index); }

    void setUp() {
        for (size_t i = 0; i < headers.size(); ++i) {
            vectors[2 * i] = iovec{slot(i) + headroom, kept};
            vectors[2 * i + 1] = iovec{nullptr, 0};
            headers[i] = mmsghdr{};
            headers[i].msg_hdr.msg_iov = &vectors[2 * i];
            headers[i].msg_hdr.msg_iovlen = 1;
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        }
    }
    // A read overwrites the address lengths and flags of the entries it filled; the rest are as set up.
    void rearm(size_t used) {
        for (size_t i = 0; i < used; ++i) {
            headers[i].msg_len = 0;
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[i].msg_hdr.msg_flags = 0;
        }
    }
    // Points each slot's second vector at the thread's room, when the batch takes longer datagrams than it
    // keeps. Without that room (the system has no address space left) a longer datagram is cut, as any
    // datagram longer than the room for it is.
    void lendRoom() {
        if (rest() == 0)
            return;
        ThreadRoom& thread = threadRoom(room);
        if (!thread.fit(headers.size(), roomStride())) {
            if (!std::exchange(thread.warned, true))
                Bascor::logWarn(__FILE__, __LINE__, __func__,
                                "no room for datagrams longer than %zu bytes on this thread; they are dropped\n", kept);
            lend(nullptr, 1);
            return;
        }
        if (lent != &thread || lentBytes != thread.bytes.data())
            lend(&thread, 2);
    }
    void lend(ThreadRoom* thread, size_t vectorsEach) {
        lent = thread;
        lentBytes = thread != nullptr ? thread->bytes.data() : nullptr;
        for (size_t i = 0; i < headers.size(); ++i) {
            vectors[2 * i + 1] = thread != nullptr ? iovec{thread->slot(i) + headroom + kept, rest()} : iovec{};
            headers[i].msg_hdr.msg_iovlen = vectorsEach;
        }
    }
    // After a read: each long datagram's head goes in front of its rest, so that it lies whole in the room.
    // Short ones stay where they came, uncopied.
    void gather(size_t got) {
        bool anyLong = false;
        for (size_t i = 0; i < got; ++i) {
            if (!inRoom(i))
                continue;
            std::memcpy(lent->slot(i) + headroom, slot(i) + headroom, kept);
            anyLong = true;
        }
        if (anyLong)
            ++lent->reads;
        if (lent != nullptr)
            lentRead = lent->reads;
    }
};

CDgramBatch::CDgramBatch(size_t count, size_t datagramSize, size_t headroom, Room room)
    : m_impl(std::make_unique<Impl>()) {
    count = std::clamp<size_t>(count, 1, 1024);
    Impl& impl = *m_impl;
    impl.datagramSize = datagramSize;
    impl.headroom = headroom;
    impl.kept = std::min(datagramSize, kKeptDatagramBytes);
    impl.strideBytes = onCacheLines(headroom + impl.kept);
    impl.room = room;
    impl.bytes = Mapping(std::max<size_t>(count * impl.strideBytes, 1));
    // Without room the batch holds nothing, and every read into it fails.
    if (!impl.bytes)
        count = 0;
    impl.headers.resize(count);
    impl.vectors.resize(2 * count);
    impl.senders.resize(count);
    impl.setUp();
}

CDgramBatch::~CDgramBatch() = default;

size_t CDgramBatch::capacity() const { return m_impl->headers.size(); }

std::span<uint8_t> CDgramBatch::datagram(size_t index) {
    if (index >= m_received || m_impl->gone(index))
        return {};
    const size_t length = std::min<size_t>(m_impl->headers[index].msg_len, m_impl->datagramSize);
    return {m_impl->front(index) + m_impl->headroom, length};
}

std::span<uint8_t> CDgramBatch::headroom(size_t index) {
    if (index >= m_received || m_impl->gone(index))
        return {};
    return {m_impl->front(index), m_impl->headroom};
}

CSockAddrIPv4 CDgramBatch::sender(size_t index) const {
    if (index >= m_received)
        return {};
    return CSockAddrIPv4(m_impl->senders[index]);
}

bool CDgramBatch::truncated(size_t index) const {
    return index < m_received && ((m_impl->headers[index].msg_hdr.msg_flags & MSG_TRUNC) != 0 || m_impl->gone(index));
}

int CSockDgram::RecvBatch(CDgramBatch& batch) {
    CDgramBatch::Impl& impl = *batch.m_impl;
    impl.rearm(batch.m_received);
    batch.m_received = 0;
    if (m_fd < 0 || impl.headers.empty())
        return -1;
    impl.lendRoom();
    for (;;) {
        const int got =
            ::recvmmsg(m_fd, impl.headers.data(), static_cast<unsigned>(impl.headers.size()), MSG_DONTWAIT, nullptr);
        if (got >= 0) {
            impl.gather(static_cast<size_t>(got));
            batch.m_received = static_cast<size_t>(got);
            return got;
        }
        if (errno == EINTR || errno == ECONNREFUSED)
            continue;
        return wouldBlock(errno) ? 0 : -1;
    }
}

}  // namespace Quelto::Tramnet
