// The process's one embedded web server, on TCP port 8181, through which brand event handles register the
// handlers for the alarm pushes they told their cameras to send.
//
//     CHttpServer::instance(localIp)->attachHandlerThunk("/cgi-bin/test.cgi?action=query*", onAlarm, this);
#pragma once

#include <atomic>
#include <cstdint>

#include "base/HandlerPtr.h"
#include "base/IPCWebSvrRequestHandler.h"

namespace Quelto::IPCWebSvr {
class CIPCWebSvr;
}

class CHttpServer {
public:
    static constexpr uint16_t kPort = 8181;

    // The server, created on first use. It listens on every local address, whatever address is given (the
    // address only says which one the caller told its camera), and it is never replaced; a call after a
    // failed start tries to listen again.
    static CHttpServer* instance(const char* address);

    // Whether the server listens now.
    bool isListening() const { return m_listening.load(); }
    // Registers the handler for URIs that match `pattern`, when the server listens; otherwise nothing.
    void attachHandlerThunk(const char* pattern, Quelto::IPCWebSvr::IPCWebSvrHandler handler, void* userData);

private:
    explicit CHttpServer(const char* address);
    void listen();
    // For good, at unload: the server to close, which ends its listening and its thread.
    RPC::THandlerPtr<Quelto::IPCWebSvr::CIPCWebSvr> stop();

    RPC::THandlerPtr<Quelto::IPCWebSvr::CIPCWebSvr> m_server;  // kept for the life of the process
    std::atomic<bool> m_listening{false};
    bool m_stopped = false;  // at unload, for good
};
