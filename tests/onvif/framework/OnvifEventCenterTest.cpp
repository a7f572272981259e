#include "onvif/framework/OnvifEventCenter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EventHost.h"
#include "SimOnvifDevice.h"
#include "base/EventServer.h"
#include "onvif/framework/LocalAddress.h"
#include "onvif/services/OnvifEventHanding.h"

using namespace eventtest;
using RPC::Onvif::COnvifEventCenter;
using RPC::Onvif::EventDeviceInfo;
using xlsim::Service;
using xlsim::SimEvent;
using xlsim::SimOnvifDevice;

namespace {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "secret";
constexpr uint64_t kHoldMs = 2000;
constexpr uint64_t kTickMs = 600;        // the centre's timer
constexpr uint64_t kStartDelayMs = 100;  // notifications close together make one alarm

SimEvent motion(const char* state) {
    return {.topic = "RuleEngine/CellMotionDetector/Motion",
            .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}, {"Rule", "MyMotionDetectorRule"}},
            .data = {{"IsMotion", state}}};
}

SimEvent tamper(const char* state) {
    return {.topic = "RuleEngine/TamperDetector/Tamper",
            .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}, {"Rule", "MyTamperDetectorRule"}},
            .data = {{"IsTamper", state}}};
}

// A camera on its own loopback address that posts its notifications to the event server of this process,
// once it has been subscribed as the event manager subscribes it.
struct Camera {
    explicit Camera(const char* address)
        : device({.address = address, .port = 0, .user = kUser, .password = kPassword}), ip(address) {
        EXPECT_TRUE(device.start());
    }

    void subscribe() {
        RPC::Onvif::OnvifCoreKey key;
        key.ip = ip;
        key.port = device.port();
        key.user = kUser;
        key.password = kPassword;
        key.operType = "EventHanding";
        RPC::Onvif::COnvifEventHanding core(key);
        const std::string local = RPC::Onvif::localIpOnConn(ip, device.port());
        ASSERT_FALSE(local.empty());
        Json::Value in;
        in["XAddr"] = device.serviceUrl(Service::events);
        in["TimeDifference"] = 0;
        in["UseStamp"] = true;
        in["Subscribe"]["ConsumerReference"]["Address"] = "http://" + local + ":8686/onvif_notify_server";
        in["Subscribe"]["InitialTerminationTime"] = "PT600S";
        Json::Value out;
        const std::string operation = "Subscribe";
        ASSERT_EQ(core.execute(&operation, in, out), 0);
    }

    // Makes the camera post the event and waits until the listener has answered the post.
    void notify(const SimEvent& event) {
        device.injectEvent(event);
        ASSERT_TRUE(device.waitForPushes(++pushes, std::chrono::seconds(5)));
    }

    SimOnvifDevice device;
    std::string ip;
    size_t pushes = 0;
};

class EventCenter : public ::testing::Test {
protected:
    void SetUp() override {
        XL_REQUIRE_OWN_NETWORK();
        center = COnvifEventCenter::instance();
        // As the library's initialisation starts it.
        ASSERT_EQ(RPC::CEventServer::instance()->serve(8686, 1), 0);
    }

    int attach(Camera& camera, Host& host, const char* maker = "Acme") {
        return center->attachDevice(EventDeviceInfo(camera.ip, maker, "X1"), host.proc());
    }
    int detach(Camera& camera, Host& host) {
        return center->detachDevice(EventDeviceInfo(camera.ip, "Acme", "X1"), host.proc());
    }

    COnvifEventCenter* center = nullptr;
};

// A post from a socket of the test's own, sent from `from`; what came back once the server closed.
std::string post(const char* from, const std::string& body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(8686);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    std::string reply;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        const std::string request =
            "POST /onvif_notify_server HTTP/1.1\r\nHost: 127.0.0.1:8686\r\n"
            "Content-Type: application/soap+xml\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 5000) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

}  // namespace

