#include "onvif/framework/OnvifPullpointEventHandler.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "base/Json.h"
#include "base/Log.h"
#include "onvif/framework/EventChannels.h"
#include "onvif/framework/EventDeviceInfo.h"
#include "onvif/framework/EventTopics.h"
#include "onvif/framework/OnvifDeviceTime.h"
#include "onvif/framework/OnvifOperations.h"
#include "onvif/services/OnvifText.h"
#include "xenolink/Signal.h"

namespace RPC::Onvif {

namespace {

using Quelto::Component::ServerInfo;

constexpr uint32_t kRetryMs = 5000;
constexpr uint32_t kIdleMs = 2000;
constexpr uint32_t kParseFailureMs = 10;
constexpr uint32_t kUnsubscribeRetryMs = 10;
constexpr int kUnsubscribeAttempts = 5;
constexpr const char* kFirstPullTimeout = "PT5S";
constexpr int kFirstMessageLimit = 1;

// What a signal carries where the camera sent no data.
const Json::Value* noData() { return &Json::Value::nullSingleton(); }

int64_t calendarSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// An xs:dateTime in UTC ("2024-05-01T08:05:09Z") as seconds since 1970; 0 when it does not read so.
int64_t utcSeconds(const std::string& text) {
    UtcTime time;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &time.year, &time.month, &time.day, &time.hour, &time.minute,
                    &time.second) != 6)
        return 0;
    return secondsSince1970(time);
}

// An operation that was not given fails like one that the camera refused.
bool run(const PullpointOperations::Operation& operation, const ServerInfo& device, Json::Value& in, Json::Value& out) {
    return operation && operation(device, in, out);
}

bool has(std::string_view type, std::string_view word) { return type.find(word) != std::string_view::npos; }

// A pulled item's value as text, by the type the device's properties give it.
std::string valueText(const Json::Value& item, std::string_view type) {
    if (has(type, ":ReferenceToken") || has(type, ":string") || has(type, ":QName") || has(type, ":anyType") ||
        has(type, ":Integer") || has(type, ":nonNegativeInteger") || has(type, ":positiveInteger"))
        return readString(item, {"Value"});
    if (has(type, ":boolean"))
        return readBool(item, {"Value"}) ? "true" : "false";
    char text[64];
    if (has(type, ":int")) {
        std::snprintf(text, sizeof text, "%d", readInt(item, {"Value"}));
        return text;
    }
    if (has(type, ":float")) {
        std::snprintf(text, sizeof text, "%f", readDouble(item, {"Value"}));
        return text;
    }
    return {};
}

// A group's descriptions in a topic entry: a list, or the single item that some devices give.
const Json::Value* descriptionNamed(const Json::Value& group, const std::string& name) {
    auto named = [&name](const Json::Value& d) { return d.isObject() && readString(d, {"Name"}) == name; };
    if (group.isObject())
        return named(group) ? &group : nullptr;
    if (group.isArray()) {
        for (const Json::Value& description : group) {
            if (named(description))
                return &description;
        }
    }
    return nullptr;
}

// The type of the first description of that name in the group, over all topics in their order.
std::string typeOf(const Json::Value& properties, const char* group, const std::string& name) {
    const Json::Value* topics = findJson(properties, {"TopicSet"});
    if (topics == nullptr || !topics->isArray())
        return {};
    for (const Json::Value& topic : *topics) {
        if (!topic.isObject() || !topic.isMember(group))
            continue;
        if (const Json::Value* description = descriptionNamed(topic[group], name))
            return readString(*description, {"Type"});
    }
    return {};
}

OnvifPullpointEventCharacter::Items readItems(const Json::Value& message, const Json::Value& properties,
                                              const char* group) {
    OnvifPullpointEventCharacter::Items items;
    const Json::Value* list = findJson(message, {"Message", "Message", group, "SimpleItem"});
    if (list == nullptr || !list->isArray())
        return items;
    for (const Json::Value& item : *list) {
        if (!item.isObject())
            continue;
        const std::string name = readString(item, {"Name"});
        items.emplace_back(name, valueText(item, typeOf(properties, group, name)));
    }
    return items;
}

