#include "kzpl/KZPLProtocolService.h"

#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/FanOut.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Url.h"
#include "kzpl/KZPLLiveStreamService.h"
#include "kzpl/KZPLMessages.h"
#include "platform/runtime/LogLimiter.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::KZPL {

using Quelto::Sipvane::CSipPdu;
using Quelto::Sipvane::CSipRequestPdu;
using Quelto::Sipvane::CSipResponsePdu;
using Quelto::Sipvane::HeaderValues;
using Quelto::Stream::CMediaFrame;

namespace {

constexpr const char* kUserAgent = "Quelto UAS/3.0";
constexpr const char* kInviteContentType = "Application/VMCP";
// The registration check is the digest challenge, whatever "AuthType" says.
constexpr int kRegisterAuthType = 2;
// What the service reads of a keepalive's and of an INVITE answer's body.
constexpr size_t kMessageBodyLimit = 4095;
constexpr size_t kAnswerBodyLimit = 1023;
constexpr size_t kServerIpLimit = 31;

// The server's SIP stack after the library's end (see ~CProtocolService).
Quelto::Sipvane::ISipvane* g_keptStack = nullptr;

// The request of the start under way on this thread: the open that the start runs, if it is the one to open the
// device's stream, asks for what it names.
thread_local const Json::Value* t_startRequest = nullptr;

std::string printed(const Json::Value& table) { return Json::FastWriter().write(table); }

// What anyone can make us say, from any address: a REGISTER without a device's credentials, a MESSAGE of no
// registered device.
Quelto::Bascor::CLogLimiter& g_challengedLines =
    *new Quelto::Bascor::CLogLimiter("KZPL: lines of REGISTERs without a device's credentials");
Quelto::Bascor::CLogLimiter& g_strangerLines =
    *new Quelto::Bascor::CLogLimiter("KZPL: lines of MESSAGEs of no registered device");

}  // namespace

// The one live stream of a device: the stream sources' frame callbacks and, while it is open, its request,
// port and dialog. The receiver hands it every frame, and it passes each on to them.
class CProtocolService::DeviceStream final : public IFrameSink, public std::enable_shared_from_this<DeviceStream> {
public:
    enum class State { inviting, running, stopped };

    explicit DeviceStream(CProtocolService& service)
        : sources({.open = [this, &service] { return service.openStream(*this); },
                   .close = [this, &service] { return service.closeStream(*this); }}) {}

    void onFrame(const CMediaFrame& frame) override { sources(frame); }

    TFanOut<const CMediaFrame&> sources;
    std::atomic<int> cid{0};  // of the INVITE that opened it; 0 while closed

    // Orders the answer to the INVITE against the end of the stream, so that a receiver is opened only for a
    // stream that still has sources and is always closed again.
    std::mutex ops;
    Json::Value request;           // of the open stream, with our "port"; under ops
    int port = -1;                 // held while it is open, until it is closed or refused; under ops
    State state = State::stopped;  // under ops
    InviteInfo dialog;             // under ops
};

// --- handlers

Quelto::Bascor::CVersion CSipPasRegisterHandler::getVersion() const {
    return Quelto::Component::makeVersion("CSipPasRegisterHandler", Quelto::Component::Versions::kKzplSip);
}

void CSipPasRegisterHandler::onRegisterReq(const CSipRequestPdu& request, const std::string& remoteIp, int remotePort) {
    m_service.onRegisterReq(request, remoteIp, remotePort);
}

Quelto::Bascor::CVersion CSipCallHandler::getVersion() const {
    return Quelto::Component::makeVersion("CSipCallHandler", Quelto::Component::Versions::kKzplSip);
}

void CSipCallHandler::onInviteRsp(const CSipResponsePdu& response) { m_service.onInviteRsp(response); }

void CSipCallHandler::onMessage(const CSipRequestPdu& request) {
    if (auto response = m_stack.buildResponse(request.getTid(), 200))
        m_stack.sendResponse(std::move(response));
}

Quelto::Bascor::CVersion CSipOutcallHandler::getVersion() const {
    return Quelto::Component::makeVersion("CSipCallHandler", Quelto::Component::Versions::kKzplSip);
}

