#include "onvif/framework/OnvifPullpointEventHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "EventHost.h"
#include "SimOnvifDevice.h"

using namespace eventtest;
using RPC::Onvif::CPullpointEventHandler;
using RPC::Onvif::PullpointOperations;
using xlsim::SimEvent;
using xlsim::SimOnvifDevice;

namespace {

SimEvent motion(const char* state) {
    return {.topic = "RuleEngine/CellMotionDetector/Motion",
            .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}, {"Rule", "MyMotionDetectorRule"}},
            .data = {{"IsMotion", state}}};
}

// The operation runner's event operations, each call counted: the SOAP layer sends a refused request a
// second time, so the camera's own count says little.
struct CountedOperations {
    PullpointOperations bind() {
        auto counted = [this](const char* name, PullpointOperations::Operation operation) {
            return [this, name = std::string(name), operation](const Quelto::Component::ServerInfo& device,
                                                               Json::Value& in, Json::Value& out) {
                {
                    std::lock_guard lock(mutex);
                    ++calls[name];
                }
                return operation(device, in, out);
            };
        };
        const PullpointOperations runner = PullpointOperations::viaRunner();
        return {counted("GetEventProperties", runner.getEventProperties),
                counted("CreatePullPointSubscription", runner.createPullPointSubscription),
                counted("PullMessages", runner.pullMessages), counted("Unsubscribe", runner.unsubscribe)};
    }

    int count(const std::string& operation) {
        std::lock_guard lock(mutex);
        return calls[operation];
    }

    std::mutex mutex;
    std::map<std::string, int> calls;
};

class PullpointHandler : public ::testing::Test {
protected:
    void SetUp() override {
        XL_REQUIRE_OWN_NETWORK();
        ASSERT_TRUE(device.start());
        // The camera takes pulls of a second at most; the handler's first, of five, is refused and tells it so.
        device.edit([](xlsim::DeviceState& state) { state.events.maxPullTimeout = std::chrono::seconds(1); });
        handler = RPC::makeClosed<CPullpointEventHandler>(operations.bind());
        Quelto::Component::ServerInfo info;
        info.address = device.config().address;
        info.port = device.port();
        handler->setDeviceInfo(info, "Acme", "X1");
    }

    size_t pullPoints() const {
        size_t n = 0;
        for (const auto& subscription : device.state().events.subscriptions)
            n += subscription.pullPoint ? 1 : 0;
        return n;
    }
    int requests(const char* operation) { return operations.count(operation); }

    // Started and pulling from its pull point, with the time-out the camera asked for.
    void startPulling() {
        ASSERT_TRUE(handler->attachProc(host.proc()));
        ASSERT_EQ(handler->start(), 0);
        ASSERT_TRUE(advanceUntil([&] {
            const auto pulls = device.requests("PullMessages");
            return pulls.size() >= 2 && pulls.back().body.find(">PT1S<") != std::string::npos;
        }));
        ASSERT_EQ(pullPoints(), 1u);
    }

    // A camera that asks for no login: a signed request that a camera refuses is sent again unsigned, and the
    // answer to that would replace the refusal that names the pull point's limits.
    // Two video sources, whose events the handler tells apart.
    SimOnvifDevice device{{.address = "127.0.0.21", .port = 8080, .user = "", .channels = 2}};
    CountedOperations operations;
    Host host;
    std::unique_ptr<CPullpointEventHandler> handler;
};

}  // namespace

