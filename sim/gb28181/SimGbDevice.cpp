#include "SimGbDevice.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace xlsim {

using namespace sip;

namespace {

// The converters from UTF-8 that this thread has used, open until it ends: opening and closing one on every
// message loads and unloads its module each time, beside the library doing the same on its own threads.
class Converters {
public:
    ~Converters() {
        for (const auto& [name, cd] : m_open)
            iconv_close(cd);
    }
    iconv_t to(const std::string& encoding) {
        auto found = m_open.find(encoding);
        if (found == m_open.end()) {
            const iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
            if (cd == reinterpret_cast<iconv_t>(-1))
                return cd;
            found = m_open.emplace(encoding, cd).first;
        }
        iconv(found->second, nullptr, nullptr, nullptr, nullptr);
        return found->second;
    }

private:
    std::map<std::string, iconv_t> m_open;
};

// UTF-8 text in `encoding`; ASCII passes unchanged.
std::string encoded(const std::string& text, const std::string& encoding) {
    thread_local Converters converters;
    iconv_t cd = converters.to(encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

SimGbDevice::SimGbDevice(SimGbConfig config)
    : m_config(std::move(config)), m_sip(m_config.localIp, m_config.localPort), m_tag(token()) {
    m_sip.start({.admit = [this](const SipText& request) { return admit(request); },
                 .handle = [this](const SipText& request) { handleRequest(request); }});
    m_answerThread = std::thread([this] { answerLoop(); });
}

SimGbDevice::~SimGbDevice() {
    // Reading ends first, which also lets an answer that waits for the server's 200 go.
    m_sip.stop();
    {
        std::lock_guard lock(m_lock);
        m_running = false;
    }
    m_changed.notify_all();
    m_answerThread.join();
}

void SimGbDevice::sendRaw(const std::string& text, const std::string& ip, uint16_t port) {
    m_sip.sendRaw(text, ip, port);
}

std::string SimGbDevice::fromHeader() const {
    std::string uri = "<sip:" + m_config.deviceId + "@" + m_config.localIp + ":" + std::to_string(m_sip.port()) + ">";
    return (m_config.fromDisplayName.empty() ? "" : "\"" + m_config.fromDisplayName + "\" ") + uri + ";tag=" + m_tag;
}

std::string SimGbDevice::viaHost() const {
    return m_config.advertisedIp.empty() ? m_config.localIp + ":" + std::to_string(m_sip.port())
                                         : m_config.advertisedIp;
}

std::string SimGbDevice::contactHost() const {
    return m_config.advertisedIp.empty() ? m_config.localIp : m_config.advertisedIp;
}

std::string SimGbDevice::requestText(const std::string& method, const std::string& uri, const std::string& callId,
                                     int cseq, const std::string& extra, const std::string& body,
                                     const std::string& contentType, const std::string& to) {
    std::string text = method + " " + uri + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP " + viaHost() + ";rport;branch=z9hG4bK" + token() + "\r\n";
    text += "From: " + fromHeader() + "\r\n";
    text += "To: " + (to.empty() ? "<sip:" + m_config.deviceId + "@" + m_config.serverIp + ">" : to) + "\r\n";
    text += "Call-ID: " + callId + "\r\n";
    text += "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
    text += "Max-Forwards: 70\r\n";
    text += extra;
    if (!body.empty())
        text += "Content-Type: " + contentType + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

std::optional<SipText> SimGbDevice::exchange(const std::string& text, const std::string& callId,
                                             std::chrono::milliseconds timeout) {
    return m_sip.exchangeRetransmitting(text, callId, m_config.serverIp, m_config.serverPort, timeout);
}

int SimGbDevice::registerWithPassword(const std::string& password, int expires) {
    startRegister(password, expires);
    return finishRegister();
}

void SimGbDevice::startRegister(const std::string& password, int expires) {
    PendingRegister pending;
    pending.password = password;
    pending.callId = token() + "@" + m_config.localIp;
    pending.uri = "sip:" + m_config.serverId + "@" + m_config.serverIp + ":" + std::to_string(m_config.serverPort);
    pending.contact = "Contact: <sip:" + m_config.deviceId + "@" + contactHost() + ":" + std::to_string(m_sip.port()) +
                      ">\r\nExpires: " + std::to_string(expires) + "\r\n";
    {
        std::lock_guard lock(m_lock);
        if (m_accepted.password == password)
            pending.offered = m_accepted.authorization;
    }
    pending.text =
        requestText("REGISTER", pending.uri, pending.callId, m_cseq++, pending.contact + pending.offered, {}, {});
    m_sip.send(pending.text, pending.callId, m_config.serverIp, m_config.serverPort);
    m_pendingRegister = std::move(pending);
}

int SimGbDevice::finishRegister(std::chrono::milliseconds timeout) {
    PendingRegister& pending = m_pendingRegister;
    auto challenge =
        m_sip.awaitRetransmitting(pending.text, pending.callId, m_config.serverIp, m_config.serverPort, timeout);
    if (!challenge)
        return 0;
    if (challenge->status() == 401) {
        if (m_config.onChallenge)
            m_config.onChallenge();
        const std::string authorization = registerAuthorization(m_config.deviceId, pending.password,
                                                                challenge->header("WWW-Authenticate"), pending.uri);
        pending.text =
            requestText("REGISTER", pending.uri, pending.callId, m_cseq++, pending.contact + authorization, {}, {});
        challenge = exchange(pending.text, pending.callId, timeout);
        if (!challenge)
            return 0;
        pending.offered = authorization;
    }
    if (challenge->status() == 200) {
        std::lock_guard lock(m_lock);
        m_accepted = {pending.password, pending.offered, pending.text};
    }
    return challenge->status();
}

std::string SimGbDevice::lastAcceptedRegister() const {
    std::lock_guard lock(m_lock);
    return m_accepted.request;
}

int SimGbDevice::registerWith(int expires, std::chrono::milliseconds timeout) {
    startRegister(m_config.password, expires);
    return finishRegister(timeout);
}

int SimGbDevice::message(const std::string& body, std::chrono::milliseconds timeout) {
    const std::string callId = token() + "@" + m_config.localIp;
    const std::string uri =
        "sip:" + m_config.serverId + "@" + m_config.serverIp + ":" + std::to_string(m_config.serverPort);
    auto answer =
        exchange(requestText("MESSAGE", uri, callId, m_cseq++, {}, body, "Application/MANSCDP+xml"), callId, timeout);
    return answer ? answer->status() : 0;
}

int SimGbDevice::keepalive(std::chrono::milliseconds timeout) {
    return message("<?xml version=\"1.0\"?>\r\n<Notify>\r\n<CmdType>Keepalive</CmdType>\r\n<SN>1</SN>\r\n<DeviceID>" +
                       m_config.deviceId + "</DeviceID>\r\n<Status>OK</Status>\r\n</Notify>\r\n",
                   timeout);
}

int SimGbDevice::alarm(int method, const std::string& alarmId, std::chrono::milliseconds timeout) {
    return message("<?xml version=\"1.0\"?>\r\n<Notify>\r\n<CmdType>Alarm</CmdType>\r\n<SN>2</SN>\r\n<DeviceID>" +
                       alarmId + "</DeviceID>\r\n<AlarmPriority>1</AlarmPriority>\r\n<AlarmMethod>" +
                       std::to_string(method) + "</AlarmMethod>\r\n</Notify>\r\n",
                   timeout);
}

int SimGbDevice::messageInDialog(const std::string& callId, std::chrono::milliseconds timeout) {
    Call call;
    {
        std::lock_guard lock(m_lock);
        auto found = m_calls.find(callId);
        if (found == m_calls.end())
            return 0;
        call = found->second;
    }
    std::string body =
        "<?xml version=\"1.0\"?>\r\n<Notify>\r\n<CmdType>MediaStatus</CmdType>\r\n<SN>3</SN>\r\n"
        "<DeviceID>" +
        m_config.deviceId + "</DeviceID>\r\n<NotifyType>121</NotifyType>\r\n</Notify>\r\n";
    std::string text = "MESSAGE " + call.remoteUri + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP " + viaHost() + ";branch=z9hG4bK" + token() + "\r\n";
    text += "From: " + call.invite.header("To") + ";tag=" + call.toTag + "\r\n";
    text += "To: " + call.remoteFrom + "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(m_cseq++) +
            " MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: Application/MANSCDP+xml\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
    auto answer = exchange(text, callId, timeout);
    return answer ? answer->status() : 0;
}

std::string SimGbDevice::byeText(const std::string& callId) {
    Call call;
    {
        std::lock_guard lock(m_lock);
        auto found = m_calls.find(callId);
        if (found == m_calls.end())
            return {};
        call = found->second;
    }
    std::string text = "BYE " + call.remoteUri + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP " + viaHost() + ";branch=z9hG4bK" + token() + "\r\n";
    text += "From: " + call.invite.header("To") + ";tag=" + call.toTag + "\r\n";
    text += "To: " + call.remoteFrom + "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(m_cseq++) +
            " BYE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    return text;
}

int SimGbDevice::bye(const std::string& callId, std::chrono::milliseconds timeout) {
    const std::string text = byeText(callId);
    if (text.empty())
        return 0;
    auto answer = exchange(text, callId, timeout);
    return answer ? answer->status() : 0;
}

void SimGbDevice::setInviteHook(InviteHook hook) {
    std::lock_guard lock(m_lock);
    m_inviteHook = std::move(hook);
}

std::string SimGbDevice::answerSdp(const std::string& offer) const {
    auto line = [&](const std::string& prefix) -> std::string {
        size_t at = offer.find(prefix);
        if (at == std::string::npos)
            return {};
        size_t end = offer.find("\r\n", at);
        return offer.substr(at + prefix.size(),
                            end == std::string::npos ? std::string::npos : end - at - prefix.size());
    };
    std::string session = line("s=");
    std::string ssrc = line("y=");
    std::string sdp = "v=0\r\no=" + m_config.deviceId + " 0 0 IN IP4 " + m_config.localIp + "\r\ns=" + session +
                      "\r\nc=IN IP4 " + m_config.localIp + "\r\nt=0 0\r\n";
    if (offer.find("m=audio") != std::string::npos) {
        sdp += "m=audio 15062 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n";
        sdp += session == "Talk" ? "a=sendrecv\r\n" : "a=recvonly\r\n";
    } else {
        sdp += "m=video 15060 RTP/AVP 96\r\na=rtpmap:96 PS/90000\r\na=sendonly\r\n";
        sdp += "y=" + (ssrc.empty() ? std::string("0100000001") : ssrc) + "\r\n";
    }
    return sdp;
}

void SimGbDevice::answerInvite(const std::string& callId, int status, const std::string& sdp) {
    SipText invite;
    {
        std::lock_guard lock(m_lock);
        auto found = m_calls.find(callId);
        if (found == m_calls.end())
            return;
        invite = found->second.invite;
    }
    if (status == 200) {
        std::string contact =
            "Contact: <sip:" + sipUser(invite) + "@" + contactHost() + ":" + std::to_string(m_sip.port()) + ">\r\n";
        reply(invite, 200, contact, sdp.empty() ? answerSdp(invite.body) : sdp, "application/sdp");
    } else {
        reply(invite, status);
    }
}

void SimGbDevice::repeatInviteAnswer(const std::string& callId) {
    std::string text;
    {
        std::lock_guard lock(m_lock);
        auto found = m_calls.find(callId);
        if (found == m_calls.end())
            return;
        text = found->second.answer;
    }
    sendRaw(text, m_config.serverIp, m_config.serverPort);
}

std::vector<SipText> SimGbDevice::received() const { return m_sip.received(); }

std::vector<SipText> SimGbDevice::receivedRequests(const std::string& method) const {
    return m_sip.receivedRequests(method);
}

void SimGbDevice::clearReceived() { m_sip.clearReceived(); }

bool SimGbDevice::waitForAnswers(size_t count, std::chrono::milliseconds timeout) const {
    return m_sip.waitForAnswers(count, timeout);
}

bool SimGbDevice::waitForRequests(const std::string& method, size_t count, std::chrono::milliseconds timeout) const {
    return m_sip.waitForRequests(method, count, timeout);
}

std::string SimGbDevice::sipUser(const SipText& request) {
    std::string uri = request.firstLine.substr(request.firstLine.find(' ') + 1);
    size_t colon = uri.find(':');
    size_t at = uri.find('@');
    return colon == std::string::npos || at == std::string::npos ? std::string()
                                                                 : uri.substr(colon + 1, at - colon - 1);
}

void SimGbDevice::reply(const SipText& request, int status, const std::string& extra, const std::string& body,
                        const std::string& contentType) {
    std::string toTag;
    if (tagOf(request.header("To")).empty()) {
        std::lock_guard lock(m_lock);
        auto call = m_calls.find(request.header("Call-ID"));
        toTag = call != m_calls.end() ? call->second.toTag : token();
    }
    const std::string text = responseText(request, status, toTag, extra, body, contentType);
    if (request.method() == "INVITE") {
        std::lock_guard lock(m_lock);
        auto call = m_calls.find(request.header("Call-ID"));
        if (call != m_calls.end())
            call->second.answer = text;
    }
    sendRaw(text, request.fromIp, request.fromPort);
}

// An INVITE's call is known before the INVITE is recorded, so that a test that saw it come can answer it.
bool SimGbDevice::admit(const SipText& request) {
    if (request.method() != "INVITE")
        return true;
    Call call;
    call.invite = request;
    call.toTag = token();
    call.remoteFrom = request.header("From");
    const std::string contact = request.header("Contact");
    const size_t open = contact.find('<');
    call.remoteUri = open == std::string::npos ? contact : contact.substr(open + 1, contact.find('>') - open - 1);
    std::lock_guard lock(m_lock);
    return m_calls.emplace(request.header("Call-ID"), std::move(call)).second;  // false: a retransmission
}

void SimGbDevice::handleRequest(const SipText& request) {
    const std::string method = request.method();
    if (method == "MESSAGE") {
        bool inDialog = false;
        {
            std::lock_guard lock(m_lock);
            inDialog = m_calls.count(request.header("Call-ID")) != 0;
        }
        reply(request, 200);
        if (!inDialog)
            answerQuery(request);
    } else if (method == "INVITE") {
        InviteHook hook;
        {
            std::lock_guard lock(m_lock);
            hook = m_inviteHook;
        }
        if (!hook || hook(request))
            answerInvite(request.header("Call-ID"));
    } else if (method == "BYE") {
        reply(request, 200);
    } else if (method == "ACK") {
        // nothing to answer
    } else if (method == "INFO") {
        reply(request, 200);
    } else {
        reply(request, 501);
    }
}

void SimGbDevice::sendMessage(const std::string& body) {
    {
        std::lock_guard lock(m_lock);
        m_answers.push_back(body);
    }
    m_changed.notify_all();
}

void SimGbDevice::answerLoop() {
    const std::string uri =
        "sip:" + m_config.serverId + "@" + m_config.serverIp + ":" + std::to_string(m_config.serverPort);
    for (;;) {
        std::string body;
        {
            std::unique_lock lock(m_lock);
            m_changed.wait(lock, [&] { return !m_running || !m_answers.empty(); });
            if (!m_running)
                return;
            body = std::move(m_answers.front());
            m_answers.pop_front();
        }
        const std::string callId = token() + "@" + m_config.localIp;
        const std::string text = requestText("MESSAGE", uri, callId, m_cseq++, {}, body, "Application/MANSCDP+xml");
        exchange(text, callId, std::chrono::seconds(2));
    }
}

void SimGbDevice::answerQuery(const SipText& request) {
    auto element = [&](const std::string& name) {
        size_t at = request.body.find("<" + name + ">");
        if (at == std::string::npos)
            return std::string();
        at += name.size() + 2;
        return request.body.substr(at, request.body.find("</" + name + ">", at) - at);
    };
    const std::string cmdType = element("CmdType");
    if (std::find(m_config.unanswered.begin(), m_config.unanswered.end(), cmdType) != m_config.unanswered.end())
        return;
    const std::string sn = element("SN");
    const std::string declaration = m_config.declareEncoding
                                        ? "<?xml version=\"1.0\" encoding=\"" + m_config.encoding + "\"?>\r\n"
                                        : std::string("<?xml version=\"1.0\"?>\r\n");
    const std::string head = declaration + "<Response>\r\n<CmdType>" + cmdType + "</CmdType>\r\n<SN>" + sn +
                             "</SN>\r\n<DeviceID>" + m_config.deviceId + "</DeviceID>\r\n";
    const std::string& sent = m_config.sentEncoding.empty() ? m_config.encoding : m_config.sentEncoding;
    auto answer = [&](const std::string& utf8) { sendMessage(encoded(utf8, sent)); };
    if (cmdType == "Catalog") {
        const size_t total = m_config.channels.size();
        const size_t step = m_config.catalogItemsPerMessage ? m_config.catalogItemsPerMessage : 1;
        for (size_t first = 0; first < total || first == 0; first += step) {
            size_t count = std::min(step, total - std::min(first, total));
            std::string body = head + "<SumNum>" + std::to_string(total) + "</SumNum>\r\n<DeviceList" +
                               (m_config.catalogNum ? " Num=\"" + std::to_string(count) + "\"" : std::string()) +
                               ">\r\n";
            for (size_t i = first; i < first + count; ++i) {
                const SimChannel& channel = m_config.channels[i];
                body += "<Item>\r\n<DeviceID>" + channel.id + "</DeviceID>\r\n<Name>" + channel.name +
                        "</Name>\r\n<Manufacturer>" + m_config.manufacturer + "</Manufacturer>\r\n<Model>" +
                        m_config.model + "</Model>\r\n<Owner>" + m_config.owner +
                        "</Owner>\r\n<CivilCode>3402</CivilCode>\r\n<Address>" + m_config.address +
                        "</Address>\r\n<Parental>0</Parental>\r\n"
                        "<ParentID>" +
                        m_config.deviceId +
                        "</ParentID>\r\n<RegisterWay>1</RegisterWay>\r\n<Secrecy>0</Secrecy>\r\n"
                        "<Status>ON</Status>\r\n</Item>\r\n";
            }
            body += "</DeviceList>\r\n</Response>\r\n";
            answer(body);
            if (total == 0)
                break;
        }
    } else if (cmdType == "DeviceInfo") {
        answer(head +
               "<DeviceName>sim</DeviceName>\r\n<Result>OK</Result>\r\n<DeviceType>IPC</DeviceType>\r\n"
               "<Manufacturer>" +
               m_config.manufacturer + "</Manufacturer>\r\n<Model>" + m_config.model +
               "</Model>\r\n<Firmware>1.0</Firmware>\r\n<MaxCamera>" + std::to_string(m_config.channels.size()) +
               "</MaxCamera>\r\n<MaxAlarm>" + std::to_string(m_config.alarmInputs.size()) +
               "</MaxAlarm>\r\n</Response>\r\n");
    } else if (cmdType == "DeviceStatus") {
        std::string body = head +
                           "<Result>OK</Result>\r\n<Online>ONLINE</Online>\r\n<Status>OK</Status>\r\n"
                           "<Encode>ON</Encode>\r\n<Record>OFF</Record>\r\n"
                           "<DeviceTime>2014-05-21T15:13:21</DeviceTime>\r\n<Alarmstatus Num=\"" +
                           std::to_string(m_config.alarmInputs.size()) + "\">\r\n";
        for (const auto& input : m_config.alarmInputs)
            body += "<Item>\r\n<DeviceID>" + input + "</DeviceID>\r\n<DutyStatus>OFFDUTY</DutyStatus>\r\n</Item>\r\n";
        body += "</Alarmstatus>\r\n</Response>\r\n";
        answer(body);
    } else if (cmdType == "RecordInfo") {
        // The answers name the channel that was asked about.
        const std::string channel = element("DeviceID");
        const std::string recordHead = declaration + "<Response>\r\n<CmdType>RecordInfo</CmdType>\r\n<SN>" + sn +
                                       "</SN>\r\n<DeviceID>" + channel + "</DeviceID>\r\n<Name>sim</Name>\r\n";
        const size_t total = m_config.records.size();
        const size_t step = m_config.recordItemsPerMessage ? m_config.recordItemsPerMessage : 1;
        for (size_t first = 0; first < total || first == 0; first += step) {
            size_t count = std::min(step, total - std::min(first, total));
            std::string body = recordHead + "<SumNum>" + std::to_string(total) + "</SumNum>\r\n<RecordList Num=\"" +
                               std::to_string(count) + "\">\r\n";
            for (size_t i = first; i < first + count; ++i) {
                const SimRecord& record = m_config.records[i];
                body += "<Item>\r\n<DeviceID>" + channel + "</DeviceID>\r\n<Name>rec" + std::to_string(i) +
                        "</Name>\r\n<FilePath>/rec/" + std::to_string(i) +
                        "</FilePath>\r\n<Address>here</Address>\r\n"
                        "<StartTime>" +
                        record.startTime + "</StartTime>\r\n<EndTime>" + record.endTime +
                        "</EndTime>\r\n<Secrecy>0</Secrecy>\r\n<Type>" + record.type + "</Type>\r\n<RecorderID>" +
                        channel + "</RecorderID>\r\n</Item>\r\n";
            }
            body += "</RecordList>\r\n</Response>\r\n";
            answer(body);
            if (total == 0)
                break;
        }
    } else if (cmdType == "DeviceControl") {
        sendMessage("<?xml version=\"1.0\"?>\r\n<Response>\r\n<CmdType>DeviceControl</CmdType>\r\n<SN>" + sn +
                    "</SN>\r\n<DeviceID>" + element("DeviceID") +
                    "</DeviceID>\r\n<Result>OK</Result>\r\n"
                    "</Response>\r\n");
    }
}

}  // namespace xlsim
