// The alarms of an ONVIF camera as a host takes them through the "EventManager" of class ID "Onvif": the camera
// is subscribed to post to this process's event server, renewed before the subscription runs out, and told to
// stop when the last procedure goes; against the simulated camera, which posts from its own address.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "SettingsCamera.h"
#include "onvif/framework/EventHost.h"
#include "support/TestSupport.h"
#include "xenolink/IEventManager.h"
#include "xenolink/LastError.h"
#include "xenolink/Time.h"

namespace {

using namespace hosttest;
using namespace eventtest;
using Quelto::Component::getComponentInstance;
using Quelto::Manager::IEventManager;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kAxisNamespace = "http://www.axis.com/2009/event";
constexpr uint64_t kTickMs = 600;  // the event centre's timer

TComPtr<IEventManager> eventManager() { return getComponentInstance<IEventManager>(kOnvif, ServerInfo::none); }

xlsim::SimEvent motion(const char* state) {
    return {.topic = "RuleEngine/CellMotionDetector/Motion",
            .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}, {"Rule", "MyMotionDetectorRule"}},
            .data = {{"IsMotion", state}}};
}

void makeMaker(Camera& camera, const char* maker) {
    camera.device().edit([&](xlsim::DeviceState& s) { s.info.manufacturer = maker; });
}

std::size_t subscriptions(const Camera& camera) { return camera.state().events.subscriptions.size(); }

// The subscriptions that the camera's requests for `operation` went to. (A Renew or Unsubscribe that names no
// subscription goes to the event service, which refuses it by the standard.)
std::multiset<std::string> paths(const Camera& camera, std::string_view operation) {
    std::multiset<std::string> out;
    for (const auto& request : camera.device().requests(operation))
        if (request.path.rfind("/onvif/subscription", 0) == 0)
            out.insert(request.path);
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class OnvifEvents : public ::testing::Test {
protected:
    void SetUp() override {
        XL_REQUIRE_OWN_NETWORK();
        // The event server on port 8686 starts with the library.
        ASSERT_EQ(initOnvifComponentLibrary(), 0);
    }

    // Posts the event from the camera and waits until this process has taken the post.
    static void post(Camera& camera, const xlsim::SimEvent& event, std::size_t& posted) {
        camera.device().injectEvent(event);
        ASSERT_TRUE(camera.device().waitForPushes(++posted, 5s));
    }
};

TEST_F(OnvifEvents, TheFirstProcedureSubscribesEveryOneGetsTheAlarmsAndTheLastEndsTheSubscription) {
    Camera camera("127.0.0.80");
    ASSERT_TRUE(camera.started());
    // The procedures outlive the client, whose end detaches whatever is still attached.
    Host first, second, third;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.get(), eventManager().get());
    EXPECT_EQ(events->getVersion().name, "OnvifClientIEvent");

    ASSERT_TRUE(events->attach(first.proc()));
    ASSERT_EQ(camera.count("Subscribe"), 1u);
    const std::string subscribe = camera.lastBody("Subscribe");
    EXPECT_TRUE(contains(subscribe, ":8686/onvif_notify_server</")) << subscribe;
    EXPECT_TRUE(contains(subscribe, ">PT3600S<")) << subscribe;
    ASSERT_EQ(subscriptions(camera), 1u);
    EXPECT_EQ(camera.state().events.subscriptions[0].consumer.rfind("http://127.", 0), 0u);

    ASSERT_TRUE(events->attach(second.proc()));
    EXPECT_TRUE(events->attach(second.proc()));
    EXPECT_EQ(camera.count("Subscribe"), 1u);

    std::size_t posted = 0;
    post(camera, motion("true"), posted);
    ASSERT_TRUE(advanceUntil([&] { return first.count(kStart) == 1 && second.count(kStart) == 1; }));
    EXPECT_EQ(first.edges()[0].code, "VideoMotion");

    // The first goes with its last stop edge; the second stays subscribed.
    ASSERT_TRUE(events->detach(first.proc(), true));
    EXPECT_EQ(first.edges().back(), (Edge{"VideoMotion", kStop}));
    EXPECT_EQ(camera.count("Unsubscribe"), 0u);
    EXPECT_EQ(subscriptions(camera), 1u);
    const std::size_t firstEdges = first.count();
    ASSERT_TRUE(advanceUntil([&] { return second.count(kStop) == 1; }));  // the alarm's hold time ran out
    post(camera, motion("true"), posted);
    ASSERT_TRUE(advanceUntil([&] { return second.count(kStart) == 2; }));
    EXPECT_EQ(first.count(), firstEdges);

    // A procedure that was never attached changes nothing.
    EXPECT_TRUE(events->detach(third.proc(), false));
    EXPECT_EQ(camera.count("Unsubscribe"), 0u);

    ASSERT_TRUE(events->detach(second.proc(), false));
    EXPECT_EQ(paths(camera, "Unsubscribe").size(), 1u);
    EXPECT_EQ(subscriptions(camera), 0u);

    // Attached again, it subscribes again.
    ASSERT_TRUE(events->attach(third.proc()));
    EXPECT_EQ(camera.count("Subscribe"), 2u);
    EXPECT_TRUE(events->detach(third.proc(), true));

    // What the manager does not offer.
    Quelto::Bascor::setLastError(0);
    unsigned long id = 0;
    Json::Value indexes;
    EXPECT_FALSE(events->attach(first.proc(), 0));
    EXPECT_FALSE(events->checkTimeSection(Json::Value()));
    EXPECT_FALSE(events->notify("VideoMotion", 0, kStart, nullptr, nullptr));
    EXPECT_FALSE(events->latchEvent(first.proc(), "VideoMotion", 0, 0));
    EXPECT_FALSE(events->enumEvents(IEventManager::EventVisitor(), first.proc()));
    EXPECT_FALSE(events->allocateEventID(id));
    EXPECT_FALSE(events->getEventIndexes("VideoMotion", indexes));
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
}

