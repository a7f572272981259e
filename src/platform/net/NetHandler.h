// The base of every object that the reactor drives. A handler lives on one of the reactor's few event-loop
// threads for its whole life: its socket events, input time-outs, messages and its close all arrive there,
// one at a time, so the packet path needs no lock. Other threads talk to it by posting messages to its ID.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "xenolink/Export.h"

namespace Quelto::Tramnet {

class CNetHandler;

namespace detail {
class EventLoop;
struct HandlerState;
// How a loop frees a handler once its handle_close has returned.
struct FreeHandler {
    void operator()(CNetHandler* handler) const;
};
}  // namespace detail

class XL_PLATFORM_API CNetHandler {
public:
    // What RegisterSock watches a socket for.
    static constexpr int kEventRead = 1;
    static constexpr int kEventWrite = 2;

    CNetHandler() : CNetHandler(0) {}
    // On the loop of the handler `neighbour`, so that the messages between the two stay on one thread; on the
    // least loaded loop when `neighbour` is 0 or not a handler's identifier.
    explicit CNetHandler(long neighbour);
    CNetHandler(const CNetHandler&) = delete;
    CNetHandler& operator=(const CNetHandler&) = delete;

    // The handler's identifier, never reused in the process; messages are posted to it.
    long GetID() const { return m_id; }

    // Watches `handle` for what `mask` names: handle_input when it is readable, handle_output when it is
    // writable, handle_input_timeout when nothing has arrived on it for `timeoutUs` microseconds (never when
    // 0). Registering a watched socket again replaces its mask and time-out. 0, or -1 for a bad handle or a
    // closed handler.
    int RegisterSock(int handle, int mask, uint64_t timeoutUs = 0);
    // Ends the watch on `handle`. From the handler's own thread no callback for it follows; from another
    // thread one that is already running may still end.
    int RemoveSock(int handle);

    // Retires the handler, from any thread and from inside its own callbacks: no callback starts after it,
    // messages posted from now on are dropped, and handle_close follows on the handler's thread once a
    // callback that is running has returned; the loop frees the handler after that. An owner holds a handler
    // in a THandlerPtr, whose end calls this. Called from another thread, the handler may be gone by the time
    // Close returns, so the caller drops its pointer; an override does its own work first and calls this
    // last.
    virtual void Close();

    // Queues a message for the handler `target`; its handle_message (source, message, argument) runs on
    // the handler's thread. 0, or -1 when `target` cannot be a handler. A message for a handler that is
    // closed or gone is dropped.
    static int PostMessage(long target, long message, long argument = 0, long source = 0);

protected:
    virtual ~CNetHandler();

    // Socket callbacks. -1 ends the watch on that socket (never the handler); the base answers -1.
    virtual int handle_input(int handle);
    virtual int handle_output(int handle);
    // Once per watched socket, when it fails or its peer has closed (after handle_input has had the
    // remaining bytes, whose Recv then turns negative); the watch ends with it.
    virtual int handle_exception(int handle);
    // After the socket's time-out without input; 0 watches for another time-out, -1 ends the watch.
    virtual int handle_input_timeout(int handle);
    // Last of all, after Close; the handler's sockets are no longer watched, and once it returns the loop
    // frees the handler. `handle` is -1.
    virtual int handle_close(int handle);
    // A message posted to this handler; `id` is the sender's identifier, 0 when it gave none.
    virtual int handle_message(long id, long message, long argument);

private:
    friend class detail::EventLoop;
    friend struct detail::FreeHandler;

    long m_id = 0;
    detail::EventLoop* m_loop = nullptr;
    std::atomic<bool> m_closing{false};
    std::unique_ptr<detail::HandlerState> m_state;  // touched only on the handler's thread
};

// The owner's end of a handler: destroying or resetting it closes the handler, and release hands it on
// unclosed. What closes a handler some other way (it may close itself) must not be held in one.
//
//     THandlerPtr<CExampleHandler> handler(new CExampleHandler);
//     handler.reset();  // closed; a callback under way ends first, and the loop frees it
struct CloseHandler {
    void operator()(CNetHandler* handler) const { handler->Close(); }
};

template <class Handler>
using THandlerPtr = std::unique_ptr<Handler, CloseHandler>;

}  // namespace Quelto::Tramnet