// Whether the message reports its condition as present, by its first data item.
bool startsAlarm(const OnvifPullpointEventCharacter::Items& data) {
    if (data.empty())
        return false;
    const std::string value = toLower(data.front().second);
    return value == "true" || value == "active" || value == "open" || value == "unnormal" ||
           value.find("on") != std::string::npos || value == "1";
}

void join(const OnvifPullpointEventCharacter::Items& items, std::string& names, std::string& values) {
    for (const auto& [name, value] : items) {
        names += name + ",";
        values += value + ",";
    }
}

}  // namespace

PullpointOperations PullpointOperations::viaRunner() {
    return {&RPC::Onvif::getEventProperties, &RPC::Onvif::createPullPointSubscription, &RPC::Onvif::pullMessages,
            &RPC::Onvif::unsubscribe};
}

std::string OnvifPullpointEventCharacter::parseEventType() const {
    EventDeviceInfo info;
    info.topic = topic;
    join(sourceItems, info.sourceItemName, info.sourceItemValue);
    join(dataItems, info.dataItemName, info.dataItemValue);
    std::string alarm = mapTopicToAlarm(info);
    if (alarm.empty())
        XL_LOG(kLogError, "Parse event type failed, invalid event type...\n");
    return alarm;
}

struct CPullpointEventHandler::Impl {
    explicit Impl(PullpointOperations ops) : operations(std::move(ops)) {}

    struct Device {
        ServerInfo info;
        std::string maker;
        std::string model;
    };
    Device device() const {
        std::lock_guard lock(mutex);
        return {info, maker, model};
    }

    const PullpointOperations operations;
    Quelto::Bascor::TSignal5<std::string, int, Action, const Json::Value*, const Json::Value*> signal{32};

    mutable std::mutex mutex;  // guards the device's record, which setDeviceInfo may change at any time
    ServerInfo info;
    std::string maker;
    std::string model;

    // The loop's own, and stop's once the loop has ended.
    VideoSourceChannels channels;  // read with the properties
    std::string pullPointAddress;
    std::optional<ReferenceParameter> reference;  // AXIS pull points only
    int64_t lastReading = 0;                      // calendar seconds of the last pair of times read
    int64_t lifetime = 0;                         // the pull point's TerminationTime less its CurrentTime
};

CPullpointEventHandler::CPullpointEventHandler(PullpointOperations operations)
    : CThread("RpcPullpointEventServer", 64, 0, 0), m_impl(std::make_unique<Impl>(std::move(operations))) {}

CPullpointEventHandler::~CPullpointEventHandler() = default;

int CPullpointEventHandler::start() {
    if (!isThreadOver())
        return 0;
    m_stopping = false;
    while (m_wake.pend(0)) {
    }
    return createThread() ? 0 : -1;
}

int CPullpointEventHandler::stop() {
    if (isThreadOver())
        return 0;
    m_stopping = true;
    m_wake.post();
    if (!destroyThread())
        return -1;
    Json::Value reply;
    unsubscribePullPoint(reply);
    return 0;
}

bool CPullpointEventHandler::attachProc(const EventProc& proc) { return m_impl->signal.attach(proc) > 0; }

bool CPullpointEventHandler::detachProc(const EventProc& proc) { return m_impl->signal.detach(proc, true) >= 0; }

int CPullpointEventHandler::setDeviceInfo(const ServerInfo& device, const std::string& maker,
                                          const std::string& model) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->info = device;
    m_impl->maker = maker;
    m_impl->model = model;
    return 0;
}

bool CPullpointEventHandler::pause(uint32_t milliseconds) {
    if (!running())
        return false;
    m_wake.pend(milliseconds);
    return running();
}