// A procedure that detaches itself when its alarm starts.
class SelfDetaching {
public:
    IEventManager* events = nullptr;
    std::atomic<int> starts{0}, stops{0};
    std::atomic<bool> detached{false};

    EventProc proc() { return EventProc(&SelfDetaching::onEvent, this); }

private:
    void onEvent(std::string, int, Action action, const Json::Value*, const Json::Value*) {
        if (action == kStop) {
            ++stops;
            return;
        }
        ++starts;
        detached = events->detach(proc(), true);
    }
};

TEST_F(OnvifEvents, AProcedureMayDetachItselfFromInsideItsCall) {
    Camera camera("127.0.0.92");
    ASSERT_TRUE(camera.started());
    SelfDetaching self;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();
    self.events = events.get();
    ASSERT_TRUE(events->attach(self.proc()));
    std::size_t posted = 0;
    post(camera, motion("true"), posted);
    ASSERT_TRUE(advanceUntil([&] { return self.detached.load(); }));
    EXPECT_EQ(self.starts, 1);
    EXPECT_EQ(self.stops, 1);
    EXPECT_EQ(subscriptions(camera), 0u);
    advanceBy(3000);  // past the alarm's hold time: no edge of it comes any more
    EXPECT_EQ(self.starts + self.stops, 2);
}

TEST_F(OnvifEvents, OnlyTheMainLoginTakesAlarms) {
    Camera camera("127.0.0.81");
    ASSERT_TRUE(camera.started());
    ServerInfo second = camera.info();
    second.loginSession = 1;
    auto client = Quelto::Component::createClient(kOnvif, second);
    client.setAsCurrentUser();
    Host host;
    TComPtr<IEventManager> events = eventManager();
    camera.device().clearRequests();
    EXPECT_FALSE(events->attach(host.proc()));
    EXPECT_FALSE(events->detach(host.proc(), true));
    // Not even the camera's maker is asked for.
    EXPECT_TRUE(camera.device().requests().empty());
}

