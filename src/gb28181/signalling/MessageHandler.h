// The out-of-call side of our GB/T 28181 SIP server: every MESSAGE outside a dialog (keepalives, alarms, the
// answers to our queries) is answered, checked against the registry and handed by its CmdType to the handler
// that stores it; and every MANSCDP request we send leaves through sendCommand, in the one layout they share.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gb28181/signalling/Device.h"
#include "gb28181/signalling/IOBject.h"
#include "platform/sip/SipStack.h"
#include "xenolink/Version.h"

namespace RPC {
class CXmlNode;
}

namespace RPC::GB28181 {

inline constexpr const char* kManscdpContentType = "Application/MANSCDP+xml";

// A MANSCDP body: declaration 1.0 UTF-8, the root ("Query", "Control"), then CmdType, SN (the next of the
// counter) and DeviceID, then what `more` adds; printed with four blanks of indent.
std::string buildManscdp(const char* root, const char* cmdType, const std::string& deviceId,
                         const std::function<void(CXmlNode&)>& more = {});

// An incoming MANSCDP body as UTF-8 text. Devices write Chinese text in GB2312, GBK or GB18030 and say so in
// the XML declaration (in any letter case); GB18030 holds the other two, so all are read as GB18030. A body that
// declares no encoding and is not UTF-8 is read as GB18030 too. The declaration then names UTF-8.
struct ManscdpText {
    std::string utf8;
    bool chinese = false;  // it came in one of the Chinese encodings
};
ManscdpText manscdpUtf8(std::string_view body);

class CMessageHandler : public Quelto::Sipvane::ISipOutcallHandler {
public:
    static CMessageHandler* instance();

    Quelto::Bascor::CVersion getVersion() const;
    void setStack(Quelto::Sipvane::ISipvane* stack);

    // The handler of a CmdType besides those of keepalives and alarms ("Catalog", "DeviceInfo",
    // "DeviceStatus", "DeviceControl", "RecordInfo").
    void installHandler(const std::string& cmdType, std::shared_ptr<CIOBject> handler);

    void onSipOutcallReq(const Quelto::Sipvane::CSipRequestPdu& request) override;
    void onSipOutcallRsp(const Quelto::Sipvane::CSipResponsePdu& response) override;

    // A MESSAGE with a MANSCDP body from `senderUri` to `targetUri`. 0 handed to the stack, -1 failed.
    int sendOutCallReq(const std::string& body, const std::string& senderUri, const std::string& targetUri);
    // A MANSCDP request to `targetId` (the device, or one of its channels or alarm inputs) at the device's
    // registered address, from our own URI.
    int sendCommand(const Device& device, const std::string& targetId, const std::string& body);

    // The text of the root's CmdType; empty when it has none.
    static std::string getCmdType(CXmlNode* root);

private:
    CMessageHandler();
    void answer(const Quelto::Sipvane::CSipRequestPdu& request, int status);

    std::mutex m_lock;
    Quelto::Sipvane::ISipvane* m_stack = nullptr;
    std::map<std::string, std::shared_ptr<CIOBject>> m_handlers;
};

}  // namespace RPC::GB28181
