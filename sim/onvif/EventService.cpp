// The event service: properties, push subscriptions (WS-BaseNotification), pull points, and the subscription
// managers that renew, cancel and empty them.
#include <algorithm>

#include "Service.h"
#include "TimeText.h"

namespace xlsim {

namespace {

constexpr std::string_view kConcreteSet = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
constexpr std::string_view kEventActions = "http://www.onvif.org/ver10/events/wsdl/";
constexpr std::string_view kNotificationActions = "http://docs.oasis-open.org/wsn/bw-2/";
constexpr std::size_t kQueueLimit = 1000;
constexpr auto kDefaultLifetime = std::chrono::seconds(60);

std::string propertyKey(const SimEvent& e) {
    std::string key = e.topic;
    for (const auto& [name, value] : e.source)
        key += "|" + name + "=" + value;
    return key;
}

void writeItems(XmlWriter& w, std::string_view qname, const Items& items) {
    if (items.empty())
        return;
    w.open(qname);
    for (const auto& [name, value] : items)
        w.open("sch:SimpleItem").attr("Name", name).attr("Value", value).close();
    w.close();
}

std::string subscriptionAddress(const SimOnvifConfig& config, const std::string& baseUrl, const Subscription& s) {
    const std::string path = s.pullPoint ? "/onvif/pullpoint" : "/onvif/subscription";
    if (!config.referenceParameterName.empty())
        return baseUrl + path;
    return baseUrl + path + "/" + std::to_string(s.id);
}

void writeNotification(XmlWriter& w, const SimEvent& e, const std::string& address, const std::string& producer) {
    w.open("bn:NotificationMessage");
    w.open("bn:SubscriptionReference").leaf("ad:Address", address).close();
    w.open("bn:Topic").attr("Dialect", kConcreteSet).text("tpc:" + e.topic).close();
    w.open("bn:ProducerReference").leaf("ad:Address", producer).close();
    w.open("bn:Message").open("sch:Message").attr("UtcTime", formatDateTime(e.utcTime.value_or(Clock::now())));
    if (!e.propertyOperation.empty())
        w.attr("PropertyOperation", e.propertyOperation);
    writeItems(w, "sch:Source", e.source);
    writeItems(w, "sch:Key", e.key);
    writeItems(w, "sch:Data", e.data);
    w.close().close().close();
}

std::string notifyEnvelope(const std::vector<SimEvent>& events, const std::string& address,
                           const std::string& producer) {
    XmlWriter w;
    w.open("bn:Notify");
    for (const SimEvent& e : events)
        writeNotification(w, e, address, producer);
    w.close();
    return replyEnvelope(w.str(), std::string(kNotificationActions) + "NotificationConsumer/Notify");
}

void purgeExpired(DeviceState& s) {
    const auto now = s.now();
    auto& subs = s.events.subscriptions;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const Subscription& x) { return x.termination <= now; }),
               subs.end());
}

// The states every property has now, as a new subscriber or a synchronisation point sees them.
std::vector<SimEvent> initialStates(const DeviceState& s) {
    std::vector<SimEvent> out;
    for (const auto& [key, e] : s.events.properties) {
        SimEvent copy = e;
        copy.propertyOperation = "Initialized";
        copy.utcTime = s.now();
        out.push_back(copy);
    }
    return out;
}

// When a subscription should end: a duration from now or a time (WS-BaseNotification's AbsoluteOrRelative).
Clock::time_point terminationTime(const DeviceState& s, const std::optional<std::string>& text) {
    const auto now = s.now();
    if (!text || trim(*text).empty())
        return now + kDefaultLifetime;
    Clock::time_point when;
    if (auto d = parseDuration(*text))
        when = now + *d;
    else if (auto t = parseDateTime(*text))
        when = *t;
    else
        throw SoapFault::invalidArg("", "unreadable termination time");
    if (when <= now)
        throw SoapFault::invalidArg("", "the termination time lies in the past");
    return std::min(when, now + std::chrono::duration_cast<Clock::duration>(s.events.maxLifetime));
}

