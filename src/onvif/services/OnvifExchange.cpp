#include "onvif/services/OnvifExchange.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "base/Json.h"
#include "base/Log.h"
#include "onvif/services/OnvifLoginAttempt.h"
#include "soap/SOAPCall.h"

namespace RPC::Onvif {

namespace {

using Quelto::SOAPFramework::CSOAPMessage;
using Quelto::SOAPFramework::CSOAPTransport;
using Quelto::SOAPFramework::kPartBody;
using Quelto::SOAPFramework::kPartBodyChild;

constexpr int kSoap12 = 2;

// An empty path names the base itself: an array of texts is a list of one nameless field.
std::string join(std::string_view base, std::string_view path) {
    std::string joined(base);
    if (!path.empty()) {
        joined += '/';
        joined += path;
    }
    return joined;
}

// XML 1.0 has no way to write most control characters, escaped or not; a value holding one is refused.
bool writable(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return (code < 0x20 && c != '\t' && c != '\n' && c != '\r') || code == 0x7f;
    });
}

bool emptyContainer(const Json::Value& value) { return (value.isArray() || value.isObject()) && value.empty(); }

// The text of a member as a request element carries it; false for objects and arrays.
bool textOf(const Json::Value& value, std::string& text) {
    if (value.isString())
        text = value.asString();
    else if (value.isBool() || value.isNumeric())
        text = readString(value, {});
    else
        return false;
    return true;
}

bool writeValue(CSOAPMessage& request, const std::string& path, const Field& field, const Json::Value* value) {
    switch (field.kind) {
        case Kind::text:
        case Kind::shortText: {
            std::string text;
            if (value == nullptr)
                text = field.fallback ? field.fallback : "";
            else if (!textOf(*value, text))
                return false;
            if (field.use == Use::nonEmpty && text.empty())
                return true;
            return writable(text) && request.setText(path.c_str(), text.c_str()) == 0;
        }
        case Kind::integer:
            return value != nullptr && value->isInt() && request.setInt(path.c_str(), value->asInt()) == 0;
        case Kind::boolean:
            return value != nullptr && value->isBool() && request.setBool(path.c_str(), value->asBool()) == 0;
        case Kind::real:
            return value != nullptr && value->isNumeric() && request.setDouble(path.c_str(), value->asDouble()) == 0;
        case Kind::fragment:
            return value != nullptr && value->isString() &&
                   request.setXmlFragment(path.c_str(), value->asCString()) == 0;
    }
    return false;
}

// The key's address goes into a URL as it stands, so only a plain host name or IPv4 address is taken.
bool plainHost(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

// The camera refused a signed request for its credentials: the ter:NotAuthorized fault that ONVIF answers a
// login it does not accept with, or an HTTP 401 that the retry without the token did not turn into the response.
bool refusesCredentials(CSOAPMessage& reply, const std::string& response, int firstStatus) {
    for (const char* subcode :
         {"/Envelope/Body/Fault/Code/Subcode/Value", "/Envelope/Body/Fault/Code/Subcode/Subcode/Value"}) {
        const char* value = reply.getString(subcode);
        if (value != nullptr && std::string_view(value).ends_with("NotAuthorized"))
            return true;
    }
    return firstStatus == 401 && reply.getString(response.c_str()) == nullptr;
}

// The operation of a response path: "GetProfiles" for "/Envelope/Body/GetProfilesResponse".
std::string_view operationOf(std::string_view response) {
    response.remove_prefix(std::min(response.size(), response.rfind('/') + 1));
    return response.substr(0, response.size() - std::string_view("Response").size());
}

// What a SOAP fault says, as a log may quote it: its most precise code and its reason.
std::string faultOf(CSOAPMessage& reply) {
    constexpr std::size_t kQuoted = 96;
    std::string code;
    for (const char* path : {"/Envelope/Body/Fault/Code/Subcode/Subcode/Value",
                             "/Envelope/Body/Fault/Code/Subcode/Value", "/Envelope/Body/Fault/Code/Value"}) {
        if (const char* value = reply.getString(path); value != nullptr && *value != '\0') {
            code = value;
            break;
        }
    }
    std::string text = "the SOAP fault " + RPC::peerExcerpt(code, kQuoted);
    if (const char* reason = reply.getString("/Envelope/Body/Fault/Reason/Text"); reason != nullptr && *reason != '\0')
        text += " (" + RPC::peerExcerpt(reason, kQuoted) + ")";
    return text;
}

}  // namespace

std::optional<std::string> deviceServiceAddress(const OnvifCoreKey& key) {
    if (!plainHost(key.ip))
        return std::nullopt;
    std::string address = "http://" + key.ip;
    if (key.port != 80 && key.port != 0)
        address += ":" + std::to_string(key.port);
    return address + "/onvif/device_service";
}

const Json::Value* findMember(const Json::Value& root, std::string_view path) {
    const Json::Value* value = &root;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!value->isObject())
            return nullptr;
        value = value->find(name.data(), name.data() + name.size());
        if (value == nullptr)
            return nullptr;
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return value;
}

