// The SIP server of the KZPL video platform. Devices register with it (digest credentials), say with MESSAGE
// keepalives that they are alive, and are asked for live video with an INVITE whose "Application/VMCP" body
// names the port to send to; a BYE ends the stream. It runs a SIP stack of its own, on its own "ServerPort",
// beside the GB/T 28181 server.
//
// A device has one live stream. The first stream source that starts opens it (a port and an INVITE), later ones
// of the same device join it, whatever their channel or client, and the last one to stop sends the BYE. When the
// device refuses the INVITE they stay attached, and the next start invites again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/sip/SipStack.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Version.h"

namespace RPC::KZPL {

class CProtocolService;

using FrameProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

class CSipPasRegisterHandler final : public Quelto::Sipvane::ISipPasRegisterHandler {
public:
    explicit CSipPasRegisterHandler(CProtocolService& service) : m_service(service) {}
    Quelto::Bascor::CVersion getVersion() const;
    void onRegisterReq(const Quelto::Sipvane::CSipRequestPdu& request, const std::string& remoteIp,
                       int remotePort) override;

private:
    CProtocolService& m_service;
};

// Answers to the service's INVITEs; what devices send inside a dialog needs nothing of it.
class CSipCallHandler final : public Quelto::Sipvane::ISipCallHandler {
public:
    CSipCallHandler(CProtocolService& service, Quelto::Sipvane::ISipvane& stack) : m_service(service), m_stack(stack) {}
    Quelto::Bascor::CVersion getVersion() const;
    void onInviteRsp(const Quelto::Sipvane::CSipResponsePdu& response) override;
    void onBye(const Quelto::Sipvane::CSipRequestPdu&) override {}
    void onInfoRsp(const Quelto::Sipvane::CSipResponsePdu&) override {}
    void onMessage(const Quelto::Sipvane::CSipRequestPdu& request) override;

private:
    CProtocolService& m_service;
    Quelto::Sipvane::ISipvane& m_stack;
};

class CSipOutcallHandler final : public Quelto::Sipvane::ISipOutcallHandler {
public:
    explicit CSipOutcallHandler(CProtocolService& service) : m_service(service) {}
    Quelto::Bascor::CVersion getVersion() const;
    void onSipOutcallReq(const Quelto::Sipvane::CSipRequestPdu& request) override;
    void onSipOutcallRsp(const Quelto::Sipvane::CSipResponsePdu&) override {}

private:
    CProtocolService& m_service;
};

class CProtocolService {
public:
    // The process's service, made by the first call from the settings: "ServerIP", "ServerID", "ServerPort" and
    // "AuthType" (logged only), "AuthPassword" (what devices register with) and "AuthRealm" (the digest realm;
    // "ServerID" when absent). Without one of the first four, or without a password, the server does not start
    // and the log says why. Later calls ignore the argument.
    static CProtocolService* instance(const Json::Value& settings);
    static CProtocolService* instance() { return instance(Json::Value()); }

    // At the library's end: the stack calls none of the service's handlers any more.
    ~CProtocolService();
    CProtocolService(const CProtocolService&) = delete;
    CProtocolService& operator=(const CProtocolService&) = delete;

    // Adds the "state", "deviceID" and "devicePort" of the device named by "deviceIP" to the table when it is
    // known; true when it is online (it has registered and sent a keepalive since).
    bool queryDeviceInfo(Json::Value& table);
    // Starts the device's live stream for `proc`, or joins `proc` to the stream that the device has already.
    // The request carries "deviceIP", "streamType", "channelID" and "translateMode" ("TCP" or "UDP"). True once
    // the INVITE has left (or the stream was joined); false for a device that is not online, without a free
    // media port, when the INVITE cannot be sent, or when the stream has no room for another `proc`.
    bool startMonitor(const Json::Value& request, const FrameProc& proc);
    // Takes `proc` off the device's stream; the last one ends it (BYE, receiver, port). Once this has returned
    // `proc` is not called again, unless this was called from inside it. Always true.
    bool stopMonitor(const Json::Value& table, const FrameProc& proc);

    // Whether the SIP server runs, and on which port.
    bool isRunning() const { return m_stack && m_stack->isRunning(); }
    uint16_t sipPort() const { return m_stack ? m_stack->localPort() : 0; }

    // From the stack's handlers.
    void onRegisterReq(const Quelto::Sipvane::CSipRequestPdu& request, const std::string& remoteIp, int remotePort);
    void onSipOutcallReq(const Quelto::Sipvane::CSipRequestPdu& request);
    void onInviteRsp(const Quelto::Sipvane::CSipResponsePdu& response);

private:
    struct InviteInfo {
        int cid = 0;
        int did = 0;
        int tid = 0;
    };
    struct DeviceGroupItem {
        int state = 0;  // 1 registered, 2 alive (a keepalive since)
        int port = 0;
        std::string ip;
        std::string deviceID;
    };
    class DeviceStream;

    explicit CProtocolService(const Json::Value& settings);
    void InitSipvane(const Json::Value& settings);
    void sendRegisterOk(const Quelto::Sipvane::CSipRequestPdu& request);
    void answer(const Quelto::Sipvane::CSipPdu& request, int status);
    // Whether `deviceId` registered from another address than `ip`, and not from `ip` too.
    bool registeredElsewhere(const std::string& deviceId, const std::string& ip) const;
    // Whether a device registered from `ip`, or has a stream there.
    bool namesAnotherDevice(const std::string& ip) const;
    bool sendInviteReq(const std::string& body, const std::string& uri, DeviceStream& stream);
    bool sendInCall(const char* method, const InviteInfo& dialog);
    bool sendByeReq(const InviteInfo& dialog);
    // The device stream's fan-out hooks: a port and the INVITE; the BYE, the receiver and the port.
    bool openStream(DeviceStream& stream);
    bool closeStream(DeviceStream& stream);

    std::unique_ptr<Quelto::Sipvane::ISipvane> m_stack;
    std::string m_serverIp;
    std::string m_realm;
    std::string m_password;
    std::unique_ptr<CSipPasRegisterHandler> m_registerHandler;
    std::unique_ptr<CSipCallHandler> m_callHandler;
    std::unique_ptr<CSipOutcallHandler> m_outcallHandler;

    // Guards both tables; never held while a message is built or sent, nor while the receivers are called.
    mutable std::mutex m_mutex;
    std::map<std::string, DeviceGroupItem> m_deviceGroup;  // by device IP
    // By device IP; a device's entry stays once made, open or closed, so that every start and stop of the
    // device meets the same fan-out.
    std::map<std::string, std::shared_ptr<DeviceStream>> m_monitorInfo;
};

}  // namespace RPC::KZPL