void writeReference(Call& c, std::string_view qname, const Subscription& s) {
    c.out.open(qname).leaf("ad:Address", subscriptionAddress(c.config, c.baseUrl(), s));
    if (!c.config.referenceParameterName.empty()) {
        c.out.open("ad:ReferenceParameters").open("rf:" + c.config.referenceParameterName);
        c.out.attr("xmlns:rf", c.config.referenceParameterNamespace).text(std::to_string(s.id)).close().close();
    }
    c.out.close();
}

Subscription& create(Call& c, bool pullPoint, std::string consumer, std::optional<std::string> initial) {
    purgeExpired(c.state);
    auto& e = c.state.events;
    if (pullPoint && std::count_if(e.subscriptions.begin(), e.subscriptions.end(),
                                   [](const Subscription& s) { return s.pullPoint; }) >= e.maxPullPoints)
        throw SoapFault::receiver("ter:Action", "ter:TooManySubscriptions", "no room for another pull point");
    Subscription s;
    s.id = e.nextId++;
    s.pullPoint = pullPoint;
    s.consumer = std::move(consumer);
    s.termination = terminationTime(c.state, initial);
    const auto initialStatesNow = initialStates(c.state);
    if (pullPoint)
        s.queue.assign(initialStatesNow.begin(), initialStatesNow.end());
    else if (!initialStatesNow.empty())
        c.outgoing.push_back(
            {s.consumer, notifyEnvelope(initialStatesNow, subscriptionAddress(c.config, c.baseUrl(), s),
                                        c.serviceUrl(Service::events))});
    e.subscriptions.push_back(std::move(s));
    return e.subscriptions.back();
}

void getServiceCapabilities(Call& c) {
    c.action = std::string(kEventActions) + "EventPortType/GetServiceCapabilitiesResponse";
    c.out.open("ev:GetServiceCapabilitiesResponse")
        .open("ev:Capabilities")
        .attr("WSSubscriptionPolicySupport", "false")
        .attr("WSPullPointSupport", "true")
        .attr("WSPausableSubscriptionManagerInterfaceSupport", "false")
        .attr("MaxNotificationProducers", "8")
        .attr("MaxPullPoints", std::to_string(c.state.events.maxPullPoints))
        .attr("PersistentNotificationStorage", "false")
        .close()
        .close();
}

// The topic tree: the first level carries the topic namespace's prefix, deeper levels are plain names, as in
// the examples of the ONVIF core standard.
struct TopicNode {
    std::string name;
    const TopicDescription* leaf = nullptr;
    std::vector<TopicNode> children;
};

void writeTopic(XmlWriter& w, const TopicNode& n, bool first) {
    w.open(first ? "tpc:" + n.name : n.name);
    if (n.leaf) {
        w.attr("tp:topic", "true")
            .open("sch:MessageDescription")
            .attr("IsProperty", n.leaf->isProperty ? "true" : "false");
        for (const auto& [qname, items] : {std::pair{"sch:Source", &n.leaf->source}, std::pair{"sch:Key", &n.leaf->key},
                                           std::pair{"sch:Data", &n.leaf->data}}) {
            if (items->empty())
                continue;
            w.open(qname);
            for (const auto& [name, type] : *items)
                w.open("sch:SimpleItemDescription").attr("Name", name).attr("Type", type).close();
            w.close();
        }
        w.close();
    }
    for (const auto& child : n.children)
        writeTopic(w, child, false);
    w.close();
}

