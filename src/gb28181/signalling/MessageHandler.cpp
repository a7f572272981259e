#include "gb28181/signalling/MessageHandler.h"

#include <optional>
#include <utility>

#include "base/Log.h"
#include "base/Url.h"
#include "base/XmlNode.h"
#include "gb28181/signalling/AlarmMsgHandler.h"
#include "gb28181/signalling/DeviceCfgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/DeviceStaHandler.h"
#include "gb28181/signalling/RecordSearchHandler.h"
#include "platform/runtime/Ascii.h"
#include "platform/runtime/Gb2312.h"
#include "platform/runtime/LogLimiter.h"

namespace RPC::GB28181 {

using Quelto::Sipvane::CSipRequestPdu;
using Quelto::Sipvane::CSipResponsePdu;

std::string buildManscdp(const char* root, const char* cmdType, const std::string& deviceId,
                         const std::function<void(CXmlNode&)>& more) {
    CXmlDocumentRef document;
    CXmlNode* node = document.create("1.0", "UTF-8", nullptr);
    if (node == nullptr)
        return {};
    node->setNameAndText(root, nullptr, false);
    node->addChildElement("CmdType", cmdType, false);
    node->addChildUInt("SN", CIOBject::getSN(), false);
    node->addChildString("DeviceID", deviceId, false);
    if (more)
        more(*node);
    return document.print();
}

namespace {

// What a MESSAGE of no registered device makes us say: anyone can send those, from any address.
Quelto::Bascor::CLogLimiter& g_strangerLines =
    *new Quelto::Bascor::CLogLimiter("GB28181: lines of MESSAGEs of no registered device");

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Where the value of the declaration's encoding lies in `body`: its offset and length; nothing without one.
std::optional<std::pair<size_t, size_t>> declaredEncoding(std::string_view body) {
    size_t at = 0;
    while (at < body.size() && isXmlSpace(body[at]))
        ++at;
    if (body.compare(at, 5, "<?xml") != 0)
        return std::nullopt;
    const size_t end = body.find("?>", at);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view declaration = body.substr(0, end);
    size_t name = declaration.find("encoding", at);
    if (name == std::string_view::npos)
        return std::nullopt;
    size_t quote = name + 8;
    while (quote < end && (isXmlSpace(body[quote]) || body[quote] == '='))
        ++quote;
    if (quote >= end || (body[quote] != '"' && body[quote] != '\''))
        return std::nullopt;
    const size_t close = declaration.find(body[quote], quote + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(quote + 1, close - quote - 1);
}

// Whether a MESSAGE names, in its From or, from an address where no device registered, in its body, a device
// that registered from another address: a stranger's forgery, or a device that moved and has not registered
// again. Either way it may change nothing.
bool speaksForAnotherAddress(const MessageSender& sender, const std::string& bodyDeviceId) {
    CDeviceManage* registry = CDeviceManage::instance();
    auto elsewhere = [&](const std::string& id) {
        DevicePtr device = id.empty() ? nullptr : registry->getDeviceByID(id);
        return device && device->getDeviceIP() != sender.deviceIp;
    };
    return elsewhere(sender.deviceId) ||
           (!registry->getDeviceFrom(sender.deviceIp, sender.deviceId) && elsewhere(bodyDeviceId));
}

}  // namespace

ManscdpText manscdpUtf8(std::string_view body) {
    // A UTF-8 byte order mark outweighs the declaration (XML 1.0, F.1). Otherwise a body is read in the Chinese
    // encoding it declares unless its bytes cannot be that and are UTF-8, as with devices that declare GB2312
    // and send UTF-8. Where both readings are possible the declaration holds: most devices that declare GB2312
    // send it, and a short GB2312 name is often valid UTF-8 as well ("平台" would read "ƽ̨"). Any other body
    // is UTF-8 when it is valid and GB18030, which holds GBK and GB2312, when not, so that the host always gets
    // UTF-8.
    const bool marked = body.substr(0, kUtf8Mark.size()) == kUtf8Mark;
    const std::string_view unmarked = body.substr(marked ? kUtf8Mark.size() : 0);
    const auto encoding = declaredEncoding(unmarked);
    const bool utf8 = Quelto::Utils::isUtf8(body);
    bool chinese = !utf8;
    if (encoding && utf8 && !marked) {
        using Quelto::Utils::GbEncoding;
        const std::string_view name = unmarked.substr(encoding->first, encoding->second);
        const std::optional<GbEncoding> declared =
            Quelto::Utils::equalsNoCase(name, "GB2312")    ? std::optional(GbEncoding::gb2312)
            : Quelto::Utils::equalsNoCase(name, "GBK")     ? std::optional(GbEncoding::gbk)
            : Quelto::Utils::equalsNoCase(name, "GB18030") ? std::optional(GbEncoding::gb18030)
                                                           : std::nullopt;
        chinese = declared && Quelto::Utils::isGbText(unmarked, *declared);
    }
    if (!chinese)
        return {std::string(body), false};
    std::string text(unmarked);
    if (encoding)
        text.replace(encoding->first, encoding->second, "UTF-8");  // ASCII, where the converter leaves it
    return {Quelto::Utils::gb18030TUtf8(text), true};
}

CMessageHandler* CMessageHandler::instance() {
    static CMessageHandler* handler = new CMessageHandler();  // lives until the process ends
    return handler;
}

CMessageHandler::CMessageHandler() {
    m_handlers["Keepalive"] = std::make_shared<CDeviceStaHandler>();
    m_handlers["Alarm"] = std::make_shared<CAlarmMsgHandler>();
    auto answers = std::make_shared<CDeviceCfgHandler>();
    for (const char* cmdType : {"Catalog", "DeviceInfo", "DeviceStatus", "DeviceControl"})
        m_handlers[cmdType] = answers;
    m_handlers["RecordInfo"] = std::make_shared<CRecordSearchHandler>();
}

Quelto::Bascor::CVersion CMessageHandler::getVersion() const {
    return {"GB28181MessageHandler", 2, 0, 0, nullptr, Quelto::Bascor::kBuildDate};
}

void CMessageHandler::setStack(Quelto::Sipvane::ISipvane* stack) {
    std::lock_guard lock(m_lock);
    m_stack = stack;
}

void CMessageHandler::installHandler(const std::string& cmdType, std::shared_ptr<CIOBject> handler) {
    std::lock_guard lock(m_lock);
    m_handlers[cmdType] = std::move(handler);
}

std::string CMessageHandler::getCmdType(CXmlNode* root) {
    CXmlNode* cmdType = root ? root->getChild("CmdType") : nullptr;
    return cmdType ? cmdType->getTextString() : std::string();
}

void CMessageHandler::answer(const CSipRequestPdu& request, int status) {
    Quelto::Sipvane::ISipvane* stack = nullptr;
    {
        std::lock_guard lock(m_lock);
        stack = m_stack;
    }
    auto response = stack ? stack->buildResponse(request.getTid(), status) : nullptr;
    if (!response) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return;
    }
    stack->sendResponse(std::move(response));
}

void CMessageHandler::onSipOutcallReq(const CSipRequestPdu& request) {
    // The whole body, however long; the registry decides who may speak.
    const std::string& body = request.getBody();
    const ManscdpText text = manscdpUtf8(body);
    const std::string& source = request.source().ip;
    CXmlDocumentRef document;
    if (document.parse(text.utf8.c_str()) != 0) {
        XL_LOG_LIMITED(g_strangerLines, source,
                       XL_LOG(kLogWarning, "Xml parse error[%s]\n", RPC::bodyForLog(body).c_str()));
        answer(request, 400);
        return;
    }
    const bool notGb2312 = !text.chinese;
    CXmlNode* root = document.getRoot();
    if (root == nullptr) {
        XL_LOG_LIMITED(g_strangerLines, source, XL_LOG(kLogError, "error:%d\n", 124));
        return;
    }
    std::string cmdType = getCmdType(root);
    if (cmdType.empty())
        XL_LOG_LIMITED(g_strangerLines, source, XL_LOG(kLogError, "Can't get CmdType!\n"));
    const std::string from = request.header("From");
    if (from.empty()) {
        XL_LOG_LIMITED(g_strangerLines, source, XL_LOG(kLogWarning, "From head value is empty!"));
        return;
    }
    MessageSender sender{Quelto::Sipvane::sipUriUser(from), source};
    if (sender.deviceId.empty()) {
        XL_LOG_LIMITED(g_strangerLines, source, XL_LOG(kLogWarning, "deviceID not found!"));
        return;
    }
    if (speaksForAnotherAddress(sender, CIOBject::getDeviceID(document))) {
        XL_LOG_LIMITED(g_strangerLines, source,
                       XL_LOG(kLogWarning, "a MESSAGE from %s for a device registered elsewhere is refused\n",
                              sender.deviceIp.c_str()));
        answer(request, 403);
        return;
    }
    const auto unknownSender = [&] {
        XL_LOG_LIMITED(g_strangerLines, source,
                       XL_LOG(kLogWarning, "Get device failed table=%s\n",
                              ("{\"serverAddress\": \"" + sender.deviceIp + "\", \"targetID\": \"" +
                               RPC::peerExcerpt(sender.deviceId) + "\"}\n")
                                  .c_str()));
    };
    if (cmdType == "Keepalive" || cmdType == "KeepAlive") {
        cmdType = "Keepalive";
        DevicePtr device = CDeviceManage::instance()->getDeviceFrom(sender.deviceIp, sender.deviceId);
        if (!device || device->getDeviceID() != sender.deviceId) {
            unknownSender();
            return;
        }
        if (device->getDevRegState() == 0) {
            XL_LOG(kLogError, "Keepalive send device[%s] not register\n", RPC::peerExcerpt(sender.deviceId).c_str());
            return;
        }
        answer(request, 200);
    } else {
        answer(request, 200);
        // A MESSAGE acts only for a device registered from the address that the datagram came from.
        if (!CDeviceManage::instance()->getDeviceFrom(sender.deviceIp, sender.deviceId)) {
            unknownSender();
            return;
        }
    }
    if (cmdType.empty()) {
        XL_LOG(kLogError, "Parse cmdType failed!");
        return;
    }
    std::shared_ptr<CIOBject> handler;
    {
        std::lock_guard lock(m_lock);
        auto found = m_handlers.find(cmdType);
        if (found == m_handlers.end()) {
            XL_LOG(kLogError, "Command error!");
            return;
        }
        handler = found->second;
    }
    if (!handler) {
        XL_LOG(kLogWarning, "pointer is null\n");
        return;
    }
    if (handler->onHandlerOutCallInfo(cmdType, document, notGb2312, sender) == -1)
        XL_LOG(kLogError, "onHandler failed pCmdType=%s,deviceID=%s,strIP=%s\n", RPC::peerExcerpt(cmdType).c_str(),
               RPC::peerExcerpt(sender.deviceId).c_str(), sender.deviceIp.c_str());
}

void CMessageHandler::onSipOutcallRsp(const CSipResponsePdu& response) {
    if (response.getStatusCode() != 200)
        XL_LOG(kLogError, "Error response!\n");
}

int CMessageHandler::sendOutCallReq(const std::string& body, const std::string& senderUri,
                                    const std::string& targetUri) {
    Quelto::Sipvane::ISipvane* stack = nullptr;
    {
        std::lock_guard lock(m_lock);
        stack = m_stack;
    }
    auto request = stack ? stack->buildSipOutcallMsgReqPdu("MESSAGE", targetUri, senderUri) : nullptr;
    if (!request) {
        XL_LOG(kLogError, "Build outcall info query pdu failed!");
        return -1;
    }
    request->setBody(kManscdpContentType, body);
    if (!stack->sendSipOutcallMsg(std::move(request))) {
        XL_LOG(kLogError, "Send outcall info query pdu failed!");
        return -1;
    }
    return 0;
}

int CMessageHandler::sendCommand(const Device& device, const std::string& targetId, const std::string& body) {
    if (body.empty())
        return -1;
    Device::Address address = device.address();
    CDeviceManage* registry = CDeviceManage::instance();
    return sendOutCallReq(body, registry->getServerSipUri(),
                          CDeviceManage::buildSipUri(targetId, address.ip, address.port));
}

}  // namespace RPC::GB28181
