// One connection of the embedded web server, from accept to close, on the reactor thread of its handler.
#pragma once

#include <memory>
#include <string>

#include "base/IPCWebSvrRequestHandler.h"
#include "base/PushSession.h"

namespace Quelto::IPCWebSvr {

class CIPCWebSvrSession : public RPC::CPushSession {
public:
    // The session takes over the accepted stream.
    CIPCWebSvrSession(Tramnet::CSockStream&& stream, const Tramnet::CSockAddrIPv4& peer, RPC::PushServerParts parts);

    // The reply to a whole request, by the handler table, on the server's thread; nothing for a method other
    // than GET and POST, and for a bare document pushed without a head, which expects no answer.
    static std::string answer(RPC::CHttpParser& request, Tramnet::CSockAddrIPv4& peer);

protected:
    ~CIPCWebSvrSession() override;

private:
    bool answersUnendedRequest() const override { return false; }
    void report(Ending ending, int error) override;
};

}  // namespace Quelto::IPCWebSvr