TEST_F(PullpointHandler, PullsTheCamerasMessagesAsEdgesAndUnsubscribesWhenStopped) {
    // A camera that faults a request without a WS-Addressing MessageID, as WS-Addressing 1.0 allows it to.
    device.configure([](xlsim::SimOnvifConfig& c) { c.requireMessageId = true; });
    startPulling();
    EXPECT_EQ(requests("GetEventProperties"), 1);
    EXPECT_EQ(requests("CreatePullPointSubscription"), 1);

    device.injectEvent(motion("true"));
    ASSERT_TRUE(advanceUntil([&] { return host.count() == 1; }));
    device.injectEvent(motion("false"));
    ASSERT_TRUE(advanceUntil([&] { return host.count() == 2; }));
    EXPECT_EQ(host.edges(), (std::vector<Edge>{{"VideoMotion", kStart}, {"VideoMotion", kStop}}));
    EXPECT_EQ(requests("CreatePullPointSubscription"), 1) << "empty pulls keep the pull point";

    EXPECT_EQ(handler->stop(), 0);
    const auto unsubscribes = device.requests("Unsubscribe");
    ASSERT_EQ(unsubscribes.size(), 1u);
    EXPECT_EQ(unsubscribes[0].path.rfind("/onvif/pullpoint/", 0), 0u) << unsubscribes[0].path;
    EXPECT_EQ(pullPoints(), 0u);
    EXPECT_EQ(handler->stop(), 0) << "nothing runs any more";
    EXPECT_EQ(requests("Unsubscribe"), 1);
    for (const char* operation : {"CreatePullPointSubscription", "PullMessages", "Unsubscribe"}) {
        const std::string body = device.requests(operation).back().body;
        EXPECT_NE(body.find("MessageID>urn:uuid:"), std::string::npos) << body;
        EXPECT_NE(body.find("Address>http://www.w3.org/2005/08/addressing/anonymous</"), std::string::npos) << body;
    }
}

TEST_F(PullpointHandler, ReportsEachEventOnTheChannelOfTheVideoSourceItNames) {
    // A topic whose source is named by the video source's own token, as some cameras describe their images'.
    device.edit([](xlsim::DeviceState& state) {
        state.events.topics.push_back({"VideoSource/ImageTooDark/ImagingService",
                                       true,
                                       {{"VideoSourceToken", "sch:ReferenceToken"}},
                                       {},
                                       {{"State", "xs:boolean"}}});
    });
    startPulling();
    auto motionOn = [](const char* configuration) {
        SimEvent event = motion("true");
        event.source[0].second = configuration;
        return event;
    };
    device.injectEvent(motionOn("VideoSourceConfig_2"));
    device.injectEvent(motionOn("VideoSourceConfig_1"));
    device.injectEvent({.topic = "VideoSource/ImageTooDark/ImagingService",
                        .source = {{"VideoSourceToken", "VideoSource_2"}},
                        .data = {{"State", "true"}}});
    device.injectEvent(motionOn("VideoSourceConfig_7"));
    ASSERT_TRUE(advanceUntil([&] { return host.count() == 4; }));
    EXPECT_EQ(host.edges(), (std::vector<Edge>{onChannel(1, "VideoMotion", kStart),
                                               {"VideoMotion", kStart},
                                               onChannel(1, "VideoBlind", kStart),
                                               {"VideoMotion", kStart}}));
}

TEST_F(PullpointHandler, ReplacesAPullPointThatTheCameraLost) {
    startPulling();
    // The camera forgets its subscriptions, as after a restart: the pull under way fails with a fault that
    // names no limits.
    device.edit([](xlsim::DeviceState& state) { state.events.subscriptions.clear(); });
    ASSERT_TRUE(advanceUntil([&] { return requests("CreatePullPointSubscription") == 2 && pullPoints() == 1; }));
    EXPECT_EQ(requests("Unsubscribe"), 5) << "the lost one is given up after five refusals";

    device.injectEvent(motion("true"));
    ASSERT_TRUE(advanceUntil([&] { return host.count() == 1; }));
    EXPECT_EQ(host.edges().at(0), (Edge{"VideoMotion", kStart}));
    EXPECT_EQ(requests("CreatePullPointSubscription"), 2);
}

TEST_F(PullpointHandler, ReadsThePropertiesAgainAfterTheCameraWasUnreachable) {
    startPulling();
    device.stop();
    // Each failed pass waits five seconds; the clock runs on while the camera is away, slowly enough in real time
    // for each pass's failed exchange to end before the next step (a loaded or sanitized run is slow).
    advanceBy(12000, 500, std::chrono::milliseconds(25));
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(advanceUntil([&] { return requests("CreatePullPointSubscription") == 2 && pullPoints() == 1; }, 500));
    // A pass that cannot reach the camera at all reads the properties again before it goes on.
    EXPECT_GE(requests("GetEventProperties"), 3);
    device.injectEvent(motion("true"));
    ASSERT_TRUE(advanceUntil([&] { return host.count() == 1; }));
}

