#include "gb28181/signalling/CallMsgHandler.h"

#include <cstdio>
#include <cstring>

#include "base/Log.h"
#include "gb28181/signalling/CallCore.h"
#include "gb28181/signalling/Device.h"

namespace RPC::GB28181 {

using Quelto::Sipvane::CSipRequestPdu;
using Quelto::Sipvane::CSipResponsePdu;

namespace {

// The text of an SDP line that starts with `prefix`, without its line end; nothing without one.
std::optional<std::string_view> sdpLine(std::string_view sdp, std::string_view prefix) {
    size_t pos = 0;
    while (pos < sdp.size()) {
        size_t end = sdp.find('\n', pos);
        std::string_view line = sdp.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.substr(0, prefix.size()) == prefix)
            return line.substr(prefix.size());
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return std::nullopt;
}

std::optional<uint32_t> leadingNumber(std::string_view text, uint64_t max) {
    uint64_t value = 0;
    size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > max)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

}  // namespace

CCallMsgHandler* CCallMsgHandler::instance() {
    static CCallMsgHandler* handler = new CCallMsgHandler();  // lives until the process ends
    return handler;
}

Quelto::Bascor::CVersion CCallMsgHandler::getVersion() const {
    return {"CCallMsgHandler", 2, 0, 0, nullptr, Quelto::Bascor::kBuildDate};
}

void CCallMsgHandler::setStack(Quelto::Sipvane::ISipvane* stack) {
    std::lock_guard lock(m_lock);
    m_stack = stack;
}

Quelto::Sipvane::ISipvane* CCallMsgHandler::stack() {
    std::lock_guard lock(m_lock);
    return m_stack;
}

std::shared_ptr<CGB28181Call::Core> CCallMsgHandler::byCid(int cid) {
    std::lock_guard lock(m_lock);
    auto found = m_byCid.find(cid);
    return found == m_byCid.end() ? nullptr : found->second;
}

std::shared_ptr<CGB28181Call::Core> CCallMsgHandler::byDid(int did) {
    std::lock_guard lock(m_lock);
    auto found = m_byDid.find(did);
    return found == m_byDid.end() ? nullptr : found->second;
}

bool CCallMsgHandler::dialogIsUp(int did) {
    Quelto::Sipvane::ISipvane* sip = stack();
    return sip && sip->hasDialog(did);
}

void CCallMsgHandler::forget(const std::shared_ptr<CGB28181Call::Core>& core) {
    std::lock_guard lock(m_lock);
    std::erase_if(m_byCid, [&](const auto& entry) { return entry.second == core; });
    std::erase_if(m_byDid, [&](const auto& entry) { return entry.second == core; });
}

int CCallMsgHandler::sendInviteReq(std::string_view sdp, const std::string& requestUri, const std::string& subject,
                                   CGB28181Call& call, const DevicePtr& device, const std::string& channelId) {
    if (sdp.empty() || !device) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    Quelto::Sipvane::ISipvane* sip = stack();
    auto request = sip ? sip->buildInitialInvite(requestUri) : nullptr;
    if (!request) {
        XL_LOG(kLogWarning, "Build startStream pdu failed!");
        return -1;
    }
    if (!request->addHeader("Subject", subject) || !request->setBody("application/sdp", sdp)) {
        XL_LOG(kLogWarning, "Build startStream pdu failed!");
        return -1;
    }
    const std::shared_ptr<CGB28181Call::Core>& core = call.m_core;
    const int cid = request->getCid();
    {
        std::lock_guard lock(core->lock);
        if (core->state != CGB28181Call::State::idle) {
            XL_LOG(kLogWarning, "Build startStream pdu failed!");
            return -1;
        }
        core->state = CGB28181Call::State::inviting;
        core->device = device;
        core->channelId = channelId;
        core->cid = cid;
        core->answer.reset();
    }
    // Registered before the INVITE leaves, so that no answer can come first.
    {
        std::lock_guard lock(m_lock);
        m_byCid[cid] = core;
    }
    const int tid = sip->sendInitialInvite(std::move(request));
    if (tid == 0) {
        XL_LOG(kLogWarning, "Send startStream pdu failed!");
        forget(core);
        std::lock_guard lock(core->lock);
        if (core->cid == cid) {
            core->state = CGB28181Call::State::idle;
            core->device.reset();
            core->cid = 0;
        }
        core->changed.notify_all();
        return -1;
    }
    std::lock_guard lock(core->lock);
    if (core->cid == cid)
        core->tid = tid;
    return 0;
}

int CCallMsgHandler::sendByeReq(int cid, int did, int tid) {
    XL_LOG(kLogDebug, "cid:%d,did:%d,tid:%d\n", cid, did, tid);
    Quelto::Sipvane::ISipvane* sip = stack();
    auto request = sip ? sip->buildReqPduInCall("BYE", did, tid, cid) : nullptr;
    if (!request) {
        XL_LOG(kLogWarning, "Build stopStream pdu failed!");
        return -1;
    }
    if (!sip->sendSipRequest(std::move(request))) {
        XL_LOG(kLogWarning, "Send stopStream pdu failed!");
        return -1;
    }
    return 0;
}

int CCallMsgHandler::sendRecCtrReq(std::string_view body, int cid, int did, int tid) {
    if (body.empty()) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return -1;
    }
    Quelto::Sipvane::ISipvane* sip = stack();
    auto request = sip ? sip->buildReqPduInCall("INFO", did, tid, cid) : nullptr;
    if (!request) {
        XL_LOG(kLogWarning, "Build record replay contral pdu failed!");
        return -1;
    }
    request->setBody("Application/MANSRTSP", body);
    if (!sip->sendSipRequest(std::move(request))) {
        XL_LOG(kLogWarning, "Send record replay contral pdu failed!");
        return -1;
    }
    return 0;
}

