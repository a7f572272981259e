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
    CIPCWebSvrSession(Tramnet::CSockStream&& stream, const Tramnet::CSockAddrIPv4& peer,
                      std::shared_ptr<RPC::CPushAdmission> admission);

protected:
    ~CIPCWebSvrSession() override;

private:
    std::string answer(RPC::CHttpParser& request) override;
    bool answersUnendedRequest() const override { return false; }
    void report(Ending ending, int error) override;

    CIPCWebSvrRequestHandler m_handler;
};

}  // namespace Quelto::IPCWebSvr
