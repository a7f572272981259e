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

RPC::THandlerPtr<CIPCWebSvr> CIPCWebSvr::create(const Tramnet::CSockAddrIPv4& address) {
    RPC::THandlerPtr<CIPCWebSvr> server(new CIPCWebSvr);
    if (const int error = server->open(address, 128); error != 0) {
        const std::string reason = std::error_code(error, std::generic_category()).message();
        detail::report(__FILE__, __LINE__, "open listen socket error %s\n", reason.c_str());
        return nullptr;
    }
    std::printf("Start Http Server success! listen port: %d\n", address.GetPort());
    std::fflush(stdout);
    return server;
}

CIPCWebSvr::~CIPCWebSvr() = default;

RPC::THandlerPtr<RPC::CPushSession> CIPCWebSvr::createSession(Tramnet::CSockStream&& stream,
                                                              const Tramnet::CSockAddrIPv4& peer,
                                                              std::shared_ptr<RPC::CPushAdmission> admission) {
    return RPC::THandlerPtr<RPC::CPushSession>(new CIPCWebSvrSession(std::move(stream), peer, std::move(admission)));
}

}  // namespace Quelto::IPCWebSvr