TEST_F(OnvifEvents, RenewsFifteenSecondsBeforeTheSubscriptionEndsAsTheCameraGrantedIt) {
    struct Case {
        const char* what;
        const char* address;
        const char* maker;
        std::chrono::seconds granted;  // the longest the camera grants
        const char* asked;
        int dueAfterS;
    };
    const Case cases[] = {
        {"a maker that keeps a minute", "127.0.0.82", "BOSCH", 24h, "PT60S", 45},
        {"any other maker", "127.0.0.83", "Xenolink Sim", 24h, "PT3600S", 3585},
        {"a camera that grants less than asked", "127.0.0.84", "Xenolink Sim", 30s, "PT3600S", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera(c.address);
        ASSERT_TRUE(camera.started());
        makeMaker(camera, c.maker);
        camera.device().edit([&](xlsim::DeviceState& s) { s.events.maxLifetime = c.granted; });
        Host host;
        auto client = clientOf(camera);
        TComPtr<IEventManager> events = eventManager();
        ASSERT_TRUE(events->attach(host.proc()));
        EXPECT_TRUE(contains(camera.lastBody("Subscribe"), std::string(">") + c.asked + "<"));

        Quelto::Bascor::Testing::advanceClock((c.dueAfterS - 2) * 1000);
        advanceBy(1000, 500);
        xltest::waitToSeeNothingHappen(300ms);
        EXPECT_EQ(camera.count("Renew"), 0u) << "not due yet";
        advanceBy(6000, 1000);
        ASSERT_TRUE(camera.device().waitForRequests("Renew", 1, 3s));
        EXPECT_TRUE(contains(camera.lastBody("Renew"), std::string(">") + c.asked + "<"));
        EXPECT_EQ(camera.count("Subscribe"), 1u);

        // Renewed, the next renewal falls due a whole lifetime later.
        advanceBy(6000, 1000);
        xltest::waitToSeeNothingHappen(300ms);
        EXPECT_EQ(camera.count("Renew"), 1u);
        EXPECT_TRUE(events->detach(host.proc(), true));
    }
}

// ONVIF property events state the condition when it changes: active when motion starts, inactive when it ends.
// The alarm lasts as long as the motion, and detaching ends only what the host saw start.
TEST_F(OnvifEvents, AnAlarmReportedAsAStateLastsUntilTheCameraReportsItOver) {
    Camera camera("127.0.0.94");
    ASSERT_TRUE(camera.started());
    Host host;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();
    ASSERT_TRUE(events->attach(host.proc()));
    auto changed = [](const char* state) {
        xlsim::SimEvent event = motion(state);
        event.propertyOperation = "Changed";
        return event;
    };
    std::size_t posted = 0;

    post(camera, changed("true"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 1; }));
    const uint64_t started = now();
    advanceBy(8000, 200);
    EXPECT_EQ(host.count(kStop), 0u) << "the motion goes on";
    const uint64_t ended = now();
    post(camera, changed("false"), posted);
    ASSERT_TRUE(advanceOnceUntil(kTickMs, [&] { return host.count(kStop) == 1; }));
    EXPECT_GE(host.edges().back().at - started, 8000u);
    EXPECT_LT(host.edges().back().at - ended, 2 * kTickMs) << "at the next tick";

    // An inactive plain notification ends an alarm of actives early too.
    post(camera, motion("true"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 2; }));
    const uint64_t second = now();
    post(camera, motion("false"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStop) == 2; }));
    EXPECT_LT(host.edges().back().at - second, 2000u);

    // An alarm that is over, and one that never started (a first report of an inactive state), get no stop edge
    // when the host detaches; one that is on gets exactly one.
    xlsim::SimEvent tamper = changed("false");
    tamper.topic = "VideoSource/Tamper";
    tamper.data = {{"State", "false"}};
    post(camera, tamper, posted);
    xlsim::SimEvent loss = changed("true");
    loss.topic = "VideoSource/SignalLoss";
    loss.data = {{"State", "true"}};
    post(camera, loss, posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 3; }));
    advanceBy(1200, 200);
    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_EQ(host.count(kStart), 3u);
    EXPECT_EQ(host.count(kStop), 3u);
    EXPECT_EQ(host.edges().back(), (Edge{"VideoLoss", kStop}));
}