void getEventProperties(Call& c) {
    c.action = std::string(kEventActions) + "EventPortType/GetEventPropertiesResponse";
    std::vector<TopicNode> roots;
    for (const TopicDescription& t : c.state.events.topics) {
        std::vector<TopicNode>* level = &roots;
        TopicNode* node = nullptr;
        std::string_view path = t.path;
        while (!path.empty()) {
            const auto slash = path.find('/');
            const std::string part(path.substr(0, slash));
            path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
            auto it = std::find_if(level->begin(), level->end(), [&](const TopicNode& n) { return n.name == part; });
            if (it == level->end()) {
                level->push_back({part, nullptr, {}});
                it = level->end() - 1;
            }
            node = &*it;
            level = &node->children;
        }
        if (node)
            node->leaf = &t;
    }
    auto& w = c.out;
    w.open("ev:GetEventPropertiesResponse");
    w.leaf("ev:TopicNamespaceLocation", "http://www.onvif.org/onvif/ver10/topics/topicns.xml");
    w.leafBool("bn:FixedTopicSet", true);
    w.open("tp:TopicSet");
    for (const auto& r : roots)
        writeTopic(w, r, true);
    w.close();
    w.leaf("bn:TopicExpressionDialect", kConcreteSet);
    w.leaf("bn:TopicExpressionDialect", "http://docs.oasis-open.org/wsnt/t-1/TopicExpression/ConcreteSet");
    w.leaf("ev:MessageContentFilterDialect", "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter");
    w.leaf("ev:MessageContentSchemaLocation", "http://www.onvif.org/onvif/ver10/schema/onvif.xsd");
    w.close();
}

void createPullPointSubscription(Call& c) {
    const Subscription& s = create(c, true, {}, c.op.childText(ns::tev, "InitialTerminationTime"));
    c.action = std::string(kEventActions) + "EventPortType/CreatePullPointSubscriptionResponse";
    c.out.open("ev:CreatePullPointSubscriptionResponse");
    writeReference(c, "ev:SubscriptionReference", s);
    c.out.leaf("bn:CurrentTime", formatDateTime(c.state.now()))
        .leaf("bn:TerminationTime", formatDateTime(s.termination))
        .close();
}

void subscribe(Call& c) {
    const auto consumer = c.op.child(ns::wsnt, "ConsumerReference").childText(ns::wsa, "Address");
    if (!consumer || trim(*consumer).empty())
        throw SoapFault::sender("ter:InvalidArgVal", "", "Subscribe needs a ConsumerReference address");
    const std::string address(trim(*consumer));
    if (address.rfind("http://", 0) != 0)
        throw SoapFault::invalidArg("", "only http consumers are served");
    const Subscription& s = create(c, false, address, c.op.childText(ns::wsnt, "InitialTerminationTime"));
    c.action = std::string(kNotificationActions) + "NotificationProducer/SubscribeResponse";
    c.out.open("bn:SubscribeResponse");
    writeReference(c, "bn:SubscriptionReference", s);
    c.out.leaf("bn:CurrentTime", formatDateTime(c.state.now()))
        .leaf("bn:TerminationTime", formatDateTime(s.termination))
        .close();
}

// ---- subscription managers ----------------------------------------------------------------------------------

Subscription& subscriptionOf(Call& c) {
    purgeExpired(c.state);
    for (auto& s : c.state.events.subscriptions)
        if (c.subscription && s.id == *c.subscription)
            return s;
    throw SoapFault({false, "ter:InvalidArgVal", "", "no such subscription"},
                    "<rs:ResourceUnknownFault><bf:Timestamp>" + formatDateTime(c.state.now()) +
                        "</bf:Timestamp></rs:ResourceUnknownFault>");
}

void renew(Call& c) {
    Subscription& s = subscriptionOf(c);
    s.termination = terminationTime(c.state, c.op.childText(ns::wsnt, "TerminationTime"));
    c.action = std::string(kNotificationActions) + "SubscriptionManager/RenewResponse";
    c.out.open("bn:RenewResponse")
        .leaf("bn:TerminationTime", formatDateTime(s.termination))
        .leaf("bn:CurrentTime", formatDateTime(c.state.now()))
        .close();
}

void unsubscribe(Call& c) {
    const Subscription& s = subscriptionOf(c);
    auto& subs = c.state.events.subscriptions;
    subs.erase(subs.begin() + (&s - subs.data()));
    c.action = std::string(kNotificationActions) + "SubscriptionManager/UnsubscribeResponse";
    c.out.empty("bn:UnsubscribeResponse");
}