TEST_F(EventCenter, TurnsACamerasNotificationsIntoEdgesForEveryProcedureAttachedForIt) {
    Camera camera("127.0.0.21");
    Camera stranger("127.0.0.23");  // subscribed, but never attached
    Host first, second, elsewhere;
    ASSERT_EQ(attach(camera, first), 0);
    ASSERT_EQ(attach(camera, second), 0);
    ASSERT_EQ(center->attachDevice(EventDeviceInfo("127.0.0.22", "Acme", "X1"), elsewhere.proc()), 0);
    camera.subscribe();
    stranger.subscribe();

    const uint64_t notified = now();
    camera.notify(motion("true"));
    ASSERT_TRUE(advanceOnceUntil(kStartDelayMs + kTickMs, [&] { return first.count() == 1 && second.count() == 1; }));
    for (const Host* host : {&first, &second}) {
        const Edge start = host->edges().at(0);
        EXPECT_EQ(start, (Edge{"VideoMotion", kStart}));
        EXPECT_GE(start.at, notified + kStartDelayMs) << "notifications close together make one alarm";
    }

    // Repeated while the motion lasts, the alarm holds without further edges; an inactive notification ends it
    // at the next tick, long before the hold of the last repetition would.
    uint64_t repeated = 0;
    for (int i = 0; i < 2; ++i) {
        advanceBy(1000);
        repeated = now();
        camera.notify(motion("true"));
    }
    advanceBy(1000);
    EXPECT_EQ(first.count(), 1u);
    camera.notify(motion("false"));
    ASSERT_TRUE(advanceOnceUntil(kTickMs, [&] { return first.count() == 2 && second.count() == 2; }));
    for (const Host* host : {&first, &second}) {
        const Edge stop = host->edges().at(1);
        EXPECT_EQ(stop, (Edge{"VideoMotion", kStop}));
        EXPECT_LT(stop.at, repeated + kHoldMs) << "the stop edge comes with the next tick";
    }

    // Without an inactive notification, the hold runs from the last active one.
    const uint64_t lastActive = now();
    camera.notify(motion("true"));
    ASSERT_TRUE(advanceUntil([&] { return first.count() == 4 && second.count() == 4; }));
    EXPECT_EQ(first.edges().at(3), (Edge{"VideoMotion", kStop}));
    EXPECT_GE(first.edges().at(3).at, lastActive + kHoldMs);

    // Nothing comes from the camera that was never attached, nor goes to the procedure of another camera.
    stranger.notify(motion("true"));
    advanceBy(3000);
    EXPECT_EQ(first.count(), 4u);
    EXPECT_EQ(elsewhere.count(), 0u);
}

TEST_F(EventCenter, TakesNoItemOfAMessageFromTheMessageBeforeIt) {
    Camera camera("127.0.0.21");
    Host host;
    ASSERT_EQ(attach(camera, host), 0);
    // The camera tells a new subscriber the state of every property in one Notify: the motion first, with
    // its data item, then the video source, whose message has none.
    camera.device.injectEvent({.topic = "RuleEngine/CellMotionDetector/Motion",
                               .propertyOperation = "Changed",
                               .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}},
                               .data = {{"IsMotion", "true"}}});
    camera.device.injectEvent({.topic = "VideoSource/SignalLoss",
                               .propertyOperation = "Changed",
                               .source = {{"VideoSourceConfigurationToken", "VideoSourceConfig_1"}}});
    camera.subscribe();
    ASSERT_TRUE(camera.device.waitForPushes(1, std::chrono::seconds(5)));

    // The motion, reported as a state, holds until the camera reports it over.
    ASSERT_TRUE(advanceUntil([&] { return host.count() == 1; }));
    advanceBy(3000);
    EXPECT_EQ(host.edges(), (std::vector<Edge>{{"VideoMotion", kStart}}))
        << "the signal loss is neither motion nor active";
}

TEST_F(EventCenter, DetachEndsOnlyItsOwnProcedureWithAStopEdgeForEachSource) {
    Camera camera("127.0.0.21");
    Host leaving, staying;
    ASSERT_EQ(attach(camera, leaving), 0);
    ASSERT_EQ(attach(camera, staying), 0);
    camera.subscribe();
    camera.notify(motion("true"));
    camera.notify(tamper("true"));
    ASSERT_TRUE(advanceUntil([&] { return staying.count() == 2 && leaving.count() == 2; }));

    ASSERT_EQ(detach(camera, leaving), 0);
    const std::vector<Edge> left = leaving.edges();
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[2], (Edge{"VideoMotion", kStop}));
    EXPECT_EQ(left[3], (Edge{"VideoBlind", kStop}));
    EXPECT_EQ(staying.count(), 2u) << "the alarms go on for the other procedure";

    ASSERT_TRUE(advanceUntil([&] { return staying.count() == 4; }));
    EXPECT_EQ(staying.count(kStop), 2u);
    camera.notify(motion("true"));
    ASSERT_TRUE(advanceUntil([&] { return staying.count() == 5; }));
    EXPECT_EQ(staying.edges().back(), (Edge{"VideoMotion", kStart}));
    EXPECT_EQ(leaving.count(), 4u);

    // The last procedure's detach ends the camera's sources for good, with a stop edge for the one alarm that
    // is on; the one that is over gets none.
    ASSERT_EQ(detach(camera, staying), 0);
    EXPECT_EQ(staying.count(), 6u);
    EXPECT_EQ(staying.count(kStop), 3u);
    EXPECT_EQ(staying.edges().back(), (Edge{"VideoMotion", kStop}));
    camera.notify(motion("true"));
    advanceBy(3000);
    EXPECT_EQ(staying.count(), 6u);
    EXPECT_EQ(leaving.count(), 4u);

    // Attached again, the camera starts afresh.
    ASSERT_EQ(attach(camera, staying), 0);
    camera.notify(motion("true"));
    ASSERT_TRUE(advanceUntil([&] { return staying.count() == 7; }));
}

