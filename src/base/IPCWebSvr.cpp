#include "base/IPCWebSvr.h"

#include <cerrno>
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

CIPCWebSvr* CIPCWebSvr::create(const Tramnet::CSockAddrIPv4& address) {
    auto* server = new CIPCWebSvr;  // the reactor deletes it after Close
    if (!server->open(address)) {
        server->Close();
        return nullptr;
    }
    return server;
}

CIPCWebSvr::~CIPCWebSvr() = default;

bool CIPCWebSvr::open(const Tramnet::CSockAddrIPv4& address) {
    m_address = address;
    if (m_acceptor.Open(address) != 0) {
        const std::string reason = std::error_code(errno, std::generic_category()).message();
        detail::report(__FILE__, __LINE__, "open listen socket error %s\n", reason.c_str());
        return false;
    }
    if (RegisterSock(m_acceptor.GetHandle(), kEventRead) != 0)
        return false;
    std::printf("Start Http Server success! listen port: %d\n", address.GetPort());
    std::fflush(stdout);
    return true;
}

void CIPCWebSvr::Close() {
    if (m_acceptor.IsOpen())
        RemoveSock(m_acceptor.GetHandle());
    CNetHandler::Close();
}

int CIPCWebSvr::handle_input(int) {
    Tramnet::CSockStream stream;
    Tramnet::CSockAddrIPv4 peer;
    if (m_acceptor.Accept(stream, &peer) != 0)
        return 0;  // another loop's wake-up, or a peer that left before it was taken
    auto* session = new CIPCWebSvrSession(std::move(stream), peer);  // it deletes itself once closed
    session->start();
    return 0;
}

}  // namespace Quelto::IPCWebSvr