void CSipOutcallHandler::onSipOutcallReq(const CSipRequestPdu& request) { m_service.onSipOutcallReq(request); }

// --- start-up

CProtocolService* CProtocolService::instance(const Json::Value& settings) {
    // The receivers are made first, so that they go after the server, whose handlers start them.
    CLiveStreamService::instance();
    static std::mutex creation;
    static std::unique_ptr<CProtocolService> service;  // ends with the library
    std::lock_guard lock(creation);
    if (!service)
        service.reset(new CProtocolService(settings));
    return service.get();
}

CProtocolService::~CProtocolService() {
    if (m_stack) {
        // No handler runs once these return: what comes from now on the stack answers itself.
        m_stack->detachHandler(Quelto::Sipvane::HandlerKind::registration);
        m_stack->detachHandler(Quelto::Sipvane::HandlerKind::call);
        m_stack->detachHandler(Quelto::Sipvane::HandlerKind::outcall);
        // The stack itself stays to the end of the process, with the platform's loops: stopped now, it would
        // drop what is still queued, such as the BYE of a stream that the host stopped just before it left.
        g_keptStack = m_stack.release();
    }
    // A stream still open is left to its device, as the stack's handlers are: its receiver, which holds it,
    // and its port are given back, so that nothing calls into the service once it is gone.
    std::map<std::string, std::shared_ptr<DeviceStream>> streams;
    {
        std::lock_guard lock(m_mutex);
        streams = m_monitorInfo;
    }
    for (const auto& [ip, stream] : streams)
        stream->sources.close();
}

CProtocolService::CProtocolService(const Json::Value& settings) : m_stack(Quelto::Sipvane::ISipvane::create()) {
    XL_LOG(kLogInfo, "CProtocolService this=%p\n", static_cast<void*>(this));
    if (!m_stack)
        XL_LOG(kLogError, "no SIP stack\n");
    InitSipvane(settings);
    m_registerHandler = std::make_unique<CSipPasRegisterHandler>(*this);
    m_outcallHandler = std::make_unique<CSipOutcallHandler>(*this);
    if (!m_stack)
        return;
    m_callHandler = std::make_unique<CSipCallHandler>(*this, *m_stack);
    m_stack->attachHandler(static_cast<Quelto::Sipvane::ISipPasRegisterHandler*>(m_registerHandler.get()));
    m_stack->attachHandler(static_cast<Quelto::Sipvane::ISipCallHandler*>(m_callHandler.get()));
    m_stack->attachHandler(static_cast<Quelto::Sipvane::ISipOutcallHandler*>(m_outcallHandler.get()));
}

void CProtocolService::InitSipvane(const Json::Value& settings) {
    if (!settings.isObject() || !settings.isMember("ServerIP") || !settings.isMember("ServerID") ||
        !settings.isMember("ServerPort") || !settings.isMember("AuthType")) {
        XL_LOG(kLogWarning, "InitSipvane: the settings lack ServerIP, ServerID, ServerPort or AuthType: %s\n",
               settingsForLog(settings).c_str());
        return;
    }
    XL_LOG(kLogInfo, "InitSipvane %s\n", settingsForLog(settings).c_str());
    const std::string serverIp = readString(settings, {"ServerIP"});
    const std::string serverId = readString(settings, {"ServerID"});
    const int serverPort = readInt(settings, {"ServerPort"}, -1);
    const int authType = readInt(settings, {"AuthType"});
    m_serverIp = serverIp.substr(0, kServerIpLimit);
    m_realm = readString(settings, {"AuthRealm"}, serverId);
    m_password = readString(settings, {"AuthPassword"});
    XL_LOG(kLogInfo, "sip server start[%s:%d]\n", m_serverIp.c_str(), serverPort);
    if (!m_stack)
        return;
    if (m_password.empty()) {
        XL_LOG(kLogWarning, "InitSipvane: no AuthPassword, so no device could register; the server stays down\n");
        return;
    }
    if (serverPort < 0 || serverPort > 65535 || m_realm.empty()) {
        XL_LOG(kLogWarning, "InitSipvane: no usable ServerPort or realm; the server stays down\n");
        return;
    }
    Quelto::Sipvane::SipServerConfig config;
    config.serverAddress = m_serverIp;
    config.serverPort = serverPort;
    config.serverId = serverId;
    config.ownUri = "sip:" + serverId + "@" + m_serverIp + ":" + std::to_string(serverPort);
    config.userAgent = kUserAgent;
    XL_LOG(kLogInfo, "set [%d]registerAuthType=%d, serverAddress=%s\n", authType, kRegisterAuthType,
           m_serverIp.c_str());
    m_stack->configure(config);
    if (!m_stack->start())
        XL_LOG(kLogError, "InitSipvane: the SIP stack did not start on %s:%d\n", m_serverIp.c_str(), serverPort);
}