int CCallMsgHandler::getContactInfo(std::string_view contact, ContactInfo& out) {
    out = {};
    std::string text(contact);
    char user[50] = {};
    char host[50] = {};
    char port[50] = {};
    if (std::sscanf(text.c_str(), "%*[^:]:%49[^@]@%49[^:]:%49[0-9]", user, host, port) != 3 || !*user || !*host ||
        !*port) {
        *user = *host = *port = '\0';
        if (std::sscanf(text.c_str(), "\"%49[0-9]\" <sip:%49[^:]:%49[0-9]", user, host, port) != 3 || !*user ||
            !*host || !*port) {
            XL_LOG(kLogError, "getContactInfo failed  contactHead=|%s|\n", RPC::peerExcerpt(text).c_str());
            return -1;
        }
    }
    out.channelId = user;
    out.host = host;
    return 0;
}

std::optional<CCallMsgHandler::SdpAnswer> CCallMsgHandler::parseAnswer(std::string_view sdp, std::string_view media) {
    auto name = sdpLine(sdp, "s=");
    if (!name)
        return std::nullopt;
    SdpAnswer answer;
    answer.sessionName = std::string(*name);
    std::string prefix = "m=" + std::string(media) + " ";
    if (auto line = sdpLine(sdp, prefix); line && line->find(" RTP/AVP") != std::string_view::npos) {
        if (auto port = leadingNumber(*line, 65535); port && *port != 0)
            answer.port = static_cast<uint16_t>(*port);
    }
    // The y= value's first digit marks live or playback; the rest is the SSRC.
    if (auto y = sdpLine(sdp, "y="); y && y->size() > 1)
        answer.ssrc = leadingNumber(y->substr(1), 0xffffffffu);
    if (auto c = sdpLine(sdp, "c=IN IP4 "))
        answer.connection = std::string(c->substr(0, c->find(' ')));
    answer.sendrecv = sdp.find("a=sendrecv") != std::string_view::npos;
    answer.recvonly = sdp.find("a=recvonly") != std::string_view::npos;
    return answer;
}

