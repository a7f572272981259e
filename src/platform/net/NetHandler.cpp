#include "platform/net/NetHandler.h"

#include <sys/socket.h>

#include <future>

#include "platform/net/EventLoop.h"

namespace Quelto::Tramnet {

using detail::Command;

CNetHandler::CNetHandler(long neighbour) : m_state(std::make_unique<detail::HandlerState>()) {
    detail::LoopPool* pool = detail::LoopPool::acquire();
    if (pool == nullptr)
        return;  // the process is ending
    const long index = neighbour > 0 ? neighbour % detail::kIdStride : detail::kSenderTag;
    m_loop = index != detail::kSenderTag ? pool->loop(static_cast<unsigned>(index)) : nullptr;
    if (m_loop == nullptr)
        m_loop = &pool->leastLoaded();
    m_id = detail::newHandlerId(m_loop->index());
    m_loop->handlers.fetch_add(1, std::memory_order_relaxed);
    if (m_loop->isCurrent()) {
        m_loop->adopt(*this);
        return;
    }
    Command command;
    command.kind = Command::Kind::attach;
    command.target = m_id;
    command.handler = this;
    m_loop->post(std::move(command));
}

CNetHandler::~CNetHandler() {
    // Normally the loop has let go of the handler before it frees it. One destroyed without Close is taken
    // off its loop here, so that nothing calls it afterwards.
    if (m_loop == nullptr || m_state->finished || detail::LoopPool::get() == nullptr)
        return;
    if (m_loop->isCurrent()) {
        m_loop->forget(*this);
        return;
    }
    std::promise<void> done;
    Command command;
    command.kind = Command::Kind::detach;
    command.target = m_id;
    command.done = &done;
    if (m_loop->post(std::move(command)))
        done.get_future().wait();
}

int CNetHandler::RegisterSock(int handle, int mask, uint64_t timeoutUs) {
    if (m_loop == nullptr || handle < 0 || m_closing.load(std::memory_order_acquire))
        return -1;
    if (m_loop->isCurrent())
        return m_loop->watch(*this, handle, mask, timeoutUs);
    // The loop adds it later; what can be known now is whether the handle is a socket at all.
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return -1;
    Command command;
    command.kind = Command::Kind::watch;
    command.target = m_id;
    command.fd = handle;
    command.mask = mask;
    command.timeoutUs = timeoutUs;
    return m_loop->post(std::move(command)) ? 0 : -1;
}

int CNetHandler::RemoveSock(int handle) {
    if (m_loop == nullptr || handle < 0)
        return -1;
    if (m_loop->isCurrent())
        return m_loop->unwatch(*this, handle);
    Command command;
    command.kind = Command::Kind::unwatch;
    command.target = m_id;
    command.fd = handle;
    return m_loop->post(std::move(command)) ? 0 : -1;
}

void CNetHandler::Close() {
    // Once the flag is set the loop may retire and delete the handler at any moment, so nothing of it is
    // read after that.
    detail::EventLoop* const loop = m_loop;
    const long id = m_id;
    if (m_closing.exchange(true, std::memory_order_acq_rel) || loop == nullptr)
        return;
    Command command;
    command.kind = Command::Kind::close;
    command.target = id;
    loop->post(std::move(command));
}

int CNetHandler::PostMessage(long target, long message, long argument, long source) {
    detail::LoopPool* pool = detail::LoopPool::get();
    if (pool == nullptr || target <= 0)
        return -1;
    detail::EventLoop* loop = pool->loop(static_cast<unsigned>(target % detail::kIdStride));
    if (loop == nullptr)
        return -1;
    Command command;
    command.kind = Command::Kind::message;
    command.target = target;
    command.message = message;
    command.argument = argument;
    command.source = source;
    return loop->post(std::move(command)) ? 0 : -1;
}

int CNetHandler::handle_input(int) { return -1; }
int CNetHandler::handle_output(int) { return -1; }
int CNetHandler::handle_exception(int) { return -1; }
int CNetHandler::handle_input_timeout(int) { return -1; }
int CNetHandler::handle_message(long, long, long) { return -1; }

int CNetHandler::handle_close(int) { return 0; }

void detail::FreeHandler::operator()(CNetHandler* handler) const { delete handler; }

}  // namespace Quelto::Tramnet