// --- registration and keepalives

void CProtocolService::answer(const CSipPdu& request, int status) {
    auto response = m_stack->buildResponse(request.getTid(), status);
    if (!response || !m_stack->sendResponse(std::move(response)))
        XL_LOG(kLogError, "sendSipOutcallMsg %d failed\n", status);
}

void CProtocolService::onRegisterReq(const CSipRequestPdu& request, const std::string& remoteIp, int remotePort) {
    if (remoteIp.empty()) {
        XL_LOG(kLogError, "NULL == req || clientIp == NULL\n");
        return;
    }
    const std::string from = HeaderValues(request, "From").getValue(0);
    const auto deviceId = deviceIdOfFrom(from);
    if (!deviceId) {
        XL_LOG_LIMITED(g_challengedLines, remoteIp, {
            XL_LOG(kLogInfo, "clientIp=%s onRegisterReq\n", remoteIp.c_str());
            XL_LOG(kLogInfo, "FromHead=%s\n", RPC::peerExcerpt(from).c_str());
            XL_LOG(kLogError, "head From format failed\n");
        });
        return;
    }
    using Quelto::Sipvane::DigestCheck;
    const DigestCheck check =
        request.hasHeader("Authorization") ? m_stack->checkDigest(request, m_realm, m_password) : DigestCheck::refused;
    if (check != DigestCheck::accepted) {
        // A device that registered from this address before and is challenged again is told beside any flood.
        XL_LOG_LIMITED_AS(g_challengedLines, remoteIp, Quelto::Sipvane::speakerOf(*m_stack, remoteIp),
                          XL_LOG(kLogInfo, "clientIp=%s onRegisterReq\n", remoteIp.c_str()));
        auto response = m_stack->buildResponse(request.getTid(), 401);
        if (!response) {
            XL_LOG(kLogError, "buildGeneralRegisterRsp 401 failed\n");
            return;
        }
        if (m_stack->genMd5DigestUnAuthRsp(*response, m_realm, check == DigestCheck::stale) != 0)
            XL_LOG(kLogError, "genMd5DigestUnAuthRsp failed\n");
        if (!m_stack->sendResponse(std::move(response)))
            XL_LOG(kLogError, "sendRegisterRsp 401 failed\n");
        return;
    }
    XL_LOG(kLogInfo, "clientIp=%s onRegisterReq\n", remoteIp.c_str());
    {
        std::lock_guard lock(m_mutex);
        // A new registration means offline until the next keepalive. The device's stream, and its dialog,
        // are kept: they live in the stream table.
        m_deviceGroup[remoteIp] = DeviceGroupItem{1, remotePort, remoteIp, *deviceId};
    }
    sendRegisterOk(request);
}

void CProtocolService::sendRegisterOk(const CSipRequestPdu& request) {
    const std::string expires = HeaderValues(request, "Expires").getValue(0);
    if (expires.empty()) {
        XL_LOG(kLogWarning, "getExpiresValue head value is empty!\n");
        return;
    }
    auto response = m_stack->buildResponse(request.getTid(), 200);
    if (!response) {
        XL_LOG(kLogError, "buildGeneralRegisterRsp failed\n");
        return;
    }
    response->addHeader("Date", registerDate());
    response->addHeader("Expires", expires);
    if (!m_stack->sendResponse(std::move(response)))
        XL_LOG(kLogError, "sendRegisterRsp failed\n");
}

