// One connection of the embedded web server, from accept to close, on the reactor thread of its handler.
#pragma once

#include <array>
#include <memory>

#include "base/HttpParser.h"
#include "base/IPCWebSvrRequestHandler.h"
#include "platform/net/NetHandler.h"
#include "platform/net/Sockets.h"
#include "platform/net/StreamSender.h"

namespace Quelto::IPCWebSvr {

class CIPCWebSvrSession : public Tramnet::CNetHandler {
public:
    // The session takes over the accepted stream.
    CIPCWebSvrSession(Tramnet::CSockStream&& stream, const Tramnet::CSockAddrIPv4& peer);

    // Watches the stream for a request; a connection silent for kIdleUs is closed.
    void start();

    static constexpr uint64_t kIdleUs = 30'000'000;

protected:
    ~CIPCWebSvrSession() override;
    int handle_input(int handle) override;
    int handle_input_timeout(int handle) override;
    int handle_message(long id, long message, long argument) override;

private:
    void process();
    void sendResponse(const std::string& response);
    // Detaches the sender, ends the watch and retires the handler, the first time only.
    void closeOnce();

    Tramnet::CSockStream m_stream;
    std::unique_ptr<Tramnet::CStreamSender> m_sender;
    Tramnet::CSockAddrIPv4 m_peer;
    RPC::CHttpParser m_request{RPC::CHttpParser::kWebServer};
    CIPCWebSvrRequestHandler m_handler;
    bool m_answering = false;  // a reply is going out; further input is not read as a request
    bool m_closed = false;
    std::array<char, 32768> m_buffer{};
};

}  // namespace Quelto::IPCWebSvr
