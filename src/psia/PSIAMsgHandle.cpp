#include "psia/PSIAMsgHandle.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "base/RPCHttpClient.h"
#include "base/RPCXmlJson.h"
#include "xenolink/Packet.h"

namespace RPC::PSIA {

namespace {

constexpr int64_t kReceiveTimeoutMs = 5000;
constexpr const char* kContentType = "application/xml; charset=utf-8";
// A write's document is built in a buffer that grows until the whole document fits, up to this much.
constexpr size_t kFirstBodyBuffer = 8192;
constexpr size_t kMaxBody = size_t{4} * 1024 * 1024;

// The XML text of a write's body: the request without "urlPath". Empty when it cannot be written.
std::string bodyOf(const Json::Value& request) {
    Json::Value body = request.isObject() ? request : Json::Value(Json::objectValue);
    body.removeMember("urlPath");
    for (size_t size = kFirstBodyBuffer; size <= kMaxBody; size *= 4) {
        std::vector<char> text(size, '\0');
        if (CRPCXmlJson::Json2Xml(body, text.data(), static_cast<int>(text.size())))
            return std::string(text.data());
    }
    return {};
}

}  // namespace

CPSIAMsgHandle::CPSIAMsgHandle(const ServerInfo& server)
    : m_server(server), m_http(std::make_unique<CRPCHttpClient>(server)) {
    m_http->setTimeout(kReceiveTimeoutMs);
}

CPSIAMsgHandle::~CPSIAMsgHandle() = default;

bool CPSIAMsgHandle::exchange(int method, const Json::Value& request, Json::Value& reply) {
    const bool read = method == CRPCHttpClient::kGet;
    m_http->reset();
    m_http->setHttpVersion(1);
    m_http->setHttpMethod(method);
    const std::string path = readString(request, {"urlPath"});
    m_http->setRequestUri(path.c_str());
    m_http->setContentType(kContentType);
    if (!read) {
        const std::string body = bodyOf(request);
        if (body.empty()) {
            XL_LOG(kLogError, "Json2Xml is failed\n");
            return false;
        }
        m_http->setContent(body.data(), static_cast<int64_t>(body.size()));
    }
    if (!m_http->sendRequest()) {
        XL_LOG(kLogError, " sendRequest is failed\n");
        m_http->close();
        return false;
    }
    HttpHeadInfo head;
    Quelto::Memory::CPacket body;
    m_http->getResponse(head, body);
    m_http->close();
    if (head.httpRspCode != 200) {
        if (read)
            XL_LOG(kLogError, "[%s] getRspones failed httpRspCode is[%d]\n", m_server.address.c_str(),
                   head.httpRspCode);
        else
            XL_LOG(kLogError, "[%s] httpRspCode is't [200 OK] but [%d]\n", m_server.address.c_str(), head.httpRspCode);
        return false;
    }
    if (head.contentLength == 0 || !body.valid() || body.size() == 0)
        return true;
    const auto* bytes = reinterpret_cast<const char*>(body.getBuffer());
    const std::string text(bytes, strnlen(bytes, body.size()));
    Json::Value parsed;
    if (text.empty() || !CRPCXmlJson::Xml2Json(text.c_str(), parsed) || !parsed.isObject()) {
        XL_LOG(kLogError, read ? "MsgHandle is failed\n" : "Xml2Json is failed\n");
        return false;
    }
    if (!reply.isObject())
        reply = Json::Value(Json::objectValue);
    for (const std::string& name : parsed.getMemberNames())
        reply[name] = parsed[name];
    return true;
}

bool CPSIAMsgHandle::GetPsiaInfo(const Json::Value& request, Json::Value& reply) {
    return exchange(CRPCHttpClient::kGet, request, reply);
}

bool CPSIAMsgHandle::SetPsiaInfo(const Json::Value& request, Json::Value& reply) {
    return exchange(CRPCHttpClient::kPut, request, reply);
}

bool CPSIAMsgHandle::DeletePsiaInfo(const Json::Value& request, Json::Value& reply) {
    return exchange(CRPCHttpClient::kDelete, request, reply);
}

bool parseRspStatus(const Json::Value& reply, const std::string& operation) {
    const std::string code = readString(reply, {"ResponseStatus", "statusCode"});
    const std::string text = readString(reply, {"ResponseStatus", "statusString"});
    if (code.empty() || text.empty()) {
        XL_LOG(kLogError, "%s didn't Recv ResponseStatus\n", operation.c_str());
        return false;
    }
    if (code == "1") {
        XL_LOG(kLogInfo, "%s success!\n", operation.c_str());
        return true;
    }
    XL_LOG(kLogError, "%s fail: statusCode[%s], statusString[%s]\n", operation.c_str(), RPC::peerExcerpt(code).c_str(),
           RPC::peerExcerpt(text).c_str());
    return false;
}

const Json::Value& element(const Json::Value& document, JsonPath path) {
    const Json::Value* found = findJson(document, path);
    return found != nullptr ? *found : Json::Value::nullSingleton();
}

std::vector<const Json::Value*> asList(const Json::Value& element) {
    std::vector<const Json::Value*> list;
    if (element.isObject()) {
        list.push_back(&element);
    } else if (element.isArray()) {
        for (const Json::Value& entry : element)
            list.push_back(&entry);
    }
    return list;
}

bool isPlainToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_' || c == '~';
    });
}

int textInt(const Json::Value& value) {
    if (!value.isString())
        return 0;
    const std::string text = value.asString();
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(
        std::clamp<long long>(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string resourcePath(std::string_view base, const std::string& id, std::string_view tail) {
    if (!isPlainToken(id)) {
        XL_LOG(kLogError, "refused the resource identifier of %.*s: not a plain token\n", static_cast<int>(base.size()),
               base.data());
        return {};
    }
    return std::string(base) + "/" + id + std::string(tail);
}

}  // namespace RPC::PSIA