void CProtocolService::onSipOutcallReq(const CSipRequestPdu& request) {
    const std::string& content = request.getBody();
    const std::string& address = request.source().ip;
    if (content.empty()) {
        XL_LOG_LIMITED(g_strangerLines, address, XL_LOG(kLogWarning, "Get message content failed!\n"));
        return;
    }
    const std::string body = content.substr(0, kMessageBodyLimit);
    const auto fields = parseBody(body);
    if (!fields) {
        XL_LOG_LIMITED(g_strangerLines, address,
                       XL_LOG(kLogWarning, "Xml parse error[%s]\n", RPC::bodyForLog(body).c_str()));
        answer(request, 400);
        return;
    }
    const std::string from = HeaderValues(request, "From").getValue(0);
    if (from.empty()) {
        XL_LOG_LIMITED(g_strangerLines, address, XL_LOG(kLogWarning, "From head value is empty!\n"));
        return;
    }
    const std::string via = HeaderValues(request, "Via").getValue(0);
    if (via.empty()) {
        XL_LOG_LIMITED(g_strangerLines, address, XL_LOG(kLogWarning, "Via head value is empty!\n"));
        return;
    }
    const auto deviceId = deviceIdOfFrom(from);
    const auto sender = parseVia(via);
    if (deviceId && registeredElsewhere(*deviceId, address)) {
        XL_LOG_LIMITED(
            g_strangerLines, address,
            XL_LOG(kLogWarning, "a MESSAGE from %s for a device registered elsewhere is refused\n", address.c_str()));
        answer(request, 403);
        return;
    }
    if (!isKeepalive(fields->variable) || !deviceId || !sender) {
        answer(request, 400);
        return;
    }
    // The Via is what the device says of itself; only the datagram's own address shows who sent it, so a
    // keepalive counts for the device registered there. Behind a NAT the Via names the device's private address
    // and port: the device is reached where its datagrams come from (RFC 3581).
    const Quelto::Sipvane::SipAddress& source = request.source();
    const int port = sender->ip == source.ip ? sender->port : source.port;
    bool known = false;
    {
        std::lock_guard lock(m_mutex);
        const auto device = m_deviceGroup.find(source.ip);
        if (device != m_deviceGroup.end()) {
            device->second.port = port;
            device->second.ip = source.ip;
            device->second.deviceID = *deviceId;
            device->second.state = 2;
            known = true;
        }
    }
    answer(request, known ? 200 : 400);
}

bool CProtocolService::registeredElsewhere(const std::string& deviceId, const std::string& ip) const {
    std::lock_guard lock(m_mutex);
    if (const auto own = m_deviceGroup.find(ip); own != m_deviceGroup.end() && own->second.deviceID == deviceId)
        return false;
    // A device at an address of its own speaks for nobody else either.
    return std::any_of(m_deviceGroup.begin(), m_deviceGroup.end(),
                       [&](const auto& entry) { return entry.first != ip && entry.second.deviceID == deviceId; });
}

bool CProtocolService::namesAnotherDevice(const std::string& ip) const {
    std::lock_guard lock(m_mutex);
    return m_deviceGroup.count(ip) != 0 || m_monitorInfo.count(ip) != 0;
}

bool CProtocolService::queryDeviceInfo(Json::Value& table) {
    const std::string ip = table.isObject() ? readString(table, {"deviceIP"}) : std::string();
    int state = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto device = ip.empty() ? m_deviceGroup.end() : m_deviceGroup.find(ip);
        if (device == m_deviceGroup.end()) {
            XL_LOG(kLogWarning, "<CProtocolService::queryDeviceInfo> no device info!table=[%s]\n",
                   printed(table).c_str());
            return false;
        }
        state = device->second.state;
        table["state"] = state;
        table["deviceID"] = device->second.deviceID;
        table["devicePort"] = device->second.port;
    }
    if (state != 2) {
        XL_LOG(kLogWarning, "<CProtocolService::queryDeviceInfo> no device info!table=[%s]\n", printed(table).c_str());
        return false;
    }
    return true;
}

