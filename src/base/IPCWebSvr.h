// The embedded web server that some cameras push their alarms to: a listener on the network reactor that
// starts one session per connection. Sessions read one request each, answer it through the handler table and
// close once the reply has gone out.
#pragma once

#include "platform/net/NetHandler.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/net/Sockets.h"

namespace Quelto::IPCWebSvr {

class CIPCWebSvr : public Tramnet::CNetHandler {
public:
    // A server listening on `address`, or null when it cannot listen. It lives until Close.
    static CIPCWebSvr* create(const Tramnet::CSockAddrIPv4& address);

    void Close() override;

protected:
    ~CIPCWebSvr() override;
    int handle_input(int handle) override;

private:
    CIPCWebSvr() = default;
    bool open(const Tramnet::CSockAddrIPv4& address);

    Tramnet::CSockAcceptor m_acceptor;
    Tramnet::CSockAddrIPv4 m_address;
};

namespace detail {
// The web server's own diagnostics: the source file and line, then the message, on standard error.
void report(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
}  // namespace detail

}  // namespace Quelto::IPCWebSvr