Json::Value& makeMember(Json::Value& root, std::string_view path) {
    Json::Value* value = &root;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!value->isObject())
            *value = Json::Value(Json::objectValue);
        value = &(*value)[std::string(name)];
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    return *value;
}

void mergeInto(Json::Value& into, const Json::Value& from) {
    if (from.empty())
        return;
    if (!into.isObject())
        into = Json::Value(Json::objectValue);
    for (auto member = from.begin(); member != from.end(); ++member) {
        Json::Value& target = into[member.name()];
        if (member->isObject() && target.isObject())
            mergeInto(target, *member);
        else
            target = *member;
    }
}

COnvifExchange::COnvifExchange(const OnvifCoreKey& key, NamespaceSet set, const char* function)
    : m_key(key), m_namespaces(namespaces(set)), m_function(function) {}

COnvifExchange::~COnvifExchange() = default;

bool COnvifExchange::open(const Json::Value& in, const char* element, Security security, int mtomMode) {
    const Json::Value* address = findMember(in, kXAddr);
    if (address == nullptr || !address->isString())
        return false;
    m_endpoint = address->asString();
    return build(in, element, security, mtomMode);
}

bool COnvifExchange::openAt(std::string endpoint, const Json::Value& in, const char* element, Security security,
                            int mtomMode) {
    m_endpoint = std::move(endpoint);
    return build(in, element, security, mtomMode);
}

bool COnvifExchange::build(const Json::Value& in, const char* element, Security security, int mtomMode) {
    m_request = std::make_unique<CSOAPMessage>(true, kSoap12, mtomMode);
    const std::string_view name(element);
    m_response = "/Envelope/Body/" + std::string(name.substr(name.find(':') + 1)) + "Response";
    if (m_request->getError() != 0 || m_request->setNamespaces(m_namespaces) != 0)
        return false;
    if (!addSecurity(in, security))
        return false;
    return m_request->selectPart(kPartBody) && m_request->setText(("/" + std::string(name)).c_str(), nullptr) == 0;
}

bool COnvifExchange::addSecurity(const Json::Value& in, Security security) {
    // Without a user the Header stays, empty: devices that want no login get no token.
    if (security == Security::none || m_key.user.empty())
        return true;
    const bool stamp = security == Security::fromInput && readBool(in, {kUseStamp});
    m_signed = m_request->addSecurityHeader(m_key.user.c_str(), m_key.password.c_str(), stamp,
                                            readInt(in, {kTimeDifference}), nullptr, 0);
    return m_signed;
}

bool COnvifExchange::write(std::span<const Field> fields, const Json::Value& in, std::string_view base) {
    for (const Field& field : fields) {
        const Json::Value* value = findMember(in, field.json);
        const bool null = value != nullptr && value->isNull();
        switch (field.use) {
            case Use::required:
                if (value == nullptr)
                    return false;
                if (null || emptyContainer(*value))
                    continue;
                break;
            case Use::optional:
            case Use::always:
            case Use::nonEmpty:
                if (value == nullptr || null || emptyContainer(*value))
                    continue;
                break;
            case Use::byDefault:
                if (null)
                    value = nullptr;
                break;
            case Use::unlessNull:
                if (null)
                    continue;
                break;
        }
        if (!writeValue(*m_request, join(base, field.xml), field, value))
            return false;
    }
    return true;
}

bool COnvifExchange::write(const List& list, const Json::Value& in, std::string_view base) {
    const Json::Value* entries = findMember(in, list.json);
    if (entries == nullptr || !entries->isArray())
        return true;
    int written = 0;
    for (const Json::Value& entry : *entries) {
        if (entry.isNull())
            continue;
        const std::string item = join(base, list.xml) + "[" + std::to_string(written++) + "]";
        if (request().setText(item.c_str(), nullptr) != 0 || !write(list.fields, entry, item))
            return false;
        for (const List& inner : list.lists) {
            if (!write(inner, entry, item))
                return false;
        }
    }
    return true;
}

bool COnvifExchange::send(const Timeouts& timeouts) {
    CSOAPTransport transport(m_endpoint.c_str());
    // Within a login, a camera that has gone silent gets no more than what is left of the login's patience.
    const auto limited = [](int ms) { return COnvifLoginAttempt::waitLimitMs(ms); };
    transport.setTimeout(limited(timeouts.wholeMs));
    if (timeouts.sendMs > 0)
        transport.setSendTimeout(limited(timeouts.sendMs));
    if (timeouts.recvMs > 0)
        transport.setRecvTimeout(limited(timeouts.recvMs));
    return send(transport);
}