// --- live streams

bool CProtocolService::startMonitor(const Json::Value& request, const FrameProc& proc) {
    Json::Value copy = request;
    if (!queryDeviceInfo(copy)) {
        XL_LOG(kLogWarning, "CProtocolService queryDeviceInfo failed!\n");
        return false;
    }
    const std::string ip = readString(copy, {"deviceIP"});
    std::shared_ptr<DeviceStream> stream;
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<DeviceStream>& entry = m_monitorInfo[ip];
        if (!entry)
            entry = std::make_shared<DeviceStream>(*this);
        stream = entry;
    }
    t_startRequest = &copy;
    const int attached = stream->sources.start(proc);
    t_startRequest = nullptr;
    if (attached > 1)
        XL_LOG(kLogInfo, "%s: joins the running stream\n", ip.c_str());
    return startAnswer(attached);
}

bool CProtocolService::openStream(DeviceStream& stream) {
    if (t_startRequest == nullptr)
        return false;  // only a start opens
    const int port = getFreePort(kMediaPortLow, kMediaPortHigh);
    XL_LOG(kLogInfo, "iFreePort=%d\n", port);
    if (port < 0)
        return false;
    Json::Value request = *t_startRequest;
    request["port"] = port;
    {
        std::lock_guard ops(stream.ops);
        stream.request = request;
        stream.port = port;
        stream.state = DeviceStream::State::inviting;
        stream.dialog = {};
    }
    const std::string ip = readString(request, {"deviceIP"});
    const std::string body = buildInviteBody(m_serverIp, readString(request, {"translateMode"}), port);
    XL_LOG(kLogInfo, "strSDPInfo=%s\n", RPC::bodyForLog(body).c_str());
    const std::string uri =
        "sip:" + readString(request, {"deviceID"}) + "@" + ip + ":" + std::to_string(readInt(request, {"devicePort"}));
    if (sendInviteReq(body, uri, stream))
        return true;
    XL_LOG(kLogError, "CProtocolService sendInviteReq failed!\n");
    closeStream(stream);
    return false;
}

bool CProtocolService::sendInviteReq(const std::string& body, const std::string& uri, DeviceStream& stream) {
    if (!m_stack || !m_stack->isRunning()) {
        XL_LOG(kLogError, "sendInviteReq: the SIP server does not run\n");
        return false;
    }
    auto invite = m_stack->buildInitialInvite(uri);
    if (!invite) {
        XL_LOG(kLogError, "buildInitialInvite failed: %s\n", uri.c_str());
        return false;
    }
    if (!invite->setBody(kInviteContentType, body))
        return false;
    stream.cid = invite->getCid();  // known before the INVITE leaves, so that its answer finds the stream
    return m_stack->sendInitialInvite(std::move(invite)) != 0;
}

bool CProtocolService::closeStream(DeviceStream& stream) {
    std::lock_guard ops(stream.ops);
    stream.cid = 0;
    if (stream.state == DeviceStream::State::running) {
        // After the library's end the stack is gone, and a stream still open then is left to the device.
        if (m_stack && !sendByeReq(stream.dialog))
            XL_LOG(kLogError, "CProtocolService::stopMonitor sendByeReq failed\n");
        CLiveStreamService::instance().stopMonitor(stream.request, stream.shared_from_this());
    }
    stream.state = DeviceStream::State::stopped;
    if (stream.port >= 0)
        releasePort(std::exchange(stream.port, -1));
    return true;
}

bool CProtocolService::sendInCall(const char* method, const InviteInfo& dialog) {
    auto request = m_stack ? m_stack->buildReqPduInCall(method, dialog.did, dialog.tid, dialog.cid) : nullptr;
    if (!request) {
        XL_LOG(kLogError, "buildReqPduInCall %s failed\n", method);
        return false;
    }
    if (!m_stack->sendSipRequest(std::move(request))) {
        XL_LOG(kLogError, "sendSipRequest %s failed\n", method);
        return false;
    }
    return true;
}