// A Panasonic camera's values say nothing of the state, so even its property events end by the hold time.
TEST_F(EventCenter, APropertyStateOfAMakerWhoseValuesSayNothingKeepsTheHold) {
    Camera camera("127.0.0.21");
    Host host;
    ASSERT_EQ(attach(camera, host, "Panasonic"), 0);
    camera.subscribe();
    SimEvent changed = motion("false");
    changed.propertyOperation = "Changed";
    const uint64_t notified = now();
    camera.notify(changed);
    ASSERT_TRUE(advanceUntil([&] { return host.count() == 2; }));
    EXPECT_EQ(host.edges(), (std::vector<Edge>{{"VideoMotion", kStart}, {"VideoMotion", kStop}}));
    EXPECT_GE(host.edges()[1].at, notified + kHoldMs);
}

TEST_F(EventCenter, PassesOnEveryNotificationOfADirectEdgeMakerAtOnce) {
    Camera camera("127.0.0.21");
    Host host;
    ASSERT_EQ(attach(camera, host, "General"), 0);
    camera.subscribe();
    camera.notify(motion("true"));
    camera.notify(motion("true"));
    camera.notify(motion("false"));
    EXPECT_EQ(host.edges(),
              (std::vector<Edge>{{"VideoMotion", kStart}, {"VideoMotion", kStart}, {"VideoMotion", kStop}}));
}

TEST_F(EventCenter, AnswersEveryPostWithTheFixedEmptyReply) {
    Host host;
    ASSERT_EQ(center->attachDevice(EventDeviceInfo("127.0.0.21", "General", ""), host.proc()), 0);
    const std::string head = "HTTP/1.1 200 OK\r\nServer: Quelto-EventServer\r\nCONTENT-LENGTH: 0\r\nDate:";
    const std::string tail = "\r\nConnection: close\r\n\r\n";
    for (const char* body : {"<not xml", "<?xml version=\"1.0\"?><Envelope><Body/></Envelope>"}) {
        const std::string reply = post("127.0.0.21", body);
        ASSERT_EQ(reply.rfind(head, 0), 0u) << reply;
        ASSERT_GE(reply.size(), head.size() + tail.size());
        EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
        // "Thu Jan 01 08:05:09 2026": asctime's form, in UTC, straight after the colon.
        const std::string date = reply.substr(head.size(), reply.size() - head.size() - tail.size());
        EXPECT_EQ(date.size(), 24u) << date;
        EXPECT_NE(date[0], ' ');
        EXPECT_EQ(date[3], ' ');
        EXPECT_EQ(date[13], ':');
    }
    EXPECT_EQ(post("127.0.0.30", "<x/>").rfind(head, 0), 0u) << "a stranger gets the same answer";
    EXPECT_EQ(host.count(), 0u);

    // A hand-written Notify whose second message comes without any item, from the attached address.
    const std::string notify =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>"
        "<wsnt:Notify><wsnt:NotificationMessage><wsnt:Topic>tns1:VideoSource/MotionAlarm</wsnt:Topic>"
        "<wsnt:Message><tt:Message><tt:Source><tt:SimpleItem Name=\"Source\" Value=\"1\"/></tt:Source>"
        "<tt:Data><tt:SimpleItem Name=\"State\" Value=\"true\"/></tt:Data></tt:Message></wsnt:Message>"
        "</wsnt:NotificationMessage><wsnt:NotificationMessage><wsnt:Topic>tns1:Device/Trigger/Relay</wsnt:Topic>"
        "<wsnt:Message><tt:Message/></wsnt:Message></wsnt:NotificationMessage></wsnt:Notify></s:Body></s:Envelope>";
    EXPECT_EQ(post("127.0.0.21", notify).rfind(head, 0), 0u);
    EXPECT_EQ(host.edges(), (std::vector<Edge>{{"VideoMotion", kStart}, {"AlarmLocal", kStop}}));
}
