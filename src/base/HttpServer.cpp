#include "base/HttpServer.h"

#include <mutex>

#include "base/IPCWebSvr.h"
#include "base/Log.h"

CHttpServer* CHttpServer::instance(const char* address) {
    static std::mutex mutex;
    static CHttpServer* server = nullptr;  // lives as long as the process
    // At unload the web server stops, and its thread with it, before the handlers' owners go.
    struct StopAtUnload {
        ~StopAtUnload() {
            RPC::THandlerPtr<Quelto::IPCWebSvr::CIPCWebSvr> stopped;
            {
                std::lock_guard lock(mutex);
                if (server != nullptr)
                    stopped = server->stop();
            }
            // Outside the lock: a handler still running, which the stop waits for, may ask for the server.
            stopped.reset();
        }
    };
    static StopAtUnload stopAtUnload;
    std::lock_guard lock(mutex);
    if (server == nullptr)
        server = new CHttpServer(address != nullptr ? address : "0.0.0.0");
    else if (!server->m_listening.load() && !server->m_stopped)
        server->listen();
    return server;
}

RPC::THandlerPtr<Quelto::IPCWebSvr::CIPCWebSvr> CHttpServer::stop() {
    m_stopped = true;
    m_listening = false;
    return std::move(m_server);
}

CHttpServer::CHttpServer(const char* address) {
    XL_LOG(RPC::kLogInfo, "CHttpServer()  pHttpSrvAddr:%s\n", address);
    listen();
}

void CHttpServer::listen() {
    m_server = Quelto::IPCWebSvr::CIPCWebSvr::create(Quelto::Tramnet::CSockAddrIPv4(nullptr, kPort));
    m_listening = m_server != nullptr;
    if (!m_listening)
        XL_LOG(RPC::kLogError, " start http server error\n");
}

void CHttpServer::attachHandlerThunk(const char* pattern, Quelto::IPCWebSvr::IPCWebSvrHandler handler, void* userData) {
    if (m_listening.load())
        Quelto::IPCWebSvr::CIPCWebSvrRequestHandler::attachHandler(pattern, handler, userData);
}
