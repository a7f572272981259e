// The embedded web server that some cameras push their alarms to: a listener on the network reactor that
// starts one session per connection, within the limits below. Sessions read one request each; the push
// servers' one dispatch thread (PushSession.h) answers them through the handler table, one after the other, and
// each session closes once its reply has gone out.
#pragma once

#include <chrono>
#include <memory>

#include "base/HandlerPtr.h"
#include "base/PushSession.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/net/Sockets.h"

namespace Quelto::IPCWebSvr {

class CIPCWebSvr : public RPC::CPushListener {
public:
    // What one peer, and all of them, may hold of the server; what one request may hold is
    // RPC::CHttpParser::kWebServer's bound. Its cameras push one short GET at a time.
    static constexpr RPC::PushLimits kLimits{
        .connections = 128,
        .request = std::chrono::seconds(30),
        .silence = std::chrono::seconds(30),
        .grace = std::chrono::seconds(1),
        .minimumRate = 500,
        .waiting = 256,
    };

    // A server listening on `address`, with the dispatch thread running, or null when it cannot listen. It lives
    // until Close, after which none of its requests is answered.
    static RPC::THandlerPtr<CIPCWebSvr> create(const Tramnet::CSockAddrIPv4& address);

    void Close() override;

protected:
    ~CIPCWebSvr() override;
    RPC::THandlerPtr<RPC::CPushSession> createSession(Tramnet::CSockStream&& stream, const Tramnet::CSockAddrIPv4& peer,
                                                      RPC::PushServerParts parts) override;

private:
    explicit CIPCWebSvr(std::shared_ptr<RPC::CPushDispatch> dispatch);

    std::shared_ptr<RPC::CPushDispatch> m_dispatch;
};

namespace detail {
// The web server's own diagnostics: the source file and line, then the message, on standard error.
void report(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
}  // namespace detail

}  // namespace Quelto::IPCWebSvr