bool CCallMsgHandler::sendAck(const CSipResponsePdu& response) {
    Quelto::Sipvane::ISipvane* sip = stack();
    auto ack = sip ? sip->buildReqPduInCall("ACK", response.getDid(), response.getTid(), response.getCid()) : nullptr;
    if (!ack) {
        XL_LOG(kLogWarning, "Build ReqPduInCall ack error\n");
        return false;
    }
    if (!sip->sendSipRequest(std::move(ack))) {
        XL_LOG(kLogWarning, "Send ack error\n");
        return false;
    }
    return true;
}

void CCallMsgHandler::refuseAnswer(const CSipResponsePdu& response, const char* why) {
    XL_LOG(kLogWarning, "%s; the dialog is ended\n", why);
    sendAck(response);
    sendByeReq(response.getCid(), response.getDid(), response.getTid());
}

void CCallMsgHandler::onInviteRsp(const CSipResponsePdu& response) {
    const int status = response.getStatusCode();
    if (status < 200 || status >= 300)
        return;  // provisional answers and refusals: the caller's wait runs out
    InviteInfo dialog{response.getCid(), response.getDid(), response.getTid(), {}};
    XL_LOG(kLogError, "onInviteRsp iStatus 200\n");
    XL_LOG(kLogDebug, "inviteInfo cid did tid[%d:%d:%d]\n", dialog.cid, dialog.did, dialog.tid);
    // Every 2xx is acknowledged: a refused one just before its BYE, a taken one once the call holds its dialog,
    // so that whoever saw the ACK leave can already control the call.

    std::shared_ptr<CGB28181Call::Core> core = byCid(dialog.cid);
    if (!core) {
        refuseAnswer(response, "An answer that no call waits for");
        return;
    }
    // Unusable answers leave the call waiting no longer.
    auto giveUp = [&](const char* why) {
        XL_LOG(kLogWarning, "Invite response failed!\n");
        refuseAnswer(response, why);
        forget(core);
        {
            std::lock_guard lock(core->lock);
            if (core->cid == dialog.cid && core->state == CGB28181Call::State::inviting) {
                core->state = CGB28181Call::State::idle;
                core->cid = 0;
            }
        }
        core->changed.notify_all();
    };
    const std::string& body = response.getBody();
    auto name = sdpLine(body, "s=");
    if (!name) {
        giveUp("An answer without a session name");
        return;
    }
    const bool talk = *name == "Talk";
    const bool broadcast = *name == "BroadCast";
    auto sdp = parseAnswer(body, talk || broadcast ? "audio" : "video");
    if (!sdp || !sdp->port || (!talk && !broadcast && !sdp->ssrc) || (talk && !sdp->sendrecv) ||
        (broadcast && !sdp->recvonly)) {
        giveUp("An answer without a usable media line");
        return;
    }
    XL_LOG(kLogDebug, "pPort=%d\n", *sdp->port);
    dialog.text = talk ? "Talk" : broadcast ? "Broadcast" : sdp->sessionName.substr(0, 15);

    std::lock_guard delivery(core->delivery);
    CallAnswer answer;
    CGB28181Call::AnswerProcedure procedure;
    {
        std::lock_guard lock(core->lock);
        if (core->cid != dialog.cid || core->state != CGB28181Call::State::inviting) {
            refuseAnswer(response, "An answer that came too late");
            return;
        }
        answer.dialog = dialog;
        answer.deviceIp = core->device->getDeviceIP();
        answer.channelId = core->channelId;
        answer.mediaPort = *sdp->port;
        answer.ssrc = sdp->ssrc.value_or(0);
        answer.mediaAddress = sdp->connection;
        answer.sdp = body;
        core->answer = answer;
        core->state = CGB28181Call::State::up;
        procedure = core->onAnswer;
        core->device->setChannelInviteInfo(core->channelId, dialog);
        if (talk || broadcast)
            core->device->setTalkPort(core->channelId, answer.mediaPort);
        else
            core->device->SetPostPortBySdp(core->channelId, answer.mediaPort);
    }
    sendAck(response);
    {
        std::lock_guard lock(m_lock);
        m_byDid[dialog.did] = core;
    }
    // The call's own procedure has the answer before a wait for it returns, so that what the caller set up
    // from the answer is in place once its start does.
    if (procedure)
        procedure(answer);
    core->changed.notify_all();
}

