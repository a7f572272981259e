// Ownership of a reactor handler. A handler is never deleted by its owner: Close retires it, and the reactor
// frees it once a callback that runs has returned. THandlerPtr is the owner's end of that: destroying or
// resetting it closes the handler, and release hands it on unclosed.
//
//     RPC::THandlerPtr<CExpRtspClient> client(new CExpRtspClient(server, ""));
//     client->startRtspClient(url, 0);
//     client.reset();  // closed; a frame under way ends first
#pragma once

#include <memory>

namespace RPC {

struct CloseHandler {
    template <class Handler>
    void operator()(Handler* handler) const {
        handler->Close();
    }
};

template <class Handler>
using THandlerPtr = std::unique_ptr<Handler, CloseHandler>;

}  // namespace RPC