void pullMessages(Call& c) {
    const Subscription& first = subscriptionOf(c);
    if (!first.pullPoint)
        throw SoapFault::receiver("ter:ActionNotSupported", "", "not a pull point");
    const int id = first.id;
    const auto& e = c.state.events;
    std::chrono::milliseconds timeout{0};
    if (auto t = c.op.childText(ns::tev, "Timeout")) {
        const auto d = parseDuration(*t);
        if (!d || d->count() < 0)
            throw SoapFault::invalidArg("", "unreadable Timeout");
        timeout = *d;
    }
    const int limit = c.integer(c.op, ns::tev, "MessageLimit").value_or(e.maxMessageLimit);
    if (timeout > e.maxPullTimeout || limit > e.maxMessageLimit || limit < 1) {
        XmlWriter detail;
        detail.open("ev:PullMessagesFaultResponse")
            .leaf("ev:MaxTimeout", formatDuration(e.maxPullTimeout))
            .leaf("ev:MaxMessageLimit", e.maxMessageLimit)
            .close();
        throw SoapFault({false, "ter:InvalidArgVal", "", "Timeout or MessageLimit too large"}, detail.str());
    }
    auto find = [&]() -> Subscription* {
        for (auto& s : c.state.events.subscriptions)
            if (s.id == id)
                return &s;
        return nullptr;
    };
    // A camera holds the request until a message comes or the timeout runs out.
    c.waitUntil(Clock::now() + timeout, [&] {
        const Subscription* s = find();
        return !s || !s->queue.empty();
    });
    Subscription* s = find();
    if (!s)
        throw SoapFault::invalidArg("", "the subscription ended while waiting");
    c.action = std::string(kEventActions) + "PullPointSubscription/PullMessagesResponse";
    c.out.open("ev:PullMessagesResponse")
        .leaf("ev:CurrentTime", formatDateTime(c.state.now()))
        .leaf("ev:TerminationTime", formatDateTime(s->termination));
    const std::string address = subscriptionAddress(c.config, c.baseUrl(), *s);
    for (int n = 0; n < limit && !s->queue.empty(); ++n) {
        writeNotification(c.out, s->queue.front(), address, c.serviceUrl(Service::events));
        s->queue.pop_front();
    }
    c.out.close();
}

void setSynchronizationPoint(Call& c) {
    Subscription& s = subscriptionOf(c);
    const auto states = initialStates(c.state);
    if (s.pullPoint)
        s.queue.insert(s.queue.end(), states.begin(), states.end());
    else if (!states.empty())
        c.outgoing.push_back({s.consumer, notifyEnvelope(states, subscriptionAddress(c.config, c.baseUrl(), s),
                                                         c.serviceUrl(Service::events))});
    c.action = std::string(kEventActions) + "PullPointSubscription/SetSynchronizationPointResponse";
    c.out.empty("ev:SetSynchronizationPointResponse");
}

}  // namespace

std::vector<PushedNotification> deliverEvent(DeviceState& state, const SimOnvifConfig& config, const SimEvent& event,
                                             const std::string& baseUrl) {
    SimEvent e = event;
    if (!e.utcTime)
        e.utcTime = state.now();
    if (e.propertyOperation == "Deleted")
        state.events.properties.erase(propertyKey(e));
    else if (!e.propertyOperation.empty())
        state.events.properties[propertyKey(e)] = e;
    purgeExpired(state);
    std::vector<PushedNotification> out;
    for (auto& s : state.events.subscriptions) {
        if (s.pullPoint) {
            if (s.queue.size() >= kQueueLimit)
                s.queue.pop_front();
            s.queue.push_back(e);
        } else {
            out.push_back({s.consumer, notifyEnvelope({e}, subscriptionAddress(config, baseUrl, s),
                                                      baseUrl + std::string(servicePath(Service::events)))});
        }
    }
    return out;
}

std::vector<Operation> eventOperations() {
    return {
        {ns::tev, "GetServiceCapabilities", getServiceCapabilities},
        {ns::tev, "GetEventProperties", getEventProperties},
        {ns::tev, "CreatePullPointSubscription", createPullPointSubscription},
        {ns::wsnt, "Subscribe", subscribe},
    };
}

std::vector<Operation> subscriptionOperations() {
    return {
        {ns::wsnt, "Renew", renew},
        {ns::wsnt, "Unsubscribe", unsubscribe},
        {ns::tev, "PullMessages", pullMessages},
        {ns::tev, "SetSynchronizationPoint", setSynchronizationPoint},
    };
}

}  // namespace xlsim