// A camera with two video sources reports the same topic for each, told apart by the source that its items
// name: each is an alarm of its own, on the channel of that source as the profiles read at login give it.
TEST_F(OnvifEvents, AnAlarmIsReportedOnTheChannelOfTheVideoSourceItNames) {
    Camera camera("127.0.0.96", 2);
    ASSERT_TRUE(camera.started());
    Host host;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();
    ASSERT_TRUE(events->attach(host.proc()));
    auto on = [](std::string item, std::string token, std::string topic = "RuleEngine/CellMotionDetector/Motion") {
        return xlsim::SimEvent{.topic = std::move(topic),
                               .source = {{"Rule", "Rule1"}, {std::move(item), std::move(token)}},
                               .data = {{"State", "true"}}};
    };
    std::size_t posted = 0;

    // Motion on the second source, then on the first while the second's lasts.
    post(camera, on("VideoSourceConfigurationToken", "VideoSourceConfig_2"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 1; }));
    EXPECT_EQ(host.edges().at(0), onChannel(1, "VideoMotion", kStart));
    post(camera, on("VideoSourceConfigurationToken", "VideoSourceConfig_1"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 2; }));
    EXPECT_EQ(host.edges().at(1), (Edge{"VideoMotion", kStart})) << "an alarm of its own";
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStop) == 2; }));
    const std::vector<Edge> edges = host.edges();
    EXPECT_EQ(std::count(edges.begin(), edges.end(), onChannel(1, "VideoMotion", kStop)), 1)
        << ::testing::PrintToString(edges);

    // The video source's own token; then a source that the camera has none of, and items that name none.
    post(camera, on("VideoSourceToken", "VideoSource_2", "VideoSource/ImageTooDark/ImagingService"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 3; }));
    EXPECT_EQ(host.edges().back(), onChannel(1, "VideoBlind", kStart));
    post(camera, on("VideoSourceToken", "VideoSource_9", "VideoSource/SignalLoss"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 4; }));
    EXPECT_EQ(host.edges().back(), (Edge{"VideoLoss", kStart}));
    post(camera, on("InputToken", "DigitalInput_2", "RuleEngine/TamperDetector/Tamper"), posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 5; }));
    EXPECT_EQ(host.edges().back(), (Edge{"VideoBlind", kStart}));
    ASSERT_TRUE(events->detach(host.proc(), true));
}

// The common video topics name their source "Source", some makers' rules "VideoSource", others the token's own
// name; any of them gives the channel of the source whose token it holds. Items that name an input, a relay or
// a rule do not, even when their value looks like a video source's token.
TEST_F(OnvifEvents, EveryItemThatNamesAVideoSourceGivesItsChannel) {
    Camera camera("127.0.0.97", 2);
    ASSERT_TRUE(camera.started());
    Host host;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();
    ASSERT_TRUE(events->attach(host.proc()));
    struct Form {
        const char* item;
        const char* token;
        const char* topic;
        const char* alarm;
        int channel;
    };
    const Form forms[] = {
        {"Source", "VideoSource_2", "VideoSource/MotionAlarm", "VideoMotion", 1},
        {"Source", "VideoSource_2", "VideoSource/SignalLoss", "VideoLoss", 1},
        {"Source", "VideoSource_2", "VideoSource/ImageTooDark/AnalyticsService", "VideoBlind", 1},
        {"Source", "VideoSourceConfig_2", "VideoSource/MotionAlarm", "VideoMotion", 1},
        {"VideoSource", "VideoSource_2", "RuleEngine/MotionRegionDetector/Motion", "VideoMotion", 1},
        {"VideoSourceToken", "VideoSource_2", "VideoSource/ImageTooDark/ImagingService", "VideoBlind", 1},
        {"VideoSourceConfigurationToken", "VideoSourceConfig_2", "RuleEngine/CellMotionDetector/Motion", "VideoMotion",
         1},
        {"MonitoredVideoSource", "VideoSource_2", "VideoSource/MotionAlarm", "VideoMotion", 1},
        {"Source", "VideoSource_9", "VideoSource/SignalLoss", "VideoLoss", 0},
        {"InputToken", "VideoSource_2", "RuleEngine/TamperDetector/Tamper", "VideoBlind", 0},
        {"RelayToken", "VideoSource_2", "VideoSource/MotionAlarm", "VideoMotion", 0},
        {"Rule", "VideoSource_2", "RuleEngine/CellMotionDetector/Motion", "VideoMotion", 0},
    };
    std::size_t posted = 0;
    std::size_t edges = 0;
    for (const Form& form : forms) {
        SCOPED_TRACE(std::string(form.item) + "=" + form.token + " on " + form.topic);
        auto event = [&](const char* state) {
            return xlsim::SimEvent{
                .topic = form.topic, .source = {{form.item, form.token}}, .data = {{"State", state}}};
        };
        post(camera, event("true"), posted);
        ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == edges + 1; }));
        EXPECT_EQ(host.edges().back(), onChannel(form.channel, form.alarm, kStart));
        post(camera, event("false"), posted);
        ASSERT_TRUE(advanceUntil([&] { return host.count(kStop) == edges + 1; }));
        ++edges;
    }
    ASSERT_TRUE(events->detach(host.proc(), true));
}