bool CProtocolService::sendByeReq(const InviteInfo& dialog) {
    XL_LOG(kLogInfo, "cid:%d,did:%d,tid:%d\n", dialog.cid, dialog.did, dialog.tid);
    return sendInCall("BYE", dialog);
}

void CProtocolService::onInviteRsp(const CSipResponsePdu& response) {
    const int status = response.getStatusCode();
    if (status < 200)
        return;
    const InviteInfo dialog{response.getCid(), response.getDid(), response.getTid()};
    std::shared_ptr<DeviceStream> stream;
    std::string device;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [ip, candidate] : m_monitorInfo)
            if (candidate->cid != 0 && candidate->cid == dialog.cid) {
                stream = candidate;
                device = ip;
            }
    }
    if (status != 200) {
        if (!stream)
            return;
        XL_LOG(kLogWarning, "%s: the INVITE was answered %d\n", device.c_str(), status);
        std::lock_guard ops(stream->ops);
        if (stream->state != DeviceStream::State::inviting || stream->cid != dialog.cid)
            return;
        // Its sources stay; the next start invites again. Lost first: a start meanwhile waits for this lock in
        // the close that it runs, rather than join what was refused.
        stream->sources.lost();
        stream->state = DeviceStream::State::stopped;
        stream->cid = 0;
        releasePort(std::exchange(stream->port, -1));
        return;
    }
    XL_LOG(kLogInfo, "onInviteRsp iStatus 200\n");
    XL_LOG(kLogInfo, "inviteInfo cid did tid[%d:%d:%d]\n", dialog.cid, dialog.did, dialog.tid);
    if (!stream) {
        // The stream was stopped, or its INVITE failed, before the device accepted: end the call it opened.
        XL_LOG(kLogWarning, "a late answer to an INVITE: ACK and BYE\n");
        sendInCall("ACK", dialog);
        sendByeReq(dialog);
        return;
    }
    const std::string body = response.getBody().substr(0, kAnswerBodyLimit);
    const auto fields = parseBody(body);
    if (!fields) {
        XL_LOG(kLogWarning, "Xml parse error[%s]\n", RPC::bodyForLog(body).c_str());
        return;
    }
    const std::string ip = fields->hasVariable ? sendSocketIp(fields->sendSocket) : std::string();
    // The answer speaks for the device the INVITE went to, which its call says; an address of another device
    // changes nothing. Behind a NAT the device names its private address, where no device registered.
    if (ip.empty() || (ip != device && namesAnotherDevice(ip))) {
        XL_LOG(kLogWarning, "Can not find IP[%s] in m_monitorInfo!\n", ip.c_str());
        return;
    }
    std::lock_guard ops(stream->ops);
    const bool ours = stream->cid == dialog.cid;  // not once the stream closed, nor for a later INVITE of it
    if (ours && stream->state == DeviceStream::State::running)
        return;  // the device sent its answer again
    if (!ours || stream->state != DeviceStream::State::inviting) {
        XL_LOG(kLogWarning, "%s: the stream ended before the device accepted: ACK and BYE\n", ip.c_str());
        sendInCall("ACK", dialog);
        sendByeReq(dialog);
        return;
    }
    stream->dialog = dialog;
    stream->state = DeviceStream::State::running;
    // Media comes from the port the device named; a stranger on its address sends from another.
    stream->request["sendPort"] = sendSocketPort(fields->sendSocket);
    // The receiver first: a TCP stream's connect is begun before the ACK leaves, and is not waited for.
    CLiveStreamService::instance().startMonitor(stream->request, stream);
    sendInCall("ACK", dialog);
}

bool CProtocolService::stopMonitor(const Json::Value& table, const FrameProc& proc) {
    const std::string ip = table.isObject() ? readString(table, {"deviceIP"}) : std::string();
    std::shared_ptr<DeviceStream> stream;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_monitorInfo.find(ip);
        if (found == m_monitorInfo.end())
            return true;
        stream = found->second;
    }
    // Waits for a call of proc under way on another thread, unless this is that call; the last one closes.
    stream->sources.stop(proc);
    return true;
}

}  // namespace RPC::KZPL
