// Registration of GB/T 28181 devices: a REGISTER is challenged with an MD5 digest, one whose digest verifies
// against our password is accepted with 200 and puts (or moves) the device into the registry, which then asks
// it for its catalog; Expires 0 removes it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/sip/SipStack.h"
#include "xenolink/Version.h"

namespace RPC::GB28181 {

// The realm of our challenge.
inline constexpr const char* kRealm = "27455969";

class CRegisterHandler : public Quelto::Sipvane::ISipPasRegisterHandler {
public:
    static CRegisterHandler* instance();

    Quelto::Bascor::CVersion getVersion() const;
    // The stack that answers go through, and the password that digests are checked against.
    void setStack(Quelto::Sipvane::ISipvane* stack, std::string password);

    void onRegisterReq(const Quelto::Sipvane::CSipRequestPdu& request, const std::string& remoteIp,
                       int remotePort) override;

    // Seconds of an Expires text: 60 for an empty one, else its leading digits (0 without any).
    static int getExpiresValue(const std::string& text);

private:
    CRegisterHandler() = default;
    void onRegister(const Quelto::Sipvane::CSipRequestPdu& request, const std::string& remoteIp, int remotePort,
                    const std::string& deviceId);
    void onRegisterOk(const Quelto::Sipvane::CSipRequestPdu& request, const std::string& remoteIp, int remotePort,
                      const std::string& deviceId);
    // Records the registration (removes the device, for expires 0), sends the 200 `ok` and then asks the
    // device for its catalog. A device that this call put into the registry leaves it again when the 200
    // cannot be sent. The result says whether the registry changed as asked and the 200 went.
    bool AddDevice(const std::string& id, const std::string& ip, int port, int expires,
                   Quelto::Sipvane::ISipvane& stack, std::unique_ptr<Quelto::Sipvane::CSipResponsePdu> ok);

    std::mutex m_lock;
    Quelto::Sipvane::ISipvane* m_stack = nullptr;
    std::string m_password;
};

}  // namespace RPC::GB28181