// A state that the camera reported holds until the camera reports it over, or until the subscription that would
// carry that report is gone: once a renewal and the new subscription fail, as with a camera gone off the
// network, nothing would ever end it, and recording on alarm would go on for good.
TEST_F(OnvifEvents, AStateAlarmEndsWhenItsSubscriptionIsLost) {
    Camera camera("127.0.0.95");
    ASSERT_TRUE(camera.started());
    makeMaker(camera, "BOSCH");  // a minute's subscription, renewed after 45 s
    Host host;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();
    ASSERT_TRUE(events->attach(host.proc()));
    xlsim::SimEvent active = motion("true");
    active.propertyOperation = "Changed";
    std::size_t posted = 0;
    post(camera, active, posted);
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStart) == 1; }));
    advanceBy(3000, 500);
    ASSERT_EQ(host.count(kStop), 0u);

    for (const char* operation : {"Renew", "Subscribe"})
        camera.device().misbehave(operation, {.fault = xlsim::SoapFaultSpec{.receiver = true}, .times = 1});
    Quelto::Bascor::Testing::advanceClock(45000);
    ASSERT_TRUE(advanceUntil([&] { return camera.count("Subscribe") == 2; }, 1000));
    ASSERT_TRUE(advanceUntil([&] { return host.count(kStop) == 1; }));
    EXPECT_EQ(host.edges().back(), (Edge{"VideoMotion", kStop}));

    // The alarm is over: the detach gives no second stop.
    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_EQ(host.count(kStart), 1u);
    EXPECT_EQ(host.count(kStop), 1u);
}

// A camera that holds WS-Addressing 1.0 to the letter faults a request without a MessageID, after doing it: a
// Subscribe so refused would leave its subscription behind on the camera.
TEST_F(OnvifEvents, SubscriptionRequestsCarryAMessageIdAReplyAddressAndTheirDestination) {
    Camera camera("127.0.0.93");
    ASSERT_TRUE(camera.started());
    makeMaker(camera, "BOSCH");  // a minute's subscription, renewed after 45 s
    camera.device().configure([](xlsim::SimOnvifConfig& c) { c.requireMessageId = true; });
    Host host;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();
    ASSERT_TRUE(events->attach(host.proc()));
    ASSERT_EQ(subscriptions(camera), 1u);
    EXPECT_EQ(camera.count("Subscribe"), 1u);
    const std::string subscription =
        camera.device().baseUrl() + "/onvif/subscription/" + std::to_string(camera.state().events.subscriptions[0].id);

    Quelto::Bascor::Testing::advanceClock(44 * 1000);
    advanceBy(6000, 1000);
    ASSERT_TRUE(camera.device().waitForRequests("Renew", 1, 3s));
    EXPECT_EQ(camera.count("Subscribe"), 1u) << "the renewal was taken";
    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_EQ(subscriptions(camera), 0u);

    std::set<std::string> ids;
    const struct {
        const char* operation;
        std::string to;
    } sent[] = {{"Subscribe", camera.device().serviceUrl(xlsim::Service::events)},
                {"Renew", subscription},
                {"Unsubscribe", subscription}};
    for (const auto& request : sent) {
        SCOPED_TRACE(request.operation);
        const std::string body = camera.lastBody(request.operation);
        const size_t id = body.find("MessageID>urn:uuid:");
        ASSERT_NE(id, std::string::npos) << body;
        ids.insert(body.substr(id + 19, 36));
        EXPECT_TRUE(contains(body, "Address>http://www.w3.org/2005/08/addressing/anonymous</")) << body;
        EXPECT_TRUE(contains(body, "To>" + request.to + "</")) << body;
    }
    EXPECT_EQ(ids.size(), 3u) << "each request has its own";
}

