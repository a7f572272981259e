/*
 * Sends a caller's bytes over a stream socket through a ring buffer that the calling threads and
 * the event loop share under one mutex. Put offers bytes to the socket first and queues what is
 * left, then submits an armSender command; onWritable drains the ring from the loop's side. The
 * armed flag says that such a command is outstanding, so a Put that finds it set only appends.
 * Commands are submitted after the mutex is released, and each carries a shared reference to the
 * core, which therefore outlives its sender while a command is pending.
 */
#include "platform/net/StreamSender.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/EventLoop.h"
#include "platform/net/SenderCore.h"

namespace Quelto::Tramnet {

namespace detail {

SenderCore::SenderCore(long identifier) : id(identifier), ring(CStreamSender::kBufferUnit) {}

// The caller holds the mutex and has checked that length fits the free room, as nothing here does.
// With a capacity of 32768, head 30000 and size 2000, the tail is 32000, so of 5000 bytes 768 go
// to the end and 4232 to the front.
void SenderCore::append(const uint8_t* data, size_t length) {
    const size_t capacity = ring.size();
    size_t tail = (head + size) % capacity;
    const size_t first = std::min(length, capacity - tail);
    std::memcpy(ring.data() + tail, data, first);
    std::memcpy(ring.data(), data + first, length - first);
    size += length;
}

// False means a hard socket error only; true covers both an emptied ring and a socket that takes
// no more for now, so the caller looks at size to tell them apart.
bool SenderCore::flush() {
    const size_t capacity = ring.size();
    while (size > 0 && fd >= 0) {
        // The queue may wrap; both parts go in one call.
        const size_t first = std::min(size, capacity - head);
        iovec parts[2] = {{ring.data() + head, first}, {ring.data(), size - first}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size > first ? 2 : 1;
        const ssize_t sent = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            return false;
        }
        head = (head + static_cast<size_t>(sent)) % capacity;
        size -= static_cast<size_t>(sent);
    }
    if (size == 0)
        head = 0;
    return true;
}

void SenderCore::fail() {
    if (failed)
        return;
    failed = true;
    size = 0;
    head = 0;
    if (wantFailed) {
        wantFailed = false;
        report(CStreamSender::kReportFailed);
    }
}

void SenderCore::reportIfDrained() {
    // fail() sets size to 0 as well, so without the failed test dropped bytes would be reported as
    // sent.
    if (wantDrained && size == 0 && !failed) {
        wantDrained = false;
        report(CStreamSender::kReportDrained);
    }
}

void SenderCore::report(long kind) {
    if (handlerId != 0)
        CNetHandler::PostMessage(handlerId, kind, 0, id);
}

// Each true return clears armed first, so that the next Put that leaves bytes queued submits a new
// command. False keeps it set while bytes still wait.
bool SenderCore::onWritable() {
    std::lock_guard lock(mutex);
    if (fd < 0 || failed) {
        armed = false;
        return true;
    }
    if (!flush())
        fail();
    if (size > 0 && !failed)
        return false;
    armed = false;
    reportIfDrained();
    return true;
}

void SenderCore::onHangUp() {
    std::lock_guard lock(mutex);
    armed = false;
    if (fd >= 0)
        fail();
}

void SenderCore::onUnwatched() {
    std::lock_guard lock(mutex);
    armed = false;
}

}  // namespace detail

CStreamSender::CStreamSender() : m_core(std::make_shared<detail::SenderCore>(detail::newSenderId())) {}

std::unique_ptr<CStreamSender> CStreamSender::Create() { return std::unique_ptr<CStreamSender>(new CStreamSender); }

CStreamSender::~CStreamSender() { Detach(); }

long CStreamSender::GetID() const { return m_core->id; }

int CStreamSender::Attach(CNetHandler& handler, const CSock& socket) {
    // Both checks come before Detach, so a refused call leaves the present attachment as it is.
    if (!socket.IsOpen() || handler.GetID() == 0)
        return -1;
    Detach();
    std::lock_guard lock(m_core->mutex);
    m_core->fd = socket.GetHandle();
    m_core->handlerId = handler.GetID();
    m_core->loop = detail::EventLoop::of(handler);
    m_core->failed = false;
    m_core->armed = false;
    return 0;
}

void CStreamSender::Detach() {
    detail::Command command;
    detail::EventLoop* loop = nullptr;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->fd < 0)
            return;
        loop = m_core->loop;
        command.kind = detail::Command::Kind::dropSender;
        command.target = m_core->handlerId;
        command.fd = m_core->fd;
        command.sender = m_core;
        m_core->fd = -1;
        m_core->handlerId = 0;
        m_core->armed = false;
        m_core->wantDrained = false;
        m_core->wantFailed = false;
    }
    if (loop != nullptr)
        loop->submit(std::move(command));
}