TEST(PullpointEdges, AreTakenFromTheFirstDataItemTypedByTheProperties) {
    Json::Value properties;
    Json::Value& topic = properties["TopicSet"][0];
    topic["Topic"] = "tns1:VideoSource/MotionAlarm";
    topic["Source"][0]["Name"] = "Source";
    topic["Source"][0]["Type"] = "tt:ReferenceToken";
    topic["Data"][0]["Name"] = "Flag";
    topic["Data"][0]["Type"] = "xs:boolean";
    topic["Data"][1]["Name"] = "Text";
    topic["Data"][1]["Type"] = "xs:string";
    topic["Data"][2]["Name"] = "Count";
    topic["Data"][2]["Type"] = "xs:int";
    topic["Data"][3]["Name"] = "Level";
    topic["Data"][3]["Type"] = "xs:float";
    topic["Data"][4]["Name"] = "Odd";
    topic["Data"][4]["Type"] = "xs:duration";

    const struct {
        const char* item;
        Json::Value value;
        Action action;
    } cases[] = {
        {"Flag", true, kStart},    {"Flag", false, kStop},      {"Text", "Open", kStart},
        {"Text", "Normal", kStop}, {"Text", "alarmOn", kStart}, {"Text", "Trigger", kStop},
        {"Text", "1", kStart},     {"Count", 1, kStart},        {"Count", 10, kStop},
        {"Level", 1.0, kStop},     {"Odd", "on", kStop},        {"Undescribed", "true", kStop},
    };
    const auto handler = RPC::makeClosed<CPullpointEventHandler>(PullpointOperations{});
    for (const auto& c : cases) {
        Host host;
        ASSERT_TRUE(handler->attachProc(host.proc()));
        Json::Value reply;
        Json::Value& message = reply["NotificationMessage"][0];
        message["Topic"] = "tns1:VideoSource/MotionAlarm";
        message["Message"]["Message"]["Source"]["SimpleItem"][0]["Name"] = "Source";
        message["Message"]["Message"]["Source"]["SimpleItem"][0]["Value"] = "VideoSource_1";
        message["Message"]["Message"]["Data"]["SimpleItem"][0]["Name"] = c.item;
        message["Message"]["Message"]["Data"]["SimpleItem"][0]["Value"] = c.value;
        EXPECT_TRUE(handler->parseAndTriger(reply, properties));
        EXPECT_EQ(host.edges(), (std::vector<Edge>{{"VideoMotion", c.action}})) << c.item << " " << c.value;
        EXPECT_TRUE(handler->detachProc(host.proc()));
    }

    Host host;
    Host other;
    ASSERT_TRUE(handler->attachProc(host.proc()));
    ASSERT_TRUE(handler->attachProc(other.proc()));
    EXPECT_FALSE(handler->attachProc(host.proc())) << "attached already";
    Json::Value reply;
    reply["NotificationMessage"][0]["Topic"] = "tns1:VideoSource/SignalLoss";             // no data: a stop
    reply["NotificationMessage"][1]["Topic"] = "tns1:Device/HardwareFailure/FanFailure";  // no host alarm
    EXPECT_TRUE(handler->parseAndTriger(reply, properties));
    EXPECT_EQ(host.edges(), (std::vector<Edge>{{"VideoLoss", kStop}}));
    EXPECT_FALSE(handler->parseAndTriger(Json::Value("text"), properties));
    EXPECT_FALSE(handler->parseAndTriger(reply, Json::Value()));

    EXPECT_TRUE(handler->detachProc(host.proc())) << "another procedure remains";
    EXPECT_TRUE(handler->detachProc(other.proc()));
    EXPECT_FALSE(handler->detachProc(other.proc()));
    EXPECT_EQ(handler->stop(), 0) << "never started";
}