TEST_F(OnvifEvents, TwoClientsOfOneCameraRenewAndEndTheirOwnSubscriptions) {
    Camera camera("127.0.0.85");
    ASSERT_TRUE(camera.started());
    makeMaker(camera, "BOSCH");
    Host first, second;
    auto firstClient = clientOf(camera);
    TComPtr<IEventManager> firstEvents = eventManager();
    auto secondClient = clientOf(camera);
    TComPtr<IEventManager> secondEvents = eventManager();
    ASSERT_NE(firstEvents.get(), secondEvents.get());
    ASSERT_TRUE(firstEvents->attach(first.proc()));
    ASSERT_TRUE(secondEvents->attach(second.proc()));
    ASSERT_EQ(subscriptions(camera), 2u);
    const int firstId = camera.state().events.subscriptions[0].id;
    const int secondId = camera.state().events.subscriptions[1].id;
    const std::string firstPath = "/onvif/subscription/" + std::to_string(firstId);
    const std::string secondPath = "/onvif/subscription/" + std::to_string(secondId);

    Quelto::Bascor::Testing::advanceClock(44000);
    advanceBy(3000, 1000);
    ASSERT_TRUE(camera.device().waitForRequests("Renew", 2, 5s));
    EXPECT_EQ(paths(camera, "Renew"), (std::multiset<std::string>{firstPath, secondPath}));
    EXPECT_EQ(camera.count("Subscribe"), 2u);

    ASSERT_TRUE(firstEvents->detach(first.proc(), true));
    EXPECT_EQ(paths(camera, "Unsubscribe"), std::multiset<std::string>{firstPath});
    ASSERT_EQ(subscriptions(camera), 1u);
    EXPECT_EQ(camera.state().events.subscriptions[0].id, secondId);

    std::size_t posted = 0;
    post(camera, motion("true"), posted);
    EXPECT_TRUE(advanceUntil([&] { return second.count(kStart) == 1; }));
    EXPECT_EQ(first.count(kStart), 0u);
}

TEST_F(OnvifEvents, WhatSomeMakersNeedForTheirSubscriptionTravelsWithRenewAndUnsubscribe) {
    // AXIS: one manager address, subscriptions told apart by a reference parameter that must come back.
    Camera axis("127.0.0.86");
    ASSERT_TRUE(axis.started());
    makeMaker(axis, "AXIS");
    axis.device().configure([](xlsim::SimOnvifConfig& config) {
        config.referenceParameterNamespace = kAxisNamespace;
        config.referenceParameterName = "SubscriptionId";
    });
    {
        Host first, second;
        auto client = clientOf(axis);
        TComPtr<IEventManager> events = eventManager();
        ASSERT_TRUE(events->attach(first.proc()));
        EXPECT_TRUE(contains(axis.lastBody("Subscribe"), ">PT2592000S<"));
        ASSERT_TRUE(events->attach(second.proc()));
        Quelto::Bascor::Testing::advanceClock((2592000 - 15) * 1000ull);
        advanceBy(6000, 1000);
        ASSERT_TRUE(axis.device().waitForRequests("Renew", 1, 5s));
        EXPECT_TRUE(contains(axis.lastBody("Renew"), "SubscriptionId"));
        EXPECT_EQ(axis.count("Subscribe"), 1u) << "the renewal was taken";
        ASSERT_TRUE(events->detach(first.proc(), true));
        ASSERT_TRUE(events->detach(second.proc(), true));
        EXPECT_EQ(subscriptions(axis), 0u) << axis.lastBody("Unsubscribe");
    }

    // Sony: Unsubscribe goes to the subscription itself at once.
    Camera sony("127.0.0.87");
    ASSERT_TRUE(sony.started());
    makeMaker(sony, "Sony");
    Host host;
    auto client = clientOf(sony);
    TComPtr<IEventManager> events = eventManager();
    ASSERT_TRUE(events->attach(host.proc()));
    const std::string path = "/onvif/subscription/" + std::to_string(sony.state().events.subscriptions[0].id);
    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_EQ(paths(sony, "Unsubscribe"), std::multiset<std::string>{path});
    EXPECT_EQ(sony.count("Unsubscribe"), 1u);
    EXPECT_EQ(subscriptions(sony), 0u);
}