void CStreamSender::Clear() {
    std::lock_guard lock(m_core->mutex);
    m_core->size = 0;
    m_core->head = 0;
}

int CStreamSender::SetBufferSize(unsigned units) {
    if (units == 0 || units > kMaxBufferUnits)
        return -1;
    std::lock_guard lock(m_core->mutex);
    const size_t capacity = size_t{units} * kBufferUnit;
    if (capacity < m_core->size)
        return -1;
    if (capacity == m_core->ring.size())
        return 0;
    std::vector<uint8_t> ring(capacity);
    // The queue is copied in order to the front of the new ring, so a wrapped one comes out in one
    // piece and head can become 0.
    const size_t first = std::min(m_core->size, m_core->ring.size() - m_core->head);
    std::memcpy(ring.data(), m_core->ring.data() + m_core->head, first);
    std::memcpy(ring.data() + first, m_core->ring.data(), m_core->size - first);
    m_core->ring = std::move(ring);
    m_core->head = 0;
    return 0;
}

unsigned CStreamSender::GetBufferSize() const {
    std::lock_guard lock(m_core->mutex);
    return static_cast<unsigned>(m_core->ring.size() / kBufferUnit);
}

int CStreamSender::Put(const void* data, size_t length) {
    if (data == nullptr && length > 0)
        return -1;
    detail::Command arm;
    detail::EventLoop* loop = nullptr;
    {
        std::lock_guard lock(m_core->mutex);
        detail::SenderCore& core = *m_core;
        // The whole length must fit the free room even if the socket could take it at once:
        // whatever send leaves over can then be appended without another check.
        if (core.fd < 0 || core.failed || length > core.ring.size() - core.size)
            return -1;
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (core.size == 0 && length > 0) {
            // Nothing waits in front, so the socket may take the bytes at once.
            const ssize_t sent = ::send(core.fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                core.fail();
                return -1;
            }
            const size_t taken = sent > 0 ? static_cast<size_t>(sent) : 0;
            bytes += taken;
            length -= taken;
        }
        core.append(bytes, length);
        core.reportIfDrained();
        if (core.size == 0 || core.armed)
            return 0;
        // Set before the mutex is released, so that a Put on another thread does not submit a
        // second command in between.
        core.armed = true;
        arm.kind = detail::Command::Kind::armSender;
        arm.target = core.handlerId;
        arm.fd = core.fd;
        arm.sender = m_core;
        loop = core.loop;
    }
    if (loop != nullptr)
        loop->submit(std::move(arm));
    return 0;
}

void CStreamSender::WaitBufferSize() {
    std::lock_guard lock(m_core->mutex);
    m_core->wantDrained = true;
    m_core->reportIfDrained();
}

void CStreamSender::WaitException() {
    std::lock_guard lock(m_core->mutex);
    // A failure that came before the request is answered here, since fail() posts only for a
    // request already made.
    if (m_core->failed && m_core->handlerId != 0) {
        m_core->report(kReportFailed);
        return;
    }
    m_core->wantFailed = true;
}

}  // namespace Quelto::Tramnet
