#include "base/IPCWebSvr.h"

#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "base/IPCWebSvrSession.h"

namespace Quelto::IPCWebSvr {

namespace detail {

void report(const char* file, int line, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::fprintf(stderr, "%s:%d %s", file, line, message);
}

}  // namespace detail

CIPCWebSvr::CIPCWebSvr(std::shared_ptr<RPC::CPushDispatch> dispatch)
    : CPushListener(kLimits, dispatch), m_dispatch(std::move(dispatch)) {}

RPC::THandlerPtr<CIPCWebSvr> CIPCWebSvr::create(const Tramnet::CSockAddrIPv4& address) {
    RPC::THandlerPtr<CIPCWebSvr> server(
        new CIPCWebSvr(std::make_shared<RPC::CPushDispatch>(&CIPCWebSvrSession::answer)));
    if (!server->m_dispatch->open()) {
        detail::report(__FILE__, __LINE__, "cannot start the server's thread\n");
        return nullptr;
    }
    if (const int error = server->open(address, 128); error != 0) {
        const std::string reason = std::error_code(error, std::generic_category()).message();
        detail::report(__FILE__, __LINE__, "open listen socket error %s\n", reason.c_str());
        return nullptr;
    }
    std::printf("Start Http Server success! listen port: %d\n", address.GetPort());
    std::fflush(stdout);
    return server;
}

void CIPCWebSvr::Close() {
    // What is queued gets no answer, and a handler under way on the dispatch thread ends first, unless this is
    // that thread (a handler that closes the server): that is the only thread it waits for.
    m_dispatch->close();
    CPushListener::Close();
}

CIPCWebSvr::~CIPCWebSvr() = default;

RPC::THandlerPtr<RPC::CPushSession> CIPCWebSvr::createSession(Tramnet::CSockStream&& stream,
                                                              const Tramnet::CSockAddrIPv4& peer,
                                                              RPC::PushServerParts parts) {
    return RPC::THandlerPtr<RPC::CPushSession>(new CIPCWebSvrSession(std::move(stream), peer, std::move(parts)));
}

}  // namespace Quelto::IPCWebSvr