// The stack has answered the BYE and let the dialog go; the stream of the call it ended is lost.
void CCallMsgHandler::onBye(const CSipRequestPdu& request) {
    XL_LOG(kLogWarning, "bye response!\n");
    std::shared_ptr<CGB28181Call::Core> core = byDid(request.getDid());
    if (!core)
        return;
    std::string deviceId;
    {
        std::lock_guard lock(core->lock);
        if (core->device)
            deviceId = core->device->getDeviceID();
    }
    const int cid = request.getCid();
    const int did = request.getDid();
    const int tid = request.getTid();
    auto hungUp = [this, core, cid, did, tid] { endDialog(core, cid, did, tid, &CGB28181Call::Core::onHangup); };
    if (!m_ends.post(deviceId, hungUp)) {
        XL_LOG(kLogWarning, "too many ended dialogs wait for their procedures; this one ends here\n");
        hungUp();
    }
}

void CCallMsgHandler::onInfoRsp(const CSipResponsePdu&) { XL_LOG(kLogWarning, "onInfoRsp!\n"); }

void CCallMsgHandler::onMessage(const CSipRequestPdu& request) {
    Quelto::Sipvane::ISipvane* sip = stack();
    if (!sip)
        return;
    std::shared_ptr<CGB28181Call::Core> core = byDid(request.getDid());
    DevicePtr device;
    if (core) {
        std::lock_guard lock(core->lock);
        device = core->device;
    }
    // Only the device of the dialog may end it.
    if (device && device->getDeviceIP() != request.source().ip) {
        XL_LOG(kLogWarning, "Get device failed table=%s\n", request.source().ip.c_str());
        if (auto response = sip->buildResponse(request.getTid(), 403))
            sip->sendResponse(std::move(response));
        return;
    }
    if (auto response = sip->buildResponse(request.getTid(), 200))
        sip->sendResponse(std::move(response));
    else
        XL_LOG(kLogWarning, "pointer is null\n");
    if (!core) {
        XL_LOG(kLogWarning, "Get device failed table=%s\n", request.source().ip.c_str());
        sendByeReq(request.getCid(), request.getDid(), request.getTid());
        return;
    }
    const int cid = request.getCid();
    const int did = request.getDid();
    const int tid = request.getTid();
    if (!m_ends.post(device ? device->getDeviceID() : std::string(),
                     [this, core, cid, did, tid] { endDialog(core, cid, did, tid, &CGB28181Call::Core::onEnd); })) {
        XL_LOG(kLogWarning, "too many ended dialogs wait for their procedures; this one ends here\n");
        endDialog(core, cid, did, tid, &CGB28181Call::Core::onEnd);
    }
}

void CCallMsgHandler::endDialog(const std::shared_ptr<CGB28181Call::Core>& core, int cid, int did, int tid,
                                CGB28181Call::EndProcedure CGB28181Call::Core::*which) {
    std::lock_guard delivery(core->delivery);
    CGB28181Call::EndProcedure procedure;
    {
        std::lock_guard lock(core->lock);
        if (core->state == CGB28181Call::State::up && core->answer && core->answer->dialog.did == did)
            procedure = (*core).*which;
    }
    if (procedure)
        procedure();
    // Before a hangup that waits for the procedure looks at the dialog, which the procedure may have ended.
    if (dialogIsUp(did))
        sendByeReq(cid, did, tid);
}

}  // namespace RPC::GB28181