TEST_F(OnvifEvents, AFailedSubscribeLeavesNothingAttachedAndAFailedRenewSubscribesAgain) {
    Camera camera("127.0.0.88");
    ASSERT_TRUE(camera.started());
    makeMaker(camera, "BOSCH");
    Host host;
    auto client = clientOf(camera);
    TComPtr<IEventManager> events = eventManager();

    camera.device().misbehave("Subscribe", {.fault = xlsim::SoapFaultSpec{.receiver = true}, .times = 1});
    EXPECT_FALSE(events->attach(host.proc()));
    EXPECT_EQ(subscriptions(camera), 0u);
    // Nothing stayed attached: the next attach is a first one again.
    ASSERT_TRUE(events->attach(host.proc()));
    EXPECT_EQ(camera.count("Subscribe"), 2u);

    camera.device().misbehave("Renew", {.fault = xlsim::SoapFaultSpec{.receiver = true}, .times = 1});
    Quelto::Bascor::Testing::advanceClock(45000);
    advanceBy(6000, 1000);
    ASSERT_TRUE(camera.device().waitForRequests("Subscribe", 3, 5s));
    std::size_t posted = 0;
    post(camera, motion("true"), posted);
    EXPECT_TRUE(advanceUntil([&] { return host.count(kStart) >= 1; }));

    // Destroying the client ends the subscription.
    const std::size_t before = paths(camera, "Unsubscribe").size();
    events.reset();
    client.reset();
    EXPECT_EQ(paths(camera, "Unsubscribe").size(), before + 1);

    // A camera that cannot be reached is not attached to.
    Camera gone("127.0.0.89");
    ASSERT_TRUE(gone.started());
    auto goneClient = clientOf(gone);
    TComPtr<IEventManager> goneEvents = eventManager();
    gone.device().stop();
    const auto start = SteadyClock::now();
    EXPECT_FALSE(goneEvents->attach(host.proc()));
    EXPECT_LT(SteadyClock::now() - start, 3s);
}

TEST_F(OnvifEvents, ASilentCameraDelaysNoOtherCamerasRenewalsDetachOrAlarms) {
    Camera silent("127.0.0.90"), healthy("127.0.0.91");
    ASSERT_TRUE(silent.started() && healthy.started());
    makeMaker(silent, "BOSCH");
    makeMaker(healthy, "BOSCH");
    Host silentHost, healthyHost, later;
    auto silentClient = clientOf(silent);
    TComPtr<IEventManager> silentEvents = eventManager();
    auto healthyClient = clientOf(healthy);
    TComPtr<IEventManager> healthyEvents = eventManager();
    // The silent camera is attached first, so that it would be renewed first were renewals queued.
    ASSERT_TRUE(silentEvents->attach(silentHost.proc()));
    ASSERT_TRUE(healthyEvents->attach(healthyHost.proc()));
    silent.device().misbehave("*", {.silent = true});

    const auto start = SteadyClock::now();
    Quelto::Bascor::Testing::advanceClock(46000);
    ASSERT_TRUE(silent.device().waitForRequests("Renew", 1, 3s));
    ASSERT_TRUE(healthy.device().waitForRequests("Renew", 1, 3s));

    std::size_t posted = 0;
    post(healthy, motion("true"), posted);
    ASSERT_TRUE(xltest::waitFor([&] { return healthyHost.count(kStart) == 1; }, 2s));

    ASSERT_TRUE(healthyEvents->detach(healthyHost.proc(), true));
    EXPECT_EQ(paths(healthy, "Unsubscribe").size(), 1u);
    ASSERT_TRUE(healthyEvents->attach(later.proc()));
    EXPECT_EQ(healthy.count("Subscribe"), 2u);
    // All of it while the silent camera's renewal, which takes its 5 s, was still waiting for an answer.
    EXPECT_LT(SteadyClock::now() - start, 4s);
    EXPECT_EQ(silent.count("Subscribe"), 1u);

    EXPECT_TRUE(healthyEvents->detach(later.proc(), true));
    silent.device().stop();
}

}  // namespace