void CPullpointEventHandler::threadProc() {
    XL_LOG(kLogInfo, "realtime alarm triger threadProc::begin!\n");
    Impl& impl = *m_impl;
    Json::Value properties;
    bool haveProperties = false;
    Recovery recovery = Recovery::none;
    int messageLimit = kFirstMessageLimit;
    std::string pullTimeout = kFirstPullTimeout;

    while (running()) {
        XL_LOG(kLogWarning, "threadProc::looping\n");
        const ServerInfo device = impl.device().info;
        if (!haveProperties) {
            Json::Value request(Json::objectValue);
            Json::Value reply(Json::objectValue);
            if (!run(impl.operations.getEventProperties, device, request, reply) || !reply.isObject()) {
                XL_LOG(kLogError, "get/parse event properties failed...\n");
                pause(kRetryMs);
                continue;
            }
            properties = std::move(reply);
            haveProperties = true;
            impl.channels = VideoSourceChannels::of(device);
        }

        if (needsNewPullPoint(recovery)) {
            Json::Value request(Json::objectValue);
            Json::Value reply(Json::objectValue);
            if (!run(impl.operations.createPullPointSubscription, device, request, reply)) {
                XL_LOG(kLogError, "createPullPointSubscription failed...\n");
                pause(kRetryMs);
                continue;
            }
            storePullPoint(reply);
        }

        // The properties travel with the request, so that the core can type the items' values.
        Json::Value request = properties;
        request["PullpointAddr"] = impl.pullPointAddress;
        request["PullMessages"]["Timeout"] = pullTimeout;
        request["PullMessages"]["MessageLimit"] = messageLimit;
        if (recovery == Recovery::extend)
            request["ExtendTime"] = "true";
        Json::Value reply(Json::objectValue);
        if (!run(impl.operations.pullMessages, device, request, reply)) {
            // The recovery lasts until a pull succeeds. A fault that says what the pull point accepts leaves it
            // in place; any other fault means that it is gone.
            if (isJsonMember(reply, "RecvError")) {
                recovery = Recovery::extend;
            } else if (isJsonMember(reply, "SendError")) {
                recovery = Recovery::replace;
                haveProperties = false;
            } else if (!isJsonMember(reply, "MaxTimeout")) {
                recovery = Recovery::replace;
            }
            pause(kRetryMs);
            if (isJsonMember(reply, "MaxTimeout") && isJsonMember(reply, "MaxMessageLimit") &&
                reply["MaxTimeout"].isString() && !reply["MaxTimeout"].asString().empty()) {
                pullTimeout = reply["MaxTimeout"].asString();
                messageLimit = readInt(reply, {"MaxMessageLimit"});
            }
            XL_LOG(kLogError, "Pullmessages failed.\n");
            continue;
        }
        recovery = Recovery::none;
        if (isJsonMember(reply, "CurrentTime") && isJsonMember(reply, "TerminationTime") &&
            !isJsonMember(reply, "NotificationMessage")) {
            pause(kIdleMs);
            continue;
        }
        recordTimes(reply);
        XL_LOG(kLogInfo, "parse Pullmessages.\n");
        if (isJsonMember(reply, "NotificationMessage") && !parseAndTriger(reply, properties)) {
            XL_LOG(kLogError, "Pullmessage parse failed...\n");
            pause(kParseFailureMs);
        }
    }
    XL_LOG(kLogInfo, "realtime alarm triger threadProc::end!\n");
}

bool CPullpointEventHandler::needsNewPullPoint(Recovery recovery) {
    Impl& impl = *m_impl;
    if (impl.pullPointAddress.empty())
        return true;
    switch (recovery) {
        case Recovery::none:
            return false;
        case Recovery::extend: {
            // A lost reply alone does not lose the pull point, as long as its lifetime has not run out.
            const int64_t now = calendarSeconds();
            if (now >= impl.lastReading && now - impl.lastReading <= impl.lifetime)
                return false;
            break;
        }
        case Recovery::replace:
            break;
    }
    for (int attempt = 1; attempt <= kUnsubscribeAttempts; ++attempt) {
        Json::Value reply(Json::objectValue);
        if (unsubscribePullPoint(reply) || (isJsonMember(reply, "SendError") && !isJsonMember(reply, "RecvError"))) {
            impl.pullPointAddress.clear();
            return true;
        }
        if (attempt < kUnsubscribeAttempts)
            pause(kUnsubscribeRetryMs);
    }
    return true;
}

