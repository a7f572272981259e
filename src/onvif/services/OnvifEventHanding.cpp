#include "onvif/services/OnvifEventHanding.h"

#include <cstdio>
#include <map>
#include <string_view>

#include "base/Json.h"
#include "onvif/services/OnvifExchange.h"
#include "onvif/services/OnvifText.h"
#include "platform/runtime/Random.h"
#include "soap/SOAPCall.h"

namespace RPC::Onvif {

namespace {

using enum Kind;
using enum Use;
using Quelto::SOAPFramework::CSOAPMessage;
using Quelto::SOAPFramework::kCallReceiveFailed;
using Quelto::SOAPFramework::kCallSendFailed;
using Quelto::SOAPFramework::kPartHeader;

constexpr OperationRow<COnvifEventHanding> kOperations[] = {
    {"GetServiceCapabilities", &COnvifEventHanding::GetServiceCapabilities},
    {"GetEventProperties", &COnvifEventHanding::GetEventProperties},
    {"Subscribe", &COnvifEventHanding::Subscribe},
    {"Unsubscribe", &COnvifEventHanding::Unsubscribe},
    {"Renew", &COnvifEventHanding::Renew},
    {"CreatePullPointSubscription", &COnvifEventHanding::CreatePullPointSubscription},
    {"PullMessages", &COnvifEventHanding::PullMessages},
};

// The WS-Addressing actions, as WS-BaseNotification and the ONVIF event WSDL give them.
constexpr const char* kSubscribeAction = "http://docs.oasis-open.org/wsn/bw-2/NotificationProducer/SubscribeRequest";
constexpr const char* kRenewAction = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest";
constexpr const char* kUnsubscribeAction = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest";
constexpr const char* kCreatePullPointAction =
    "http://www.onvif.org/ver10/events/wsdl/EventPortType/CreatePullPointSubscriptionRequest";
constexpr const char* kPullMessagesAction =
    "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";

// Where the reply goes: back on the request's own connection (WS-Addressing 1.0 Core, 2.1).
constexpr const char* kAnonymousAddress = "http://www.w3.org/2005/08/addressing/anonymous";

constexpr Timeouts kPullPointTimeouts{.wholeMs = 10000, .sendMs = 10000, .recvMs = 10000};
constexpr Timeouts kLongPullTimeouts{.wholeMs = 20000, .sendMs = 20000, .recvMs = 20000};

constexpr const char* kPullpointAddr = "PullpointAddr";

constexpr Field kSubscribeRequest[] = {
    {"Subscribe/ConsumerReference/Address", "wsnt:ConsumerReference/wsa5:Address"},
    {"Subscribe/InitialTerminationTime", "wsnt:InitialTerminationTime"},
};
constexpr Field kRenewRequest[] = {{"Renew/TerminationTime", "wsnt:TerminationTime"}};
constexpr Field kPullMessagesRequest[] = {
    {"PullMessages/Timeout", "tev:Timeout"},
    {"PullMessages/MessageLimit", "tev:MessageLimit", integer},
};

constexpr Field kSubscription[] = {
    {"SubscriptionReference/Address", "SubscriptionReference/Address"},
    {"CurrentTime", "CurrentTime"},
    {"TerminationTime", "TerminationTime"},
};
constexpr Field kTimes[] = {{"CurrentTime", "CurrentTime"}, {"TerminationTime", "TerminationTime"}};

constexpr Field kCapabilities[] = {
    {"WSSubscriptionPolicySupport", "Capabilities/@WSSubscriptionPolicySupport"},
    {"WSPullPointSupport", "Capabilities/@WSPullPointSupport"},
    {"WSPausableSubscriptionManagerInterfaceSupport", "Capabilities/@WSPausableSubscriptionManagerInterfaceSupport"},
    {"MaxNotificationProducers", "Capabilities/@MaxNotificationProducers"},
    {"MaxPullPoints", "Capabilities/@MaxPullPoints"},
};

constexpr Field kPullFault[] = {{"MaxTimeout", "MaxTimeout"}, {"MaxMessageLimit", "MaxMessageLimit", integer, always}};

// A topic's message description.
constexpr Field kNameAndType[] = {{"Name", "@Name"}, {"Type", "@Type"}};
constexpr Field kIsProperty[] = {{"IsProperty", "MessageDescription/@IsProperty"}};
constexpr List kSourceItems = {"Source", "MessageDescription/Source/SimpleItemDescription", kNameAndType};
constexpr List kKeyItems = {"Key", "MessageDescription/Key/SimpleItemDescription", kNameAndType};
constexpr List kDataItems = {"Data", "MessageDescription/Data/SimpleItemDescription", kNameAndType};
// Without a list of item descriptions, a topic may name one item as a plain SimpleItem.
constexpr Field kSingleSourceItem[] = {
    {"Source/Name", "MessageDescription/Source/SimpleItem/@Name"},
    {"Source/Type", "MessageDescription/Source/SimpleItem/@Type"},
};
constexpr Field kSingleDataItem[] = {
    {"Data/Name", "MessageDescription/Data/SimpleItem/@Name"},
    {"Data/Type", "MessageDescription/Data/SimpleItem/@Type"},
};

const std::string& schemaNamespace() {
    static const std::string uri = namespaces(NamespaceSet::full).at("tt");
    return uri;
}

// Replies are read in the event set and the schema's namespace, which the messages' items are written in.
bool receive(COnvifExchange& exchange, bool selectResponse = true) {
    return exchange.reply().addNamespace("tt", schemaNamespace().c_str()) == 0 && exchange.receive(selectResponse);
}

// A text of the device's or the host's written into the Header, checked and escaped like every other value.
bool writeHeaderText(COnvifExchange& exchange, const char* xml, const std::string& text) {
    const Field field{"text", xml, Kind::text, Use::byDefault};
    Json::Value holder(Json::objectValue);
    holder["text"] = text;
    return exchange.request().selectPart(kPartHeader) && exchange.write({&field, 1}, holder);
}

// WS-Addressing 1.0 (Core, 3.4) asks a request that expects a reply for a MessageID, and a device that holds
// to it faults a Subscribe without one after it has made the subscription. The reply comes back on the same
// connection: ReplyTo is the anonymous address.
bool writeAction(COnvifExchange& exchange, const char* action) {
    CSOAPMessage& request = exchange.request();
    const std::string messageId = "urn:uuid:" + Quelto::Utils::newUuid();
    return request.selectPart(kPartHeader) && request.setText("./wsa5:Action/@s:mustUnderstand", "1") == 0 &&
           request.setText("./wsa5:Action", action) == 0 &&
           request.setText("./wsa5:MessageID", messageId.c_str()) == 0 &&
           request.setText("./wsa5:ReplyTo/wsa5:Address", kAnonymousAddress) == 0;
}

// The destination in wsa:To; `mustUnderstand` names the attribute that marks it, if any.
bool writeTo(COnvifExchange& exchange, const std::string& address, const char* mustUnderstand) {
    if (!writeHeaderText(exchange, "wsa5:To", address))
        return false;
    return mustUnderstand == nullptr ||
           exchange.request().setText((std::string("./wsa5:To/") + mustUnderstand).c_str(), "1") == 0;
}

// An XML name without a colon: what may stand as a step of a path.
bool isNcName(std::string_view name) {
    auto nameStart = [](unsigned char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    };
    auto nameChar = [&](unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    if (name.empty() || !nameStart(static_cast<unsigned char>(name.front())))
        return false;
    for (const char c : name) {
        if (!nameChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Echoes the subscription's reference parameter, as WS-Addressing asks: an element of its own name in the
// maker's namespace, marked as a reference parameter. Without one in the request nothing is added.
bool writeReferenceParameter(COnvifExchange& exchange, const Json::Value& in, const char* function) {
    const Json::Value* name = findMember(in, "SubscriptionReference/ReferenceParameters/Name");
    if (name == nullptr || findMember(in, "SubscriptionReference/ReferenceParameters/Value") == nullptr ||
        !name->isString())
        return true;
    const std::string element = name->asString();
    if (!isNcName(element)) {
        printLog(__FILE__, __LINE__, function, kLogError, "reference parameter name is no XML name\n");
        return false;
    }
    const int value = readInt(in, {"SubscriptionReference", "ReferenceParameters", "Value"});
    CSOAPMessage& request = exchange.request();
    const std::string path = "./" + element;
    return request.selectPart(kPartHeader) &&
           request.setText((path + "/@wsa5:IsReferenceParameter").c_str(), "true") == 0 &&
           request.setText((path + "/@xmlns").c_str(), kMakerEventNamespace) == 0 &&
           request.setText((path + "/@xmlns:dom0").c_str(), kMakerEventNamespace) == 0 &&
           request.setInt(path.c_str(), value) == 0 && request.addNamespace("dom0", kMakerEventNamespace) == 0;
}

// The first reference parameter of the reply's subscription, kept as a name and an integer.
void readReferenceParameter(CSOAPMessage& reply, Json::Value& out) {
    const std::string reference = "./SubscriptionReference";
    std::map<std::string, int> seen;
    for (int i = 1;; ++i) {
        const char* name = reply.getChildNameAsWritten(reference.c_str(), i);
        if (name == nullptr)
            return;
        const std::string local = splitPrefixedName(name, NamePart::local);
        const int index = seen[local]++;
        if (std::string_view(name).find("ReferenceParameters") == std::string_view::npos)
            continue;
        std::string parameters = reference;
        parameters.append("/").append(local).append("[").append(std::to_string(index)).append("]");
        const char* first = reply.getChildNameAsWritten(parameters.c_str(), 1);
        if (first == nullptr)
            return;
        const std::string parameter = splitPrefixedName(first, NamePart::local);
        Json::Value& target = out["SubscriptionReference"]["ReferenceParameters"];
        target["Name"] = parameter;
        parameters.append("/").append(parameter).append("[0]");
        target["Value"] = reply.getInt(parameters.c_str());
        return;
    }
}

// The item values of a pulled message are typed by the description of the topic that the device gave for
// them. The tests go by substring and in this order, so that xs:integer reads as an integer.
void readValue(CSOAPMessage& reply, const std::string& item, std::string_view type, Json::Value& target) {
    const std::string value = item + "/@Value";
    auto has = [type](std::string_view word) { return type.find(word) != std::string_view::npos; };
    if (has(":ReferenceToken") || has(":string") || has(":QName") || has(":anyType") || has(":Integer") ||
        has(":nonNegativeInteger") || has(":positiveInteger")) {
        if (const char* text = reply.getString(value.c_str()))
            target["Value"] = text;
    } else if (has(":boolean")) {
        target["Value"] = reply.getBool(value.c_str());
    } else if (has(":int")) {
        target["Value"] = reply.getInt(value.c_str());
    } else if (has(":float")) {
        target["Value"] = reply.getDouble(value.c_str());
    }
}

// The descriptions of one group of a topic entry: a list, or the one item of the other form.
const Json::Value* descriptionFor(const Json::Value& group, const std::string& name) {
    auto matches = [&name](const Json::Value& d) {
        return d.isObject() && d["Name"].isString() && d["Type"].isString() && d["Name"].asString() == name;
    };
    if (group.isObject())
        return matches(group) ? &group : nullptr;
    if (!group.isArray())
        return nullptr;
    for (const Json::Value& description : group) {
        if (matches(description))
            return &description;
    }
    return nullptr;
}

void readItems(CSOAPMessage& reply, const std::string& message, const Json::Value& entry, Json::Value& target) {
    for (const char* group : {"Source", "Key", "Data"}) {
        const std::string items = message + "/wsnt:Message/tt:Message/tt:" + group + "/tt:SimpleItem";
        const int count = reply.getCount(items.c_str());
        for (int k = 0; k < count; ++k) {
            const std::string item = items + "[" + std::to_string(k) + "]";
            const char* name = reply.getString((item + "/@Name").c_str());
            if (name == nullptr)
                continue;
            Json::Value& written = target["Message"]["Message"][group]["SimpleItem"][static_cast<Json::ArrayIndex>(k)];
            written["Name"] = name;
            if (!entry.isMember(group))
                continue;
            if (const Json::Value* description = descriptionFor(entry[group], name))
                readValue(reply, item, (*description)["Type"].asString(), written);
        }
    }
}

void readMessages(CSOAPMessage& reply, const Json::Value& in, int count, Json::Value& out) {
    static const Json::Value kNoTopics(Json::arrayValue);
    const Json::Value* topics = findMember(in, "TopicSet");
    if (topics == nullptr || !topics->isArray())
        topics = &kNoTopics;
    for (int i = 0; i < count; ++i) {
        const std::string message = "./wsnt:NotificationMessage[" + std::to_string(i) + "]";
        Json::Value& target = out["NotificationMessage"][static_cast<Json::ArrayIndex>(i)];
        target = Json::Value(Json::objectValue);
        const char* topic = reply.getString((message + "/wsnt:Topic").c_str());
        if (topic != nullptr)
            target["Topic"] = topic;
        const char* operation = reply.getString((message + "/wsnt:Message/tt:Message/@PropertyOperation").c_str());
        if (operation != nullptr && *operation != '\0')
            target["Message"]["Message"]["PropertyOperation"] = operation;
        if (topic == nullptr)
            continue;
        // The topic text is compared as the device wrote it, in both replies.
        const std::string name = topic;
        for (const Json::Value& entry : *topics) {
            if (entry.isObject() && entry["Topic"].isString() && entry["Topic"].asString() == name)
                readItems(reply, message, entry, target);
        }
    }
}

// "PT%dS", "PT%dM" or "PT%dH": what the pull's Timeout must look like.
bool validTimeout(const std::string& timeout) {
    if (timeout.empty())
        return false;
    const char unit = timeout.back();
    if (unit != 'S' && unit != 'M' && unit != 'H')
        return false;
    const char format[] = {'P', 'T', '%', 'd', unit, '\0'};
    int number = 0;
    return std::sscanf(timeout.c_str(), format, &number) == 1;
}

// A topic entry: the node's message description.
Json::Value readTopic(COnvifExchange& exchange, const std::string& path, const std::string& topic) {
    Json::Value entry(Json::objectValue);
    entry["Topic"] = topic;
    exchange.read(kIsProperty, entry, path);
    exchange.read(kSourceItems, entry, path);
    if (entry.isMember("IsProperty"))
        exchange.read(kKeyItems, entry, path);
    exchange.read(kDataItems, entry, path);
    if (!entry.isMember("Source")) {
        exchange.read(kSingleSourceItem, entry, path);
        if (!entry.isMember("Data"))
            exchange.read(kSingleDataItem, entry, path);
    }
    return entry;
}

// Walks the topic tree below `path`. A node whose first child lies in the schema's namespace (its message
// description) is a topic; any other node is walked child by child. Children are addressed by position, so
// that like-named siblings in different namespaces are each walked.
void walkTopics(COnvifExchange& exchange, const std::string& path, const std::string& topic, Json::Value& topics) {
    CSOAPMessage& reply = exchange.reply();
    if (reply.getChildNameAsWritten(path.c_str(), 1) == nullptr)
        return;
    if (const char* first = reply.getChildName(path.c_str(), 1);
        first != nullptr && splitPrefixedName(first, NamePart::prefix) == "tt") {
        topics.append(readTopic(exchange, path, topic));
        return;
    }
    std::map<std::string, int> seen;
    for (int i = 1;; ++i) {
        const char* name = reply.getChildNameAsWritten(path.c_str(), i);
        if (name == nullptr)
            return;
        const std::string local = splitPrefixedName(name, NamePart::local);
        std::string child = path;
        child.append("/").append(local).append("[").append(std::to_string(seen[local]++)).append("]");
        std::string childTopic = topic;
        childTopic.append("/").append(local);
        walkTopics(exchange, child, childTopic, topics);
    }
}

}  // namespace

int COnvifEventHanding::execute(const std::string* operation, const Json::Value& in, Json::Value& out) {
    return dispatch(*this, kOperations, operation, in, out);
}

std::string COnvifEventHanding::subscriptionAddress() const {
    std::lock_guard lock(m_mutex);
    return m_strSubscriptionAddr;
}

// A caller that keeps its own subscription names it; the core's last one serves the others.
std::string COnvifEventHanding::subscriptionOf(const Json::Value& in) const {
    std::string address = readString(in, {"SubscriptionReference", "Address"});
    return address.empty() ? subscriptionAddress() : address;
}

int COnvifEventHanding::GetServiceCapabilities(const Json::Value& in, Json::Value& out) {
    return perform(key(), NamespaceSet::events,
                   {.request = "tev:GetServiceCapabilities",
                    .out = kCapabilities,
                    .failLine = "GetServiceCapabilitiesResponse fail\n"},
                   in, out, __PRETTY_FUNCTION__);
}

int COnvifEventHanding::GetEventProperties(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::events, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tev:GetEventProperties") || !exchange.send())
        return exchange.fail();
    if (!receive(exchange))
        return exchange.fail("GetEventPropertiesResponse fail\n");
    CSOAPMessage& reply = exchange.reply();
    Json::Value result(Json::objectValue);
    if (reply.getCount("./FixedTopicSet") >= 1)
        result["FixedTopicSet"] = reply.getBool("./FixedTopicSet");

    // The first level keeps the name as the device wrote it, prefix and all, as its messages' topics do.
    Json::Value topics(Json::arrayValue);
    std::map<std::string, int> seen;
    for (int i = 1;; ++i) {
        const char* name = reply.getChildNameAsWritten("./TopicSet", i);
        if (name == nullptr)
            break;
        const std::string local = splitPrefixedName(name, NamePart::local);
        walkTopics(exchange, "./TopicSet/" + local + "[" + std::to_string(seen[local]++) + "]", name, topics);
    }
    if (!topics.empty())
        result["TopicSet"] = std::move(topics);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifEventHanding::Subscribe(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::events, __PRETTY_FUNCTION__);
    if (findMember(in, kXAddr) == nullptr)
        return exchange.fail("Device[%s] has no Event_XAddr!\n", key().ip.c_str());
    if (!exchange.open(in, "wsnt:Subscribe") || !exchange.write(kSubscribeRequest, in) ||
        !writeAction(exchange, kSubscribeAction) || !writeTo(exchange, exchange.endpoint(), nullptr) ||
        !exchange.send())
        return exchange.fail();
    if (exchange.reply().addNamespace("dom0", kMakerEventNamespace) != 0)
        return exchange.fail();
    if (!receive(exchange))
        return exchange.fail("SubscribeResponse fail! %s\n", key().ip.c_str());
    Json::Value result(Json::objectValue);
    exchange.read(kSubscription, result);
    readReferenceParameter(exchange.reply(), result);
    if (const Json::Value* address = findMember(result, "SubscriptionReference/Address")) {
        std::lock_guard lock(m_mutex);
        m_strSubscriptionAddr = address->asString();
    }
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifEventHanding::CreatePullPointSubscription(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::events, __PRETTY_FUNCTION__);
    if (!exchange.open(in, "tev:CreatePullPointSubscription", Security::none) ||
        exchange.request().setText("./tev:InitialTerminationTime", "PT1H") != 0 ||
        !writeAction(exchange, kCreatePullPointAction) || !exchange.addSecurity(in) ||
        !writeTo(exchange, exchange.endpoint(), "@mustUnderstand") || !exchange.send(kPullPointTimeouts))
        return exchange.fail();
    if (!receive(exchange))
        return exchange.fail("CreatePullPointSubscriptionResponse fail\n");
    Json::Value result(Json::objectValue);
    exchange.read(kSubscription, result);
    readReferenceParameter(exchange.reply(), result);
    mergeInto(out, result);
    return kCoreOk;
}

int COnvifEventHanding::Renew(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::events, __PRETTY_FUNCTION__);
    const bool pullPoint = findMember(in, kPullpointAddr) != nullptr;
    const std::string destination = pullPoint ? readString(in, {kPullpointAddr}) : subscriptionOf(in);
    if (!pullPoint && destination.empty())
        return exchange.fail();
    if (!exchange.openAt(destination, in, "wsnt:Renew", Security::none) || !exchange.write(kRenewRequest, in) ||
        !writeAction(exchange, kRenewAction) || !exchange.addSecurity(in) ||
        !writeTo(exchange, destination, pullPoint ? "@s:mustUnderstand" : nullptr) ||
        !writeReferenceParameter(exchange, in, __PRETTY_FUNCTION__) || !exchange.send())
        return exchange.fail();
    if (!receive(exchange))
        return exchange.fail("RenewResponse fail!\n");
    Json::Value result(Json::objectValue);
    exchange.read(kTimes, result);
    mergeInto(out, result);
    return kCoreOk;
}

COnvifEventHanding::Outcome COnvifEventHanding::unsubscribeAt(const std::string& destination, const std::string& to,
                                                              bool pullPoint, const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::events, "RPC::Onvif::COnvifEventHanding::Unsubscribe");
    if (!exchange.openAt(destination, in, "wsnt:Unsubscribe", Security::none) ||
        !writeAction(exchange, kUnsubscribeAction) || !exchange.addSecurity(in) ||
        !writeTo(exchange, to, pullPoint ? "@s:mustUnderstand" : nullptr) ||
        !writeReferenceParameter(exchange, in, "RPC::Onvif::COnvifEventHanding::Unsubscribe")) {
        exchange.fail();
        return Outcome::failed;
    }
    if (!exchange.send()) {
        if (exchange.callResult() == kCallReceiveFailed)
            out["RecvError"] = "true";
        else if (exchange.callResult() == kCallSendFailed)
            out["SendError"] = "true";
        exchange.fail();
        return Outcome::failed;
    }
    if (!receive(exchange, false)) {
        exchange.fail("UnsubscribeResponse fail\n");
        return Outcome::refused;
    }
    return Outcome::done;
}

int COnvifEventHanding::Unsubscribe(const Json::Value& in, Json::Value& out) {
    const Json::Value* pullPointAddress = findMember(in, kPullpointAddr);
    const bool pullPoint = pullPointAddress != nullptr;
    if ((pullPointAddress == nullptr || pullPointAddress->isNull()) && findMember(in, kXAddr) == nullptr) {
        printLog(__FILE__, __LINE__, __PRETTY_FUNCTION__, kLogError, "[ERRLN]\n");
        return kCoreFailed;
    }
    const std::string subscription = pullPoint ? std::string() : subscriptionOf(in);
    const bool special = !pullPoint && findMember(in, "XAddr_Special") != nullptr;
    const std::string destination = pullPoint ? readString(in, {kPullpointAddr})
                                    : special ? readString(in, {"XAddr_Special"})
                                              : readString(in, {kXAddr});
    // The subscription is named in To; where none is known, the address posted to stands for it.
    const std::string to = pullPoint || subscription.empty() ? destination : subscription;
    Outcome outcome = unsubscribeAt(destination, to, pullPoint, in, out);
    // The standard puts Unsubscribe on the subscription manager, not on the event service: a device that
    // holds to it refuses it there, and is asked once more at the subscription's own address.
    if (outcome == Outcome::refused && !pullPoint && !special && !subscription.empty() && subscription != destination) {
        printLog(__FILE__, __LINE__, __PRETTY_FUNCTION__, kLogWarning,
                 "Unsubscribe refused by the event service, sent to the subscription\n");
        outcome = unsubscribeAt(subscription, subscription, false, in, out);
    }
    return outcome == Outcome::done ? kCoreOk : kCoreFailed;
}

int COnvifEventHanding::PullMessages(const Json::Value& in, Json::Value& out) {
    COnvifExchange exchange(key(), NamespaceSet::events, __PRETTY_FUNCTION__);
    if (findMember(in, kPullpointAddr) == nullptr)
        return exchange.fail();
    if (const Json::Value* timeout = findMember(in, "PullMessages/Timeout");
        timeout != nullptr && timeout->isString() && !validTimeout(timeout->asString()))
        return exchange.fail();
    const std::string destination = readString(in, {kPullpointAddr});
    const Timeouts& timeouts = findMember(in, "ExtendTime") != nullptr ? kLongPullTimeouts : kPullPointTimeouts;
    if (!exchange.openAt(destination, in, "tev:PullMessages", Security::none) ||
        !exchange.write(kPullMessagesRequest, in) || !writeAction(exchange, kPullMessagesAction) ||
        !exchange.addSecurity(in) || !writeTo(exchange, destination, "@mustUnderstand"))
        return exchange.fail();
    if (!exchange.send(timeouts)) {
        if (exchange.callResult() == kCallReceiveFailed)
            out["RecvError"] = "true";
        else if (exchange.callResult() == kCallSendFailed)
            out["SendError"] = "true";
        return exchange.fail();
    }
    CSOAPMessage& reply = exchange.reply();
    if (!receive(exchange)) {
        // The pull point says what it would have accepted; SOAP 1.1 names the element detail, 1.2 Detail.
        for (const char* fault : {"/Envelope/Body/Fault/detail/PullMessagesFaultResponse",
                                  "/Envelope/Body/Fault/Detail/PullMessagesFaultResponse"}) {
            if (reply.getString(fault) != nullptr) {
                exchange.read(kPullFault, out);
                break;
            }
        }
        return exchange.fail();
    }
    Json::Value result(Json::objectValue);
    exchange.read(kTimes, result);
    const int count = reply.getCount("./wsnt:NotificationMessage");
    if (count <= 0) {
        printLog(__FILE__, __LINE__, __PRETTY_FUNCTION__, kLogError, "[ERRLN]\n");
        mergeInto(out, result);
        return kCoreOk;
    }
    readMessages(reply, in, count, result);
    mergeInto(out, result);
    return kCoreOk;
}

}  // namespace RPC::Onvif