bool COnvifExchange::send(Quelto::SOAPFramework::ISOAPTransport& transport) {
    if (!m_request) {
        m_callResult = Quelto::SOAPFramework::kCallSendFailed;
        return false;
    }
    if (!COnvifLoginAttempt::mayAsk()) {
        m_callResult = Quelto::SOAPFramework::kCallSendFailed;
        return false;
    }
    m_reply = std::make_unique<CSOAPMessage>(nullptr);
    const auto asked = std::chrono::steady_clock::now();
    m_callResult = Quelto::SOAPFramework::call2(&transport, m_request.get(), m_reply.get());
    m_replyStatus = transport.replyStatus();
    if (transport.waitedInVain())
        COnvifLoginAttempt::noteNoAnswer(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked));
    else if (m_callResult == Quelto::SOAPFramework::kCallDone)
        COnvifLoginAttempt::noteMessage();
    else
        COnvifLoginAttempt::noteOtherAnswer();
    if (m_callResult != Quelto::SOAPFramework::kCallDone) {
        if (transport.waitedInVain())
            return false;
        if (m_replyStatus == 0)
            COnvifLoginAttempt::noteFailure(operationOf(m_response), "no answer came");
        else if (m_replyStatus / 100 == 2)
            COnvifLoginAttempt::noteFailure(operationOf(m_response), "its reply cannot be read");
        else
            COnvifLoginAttempt::noteFailure(operationOf(m_response),
                                            "the device answered HTTP " + std::to_string(m_replyStatus));
        return false;
    }
    if (m_signed && refusesCredentials(*m_reply, m_response, transport.replyStatus()))
        COnvifLoginAttempt::noteRefusal();
    return true;
}

bool COnvifExchange::receive(bool selectResponse) {
    if (!m_reply || m_reply->setNamespaces(m_namespaces) != 0)
        return false;
    // A Fault, or any other reply, has no such element.
    if (m_reply->getString(m_response.c_str()) == nullptr) {
        const std::string_view operation = operationOf(m_response);
        if (m_reply->getString("/Envelope/Body/Fault/Code/Value") != nullptr)
            COnvifLoginAttempt::noteFailure(
                operation, "the device answered HTTP " + std::to_string(m_replyStatus) + " with " + faultOf(*m_reply));
        else
            COnvifLoginAttempt::noteFailure(operation, "its reply holds no " + std::string(operation) + "Response");
        return false;
    }
    return !selectResponse || m_reply->selectPart(kPartBodyChild);
}

bool COnvifExchange::read(std::span<const Field> fields, Json::Value& out, std::string_view base) {
    for (const Field& field : fields) {
        const std::string path = join(base, field.xml);
        const char* text = m_reply->getString(path.c_str());
        const bool present = text != nullptr && (field.kind != Kind::shortText || std::string_view(text).size() < 256);
        if (!present && field.use == Use::required)
            return false;
        if (!present && field.use != Use::always)
            continue;
        Json::Value& member = makeMember(out, field.json);
        switch (field.kind) {
            case Kind::text:
            case Kind::shortText:
                member = text ? text : "";
                break;
            case Kind::integer:
                member = m_reply->getInt(path.c_str());
                break;
            case Kind::boolean:
                member = m_reply->getBool(path.c_str());
                break;
            case Kind::real:
                member = m_reply->getDouble(path.c_str());
                break;
            case Kind::fragment:
                break;
        }
    }
    return true;
}

bool COnvifExchange::read(const List& list, Json::Value& out, std::string_view base) {
    const std::string items = join(base, list.xml);
    const int count = m_reply->getCount(items.c_str());
    if (count <= 0)
        return !list.required;
    Json::Value array(Json::arrayValue);
    for (int i = 0; i < count && i < list.limit; ++i) {
        Json::Value item(Json::objectValue);
        const std::string path = items + "[" + std::to_string(i) + "]";
        if (!read(list.fields, item, path))
            return false;
        for (const List& inner : list.lists) {
            if (!read(inner, item, path))
                return false;
        }
        if (!item.empty())
            array[static_cast<Json::ArrayIndex>(i)] = std::move(item);
    }
    if (!array.empty())
        makeMember(out, list.json) = std::move(array);
    return true;
}

int COnvifExchange::fail(const char* message, const char* argument) {
    if (message != nullptr)
        printLog(__FILE__, __LINE__, m_function, kLogError, message, argument ? argument : "");
    printLog(__FILE__, __LINE__, m_function, kLogError, "[ERRLN]\n");
    return kCoreFailed;
}

bool isGiven(const Json::Value* member) { return member != nullptr && !member->isNull() && !emptyContainer(*member); }

void copyGiven(const Json::Value& in, const char* name, Json::Value& out) {
    if (const Json::Value* member = findMember(in, name); isGiven(member))
        out[name] = *member;
}

int perform(const OnvifCoreKey& key, NamespaceSet set, const Operation& operation, const Json::Value& in,
            Json::Value& out, const char* function) {
    return perform(key, set, operation, in, out, function, [&operation](COnvifExchange& exchange, Json::Value& result) {
        if (!exchange.read(operation.out, result))
            return false;
        return std::all_of(operation.lists.begin(), operation.lists.end(),
                           [&](const List& list) { return exchange.read(list, result); });
    });
}

}  // namespace RPC::Onvif
