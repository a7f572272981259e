// The call handler of our GB/T 28181 SIP server: it sends the INVITEs that the stream handlers build, with BYE
// and INFO inside their dialogs, and takes the devices' answers. A 200 is acknowledged first; then it goes to
// the one call that sent the INVITE (CGB28181Call), found by the call ID, with the dialog and the media port
// recorded on the INVITE's channel. A 200 that no call waits for, or that cannot be used, is ended with BYE.
// A MESSAGE inside a dialog ends that dialog's stream alone; the device's BYE loses it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "gb28181/signalling/GB28181Call.h"
#include "platform/runtime/KeyedExecutor.h"
#include "platform/sip/SipStack.h"
#include "xenolink/Version.h"

namespace RPC::GB28181 {

class CCallMsgHandler : public Quelto::Sipvane::ISipCallHandler {
public:
    static CCallMsgHandler* instance();

    Quelto::Bascor::CVersion getVersion() const;

    // The stack that requests go through; set by the SIP module at start, null while stopped.
    void setStack(Quelto::Sipvane::ISipvane* stack);

    // Sends an INVITE with the SDP offer to `requestUri` (a channel of `device`), with that Subject. The call
    // is registered for the answer before the INVITE leaves, and is then inviting. 0 sent, -1 failed (the
    // call is left idle).
    int sendInviteReq(std::string_view sdp, const std::string& requestUri, const std::string& subject,
                      CGB28181Call& call, const DevicePtr& device, const std::string& channelId);
    // BYE inside a dialog. 0 sent, -1 failed.
    int sendByeReq(int cid, int did, int tid);
    // INFO with a MANSRTSP body inside a dialog. 0 sent, -1 failed.
    int sendRecCtrReq(std::string_view body, int cid, int did, int tid);

    // Channel ID ("channelID") and host ("serverAddress", "deviceIP") of a Contact value. 0, or -1 when it
    // has neither form (sip:ID@host:port, or "ID" <sip:host:port>).
    struct ContactInfo {
        std::string channelId;
        std::string host;
    };
    static int getContactInfo(std::string_view contact, ContactInfo& out);

    // What an answer's SDP gives: the s= name, the port of the m= line of `media` ("video", "audio"), the
    // SSRC of the y= line without its first digit, and the c= address. Nothing for an answer without s=.
    struct SdpAnswer {
        std::string sessionName;
        std::optional<uint16_t> port;
        std::optional<uint32_t> ssrc;
        std::string connection;
        bool sendrecv = false;
        bool recvonly = false;
    };
    static std::optional<SdpAnswer> parseAnswer(std::string_view sdp, std::string_view media);

    void onInviteRsp(const Quelto::Sipvane::CSipResponsePdu& response) override;
    void onBye(const Quelto::Sipvane::CSipRequestPdu& request) override;
    void onInfoRsp(const Quelto::Sipvane::CSipResponsePdu& response) override;
    void onMessage(const Quelto::Sipvane::CSipRequestPdu& request) override;

    // The call side of CGB28181Call.
    void forget(const std::shared_ptr<CGB28181Call::Core>& core);
    bool dialogIsUp(int did);

private:
    CCallMsgHandler() = default;
    // ACK, then BYE, for a 200 that nobody takes.
    void refuseAnswer(const Quelto::Sipvane::CSipResponsePdu& response, const char* why);
    bool sendAck(const Quelto::Sipvane::CSipResponsePdu& response);
    Quelto::Sipvane::ISipvane* stack();
    std::shared_ptr<CGB28181Call::Core> byCid(int cid);
    std::shared_ptr<CGB28181Call::Core> byDid(int did);
    // Ends a dialog that the device ended: the call's end procedure (a MESSAGE inside it) or hangup procedure
    // (its BYE), then our BYE while the dialog is still up.
    void endDialog(const std::shared_ptr<CGB28181Call::Core>& core, int cid, int did, int tid,
                   CGB28181Call::EndProcedure CGB28181Call::Core::*which);

    std::mutex m_lock;  // the tables and the stack pointer; never held across a send or a delivery
    Quelto::Sipvane::ISipvane* m_stack = nullptr;
    std::map<int, std::shared_ptr<CGB28181Call::Core>> m_byCid;
    std::map<int, std::shared_ptr<CGB28181Call::Core>> m_byDid;
    // End procedures reach the host off the SIP workers, one device's in order, so that a host that opens or
    // queries the device from inside one does not wait for an answer queued behind itself.
    Quelto::Bascor::CKeyedExecutor m_ends{"gb28181-end", 2};
};

}  // namespace RPC::GB28181