void CPullpointEventHandler::storePullPoint(const Json::Value& reply) {
    Impl& impl = *m_impl;
    impl.pullPointAddress.clear();
    impl.reference.reset();
    if (const Json::Value* address = findJson(reply, {"SubscriptionReference", "Address"});
        address != nullptr && address->isString())
        impl.pullPointAddress = address->asString();
    if (toLower(impl.device().maker) == "axis" &&
        isJsonMember(reply, "SubscriptionReference", "ReferenceParameters", "Name") &&
        isJsonMember(reply, "SubscriptionReference", "ReferenceParameters", "Value")) {
        const std::string name = readString(reply, {"SubscriptionReference", "ReferenceParameters", "Name"});
        if (!name.empty())
            impl.reference =
                ReferenceParameter{name, readInt(reply, {"SubscriptionReference", "ReferenceParameters", "Value"})};
    }
    recordTimes(reply);
}

bool CPullpointEventHandler::recordTimes(const Json::Value& reply) {
    Impl& impl = *m_impl;
    const Json::Value* current = findJson(reply, {"CurrentTime"});
    const Json::Value* termination = findJson(reply, {"TerminationTime"});
    if (current == nullptr || termination == nullptr || !current->isString() || !termination->isString())
        return false;
    impl.lastReading = calendarSeconds();
    const int64_t currentSeconds = utcSeconds(current->asString());
    const int64_t terminationSeconds = utcSeconds(termination->asString());
    if (currentSeconds > terminationSeconds)
        return false;
    if (currentSeconds != 0 && terminationSeconds != 0)
        impl.lifetime = terminationSeconds - currentSeconds;
    return true;
}

void CPullpointEventHandler::addReferenceParameter(Json::Value& request) const {
    const Impl& impl = *m_impl;
    if (!impl.reference || toLower(impl.device().maker) != "axis")
        return;
    Json::Value& parameters = request["SubscriptionReference"]["ReferenceParameters"];
    parameters["Name"] = impl.reference->name;
    parameters["Value"] = impl.reference->value;
}

bool CPullpointEventHandler::unsubscribePullPoint(Json::Value& reply) {
    Json::Value request(Json::objectValue);
    request["PullpointAddr"] = m_impl->pullPointAddress;
    addReferenceParameter(request);
    return run(m_impl->operations.unsubscribe, m_impl->device().info, request, reply);
}

bool CPullpointEventHandler::parseAndTriger(const Json::Value& reply, const Json::Value& properties) {
    if (!reply.isObject() || !properties.isObject())
        return false;
    const Json::Value* messages = findJson(reply, {"NotificationMessage"});
    if (messages == nullptr || !messages->isArray())
        return true;
    for (const Json::Value& message : *messages) {
        if (!message.isObject())
            continue;
        OnvifPullpointEventCharacter character;
        character.topic = readString(message, {"Topic"});
        character.propertyOperation = readString(message, {"Message", "Message", "PropertyOperation"});
        character.sourceItems = readItems(message, properties, "Source");
        character.dataItems = readItems(message, properties, "Data");
        const std::string alarm = character.parseEventType();
        if (alarm.empty())
            continue;
        const Action action = startsAlarm(character.dataItems) ? Action::kActionStart : Action::kActionStop;
        XL_LOG(kLogInfo, "triger topic:[%s] action:[%d]\n", alarm.c_str(), static_cast<int>(action));
        m_impl->signal(alarm, m_impl->channels.channelOf(character.sourceItems), action, noData(), noData());
    }
    return true;
}

}  // namespace RPC::Onvif
