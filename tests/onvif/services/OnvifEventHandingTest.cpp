#include "onvif/services/OnvifEventHanding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Holds.h"
#include "ScriptedDevice.h"
#include "SimDevice.h"

using namespace RPC::Onvif;
using onviftest::holds;
using onviftest::Service;

namespace {

constexpr const char* kConsumer = "http://127.0.0.1:9/onvif_notify_server";

class EventCore : public onviftest::SimDevice {
protected:
    Json::Value subscribe(COnvifEventHanding& core) {
        Json::Value in = input(Service::events);
        in["Subscribe"]["ConsumerReference"]["Address"] = kConsumer;
        in["Subscribe"]["InitialTerminationTime"] = "PT60S";
        Json::Value out;
        EXPECT_EQ(run(core, "Subscribe", in, out), 0);
        return out;
    }

    std::size_t subscriptions() const { return device.state().events.subscriptions.size(); }
};

// Subscriptions that share one manager address and are told apart by a reference parameter, as some makers'
// cameras hand them out.
class EventCoreSharedManager : public EventCore {
protected:
    EventCoreSharedManager() {
        device.configure([](xlsim::SimOnvifConfig& config) {
            config.referenceParameterNamespace = kMakerEventNamespace;
            config.referenceParameterName = "SubscriptionId";
        });
    }
};

std::size_t position(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return at;
}

}  // namespace

TEST_F(EventCore, APushSubscriptionIsRenewedAndEndedAtItsManager) {
    COnvifEventHanding core(key());
    const Json::Value subscribed = subscribe(core);
    const std::string address = subscribed["SubscriptionReference"]["Address"].asString();
    EXPECT_EQ(address.rfind(device.baseUrl() + "/onvif/subscription/", 0), 0u) << address;
    EXPECT_TRUE(subscribed["CurrentTime"].isString());
    EXPECT_TRUE(subscribed["TerminationTime"].isString());
    EXPECT_FALSE(subscribed["SubscriptionReference"].isMember("ReferenceParameters"));
    EXPECT_EQ(core.subscriptionAddress(), address);

    const std::string request = lastBody("Subscribe");
    EXPECT_TRUE(holds(request,
                      "<wsa5:Action s:mustUnderstand=\"1\">"
                      "http://docs.oasis-open.org/wsn/bw-2/NotificationProducer/SubscribeRequest"
                      "</wsa5:Action>"));
    EXPECT_LT(position(request, "<wsse:Security>"), position(request, "<wsa5:Action"));
    EXPECT_TRUE(holds(request, std::string("<wsa5:Address>") + kConsumer + "</wsa5:Address>"));
    EXPECT_TRUE(holds(request, "<wsnt:InitialTerminationTime>PT60S</wsnt:InitialTerminationTime>"));

    Json::Value in = input(Service::events);
    in["Renew"]["TerminationTime"] = "PT120S";
    Json::Value renewed;
    ASSERT_EQ(run(core, "Renew", in, renewed), 0);
    EXPECT_TRUE(renewed["TerminationTime"].isString());
    const auto renewals = device.requests("Renew");
    ASSERT_EQ(renewals.size(), 1u);
    EXPECT_EQ(device.baseUrl() + renewals[0].path, address);
    EXPECT_TRUE(holds(renewals[0].body, "<wsa5:To>" + address + "</wsa5:To>"));  // no mustUnderstand
    EXPECT_LT(position(renewals[0].body, "<wsa5:Action"), position(renewals[0].body, "<wsse:Security>"));
    EXPECT_LT(position(renewals[0].body, "<wsse:Security>"), position(renewals[0].body, "<wsa5:To>"));
    EXPECT_TRUE(holds(renewals[0].body, "<wsnt:TerminationTime>PT120S</wsnt:TerminationTime>"));

    // The event service has no Unsubscribe, by the standard; the camera refuses it there, and the core asks
    // the subscription's own address.
    Json::Value ended;
    ASSERT_EQ(run(core, "Unsubscribe", input(Service::events), ended), 0);
    const auto ends = device.requests("Unsubscribe");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].path, "/onvif/event_service");
    EXPECT_EQ(device.baseUrl() + ends[1].path, address);
    EXPECT_EQ(subscriptions(), 0u);
    EXPECT_FALSE(ended.isMember("RecvError"));
}

TEST_F(EventCore, TwoClientsOfOneCameraEndTheirOwnSubscriptions) {
    COnvifEventHanding core(key());
    const std::string first = subscribe(core)["SubscriptionReference"]["Address"].asString();
    const std::string second = subscribe(core)["SubscriptionReference"]["Address"].asString();
    ASSERT_NE(first, second);
    EXPECT_EQ(core.subscriptionAddress(), second);

    // The first client names its own subscription; the second one, made later, lives on.
    Json::Value mine = input(Service::events);
    mine["SubscriptionReference"]["Address"] = first;
    Json::Value out;
    ASSERT_EQ(run(core, "Unsubscribe", mine, out), 0);
    ASSERT_EQ(subscriptions(), 1u);
    EXPECT_EQ(device.baseUrl() + device.requests("Unsubscribe").back().path, first);

    mine["Renew"]["TerminationTime"] = "PT60S";
    EXPECT_EQ(run(core, "Renew", mine, out), -1);  // gone: the renewal went to the first, not the last
    Json::Value theirs = input(Service::events);
    theirs["Renew"]["TerminationTime"] = "PT60S";
    EXPECT_EQ(run(core, "Renew", theirs, out), 0);
    EXPECT_EQ(device.baseUrl() + device.requests("Renew").back().path, second);
    EXPECT_EQ(subscriptions(), 1u);
}

// The core is shared by every client of a camera, on their own threads.
TEST_F(EventCore, ClientsOnSeveralThreadsKeepToTheirOwnSubscriptions) {
    COnvifEventHanding core(key());
    auto client = [&] {
        for (int round = 0; round < 5; ++round) {
            Json::Value in = input(Service::events);
            in["SubscriptionReference"] = subscribe(core)["SubscriptionReference"];
            in["Renew"]["TerminationTime"] = "PT60S";
            Json::Value out;
            EXPECT_EQ(run(core, "Renew", in, out), 0);
            EXPECT_EQ(run(core, "Unsubscribe", in, out), 0);
        }
    };
    std::thread other(client);
    client();
    other.join();
    EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(EventCore, ReadsWhatTheServiceOffers) {
    COnvifEventHanding core(key());
    Json::Value out;
    ASSERT_EQ(run(core, "GetServiceCapabilities", input(Service::events), out), 0);
    EXPECT_EQ(out["WSPullPointSupport"], "true");  // the camera's text, not a boolean
    EXPECT_EQ(out["WSSubscriptionPolicySupport"], "false");
    EXPECT_EQ(out["WSPausableSubscriptionManagerInterfaceSupport"], "false");
    EXPECT_EQ(out["MaxNotificationProducers"], "8");
    EXPECT_EQ(out["MaxPullPoints"], std::to_string(device.state().events.maxPullPoints));
    EXPECT_FALSE(out.isMember("PersistentNotificationStorage"));  // not a member the core reads
    EXPECT_TRUE(holds(lastBody("GetServiceCapabilities"), "<s:Body><tev:GetServiceCapabilities/></s:Body>"));
}

TEST_F(EventCore, MissingAddressesFailBeforeAnythingIsSent) {
    COnvifEventHanding core(key());
    Json::Value out;
    Json::Value renew = input(Service::events);
    renew["Renew"]["TerminationTime"] = "PT60S";
    EXPECT_EQ(run(core, "Renew", renew, out), -1);  // no subscription yet

    Json::Value noAddress = input(Service::events);
    noAddress.removeMember("XAddr");
    for (const char* operation :
         {"Subscribe", "Unsubscribe", "CreatePullPointSubscription", "GetEventProperties", "GetServiceCapabilities"}) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(run(core, operation, noAddress, out), -1);
    }
    EXPECT_EQ(run(core, "PullMessages", input(Service::events), out), -1);  // no pull point
    EXPECT_EQ(run(core, "SetSynchronizationPoint", input(Service::events), out), -2);
    EXPECT_EQ(core.execute(nullptr, input(Service::events), out), -3);
    EXPECT_TRUE(device.requests().empty());
}

TEST_F(EventCore, ExchangeFailuresSayWhichSideFailed) {
    COnvifEventHanding core(key());
    Json::Value pull = input(Service::events);
    pull["PullpointAddr"] = "http://127.0.0.1:1/onvif/pullpoint/1";  // nobody listens there
    Json::Value out;
    EXPECT_EQ(run(core, "PullMessages", pull, out), -1);
    EXPECT_EQ(out["SendError"], "true");

    device.misbehave("*", {.cutAfter = 20});
    for (const char* operation : {"PullMessages", "Unsubscribe"}) {
        SCOPED_TRACE(operation);
        Json::Value in = input(Service::events);
        in["PullpointAddr"] = device.baseUrl() + "/onvif/pullpoint/1";
        Json::Value failed;
        EXPECT_EQ(run(core, operation, in, failed), -1);
        EXPECT_EQ(failed["RecvError"], "true");
    }
}

TEST_F(EventCoreSharedManager, TheReferenceParameterIsKeptAndEchoed) {
    COnvifEventHanding core(key());
    const Json::Value subscribed = subscribe(core);
    const Json::Value& reference = subscribed["SubscriptionReference"];
    EXPECT_EQ(reference["Address"], device.baseUrl() + "/onvif/subscription");
    EXPECT_EQ(reference["ReferenceParameters"]["Name"], "SubscriptionId");
    EXPECT_EQ(reference["ReferenceParameters"]["Value"], 1);

    Json::Value in = input(Service::events);
    in["SubscriptionReference"] = reference;
    in["Renew"]["TerminationTime"] = "PT60S";
    Json::Value out;
    ASSERT_EQ(run(core, "Renew", in, out), 0);
    const std::string renewal = lastBody("Renew");
    EXPECT_TRUE(holds(renewal,
                      "<SubscriptionId wsa5:IsReferenceParameter=\"true\" "
                      "xmlns=\"http://www.axis.com/2009/event\" "
                      "xmlns:dom0=\"http://www.axis.com/2009/event\">1</SubscriptionId>"));
    EXPECT_TRUE(holds(renewal, "xmlns:dom0=\"http://www.axis.com/2009/event\"><s:Header>"));  // on the Envelope

    // Without it the manager cannot tell which subscription is meant.
    Json::Value bare = input(Service::events);
    bare["Renew"]["TerminationTime"] = "PT60S";
    EXPECT_EQ(run(core, "Renew", bare, out), -1);

    // A name that is no XML name would change the path it is written at: nothing is sent.
    const std::size_t sent = device.requests().size();
    Json::Value forged = in;
    forged["SubscriptionReference"]["ReferenceParameters"]["Name"] = "wsa5:To/../SubscriptionId";
    EXPECT_EQ(run(core, "Renew", forged, out), -1);
    EXPECT_EQ(device.requests().size(), sent);

    in.removeMember("Renew");
    ASSERT_EQ(run(core, "Unsubscribe", in, out), 0);
    EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(EventCore, APullPointDeliversMessagesTypedByTheTopicTree) {
    COnvifEventHanding core(key());
    Json::Value created;
    ASSERT_EQ(run(core, "CreatePullPointSubscription", input(Service::events), created), 0);
    const std::string pullPoint = created["SubscriptionReference"]["Address"].asString();
    EXPECT_EQ(pullPoint.rfind(device.baseUrl() + "/onvif/pullpoint/", 0), 0u) << pullPoint;
    EXPECT_TRUE(core.subscriptionAddress().empty());
    const std::string creation = lastBody("CreatePullPointSubscription");
    EXPECT_TRUE(holds(creation, "<wsa5:To mustUnderstand=\"1\">" + device.serviceUrl(Service::events) + "</wsa5:To>"));
    EXPECT_TRUE(holds(creation, "<tev:InitialTerminationTime>PT1H</tev:InitialTerminationTime>"));

    // The camera writes its descriptions with a prefix of its own for the schema: topics are known by the
    // namespace, and keep the camera's prefix on their first level.
    Json::Value properties;
    ASSERT_EQ(run(core, "GetEventProperties", input(Service::events), properties), 0);
    EXPECT_EQ(properties["FixedTopicSet"], true);
    const Json::Value& topics = properties["TopicSet"];
    ASSERT_EQ(topics.size(), device.state().events.topics.size());
    const Json::Value* motion = nullptr;
    for (const Json::Value& topic : topics) {
        if (topic["Topic"] == "tpc:VideoSource/MotionAlarm")
            motion = &topic;
    }
    ASSERT_NE(motion, nullptr) << topics.toStyledString();
    EXPECT_EQ((*motion)["IsProperty"], "true");
    EXPECT_EQ((*motion)["Source"][0]["Name"], "Source");
    EXPECT_EQ((*motion)["Source"][0]["Type"], "sch:ReferenceToken");
    EXPECT_EQ((*motion)["Data"][0]["Name"], "State");
    EXPECT_EQ((*motion)["Data"][0]["Type"], "xs:boolean");

    device.injectEvent({.topic = "VideoSource/MotionAlarm",
                        .propertyOperation = "Changed",
                        .source = {{"Source", "VideoSource_1"}},
                        .data = {{"State", "true"}, {"Level", "7"}}});
    device.injectEvent({.topic = "Device/Trigger/Unlisted", .data = {{"State", "false"}}});
    Json::Value pull = input(Service::events);
    pull["PullpointAddr"] = pullPoint;
    pull["PullMessages"]["Timeout"] = "PT5S";
    pull["PullMessages"]["MessageLimit"] = 10;
    pull["TopicSet"] = topics;
    Json::Value pulled;
    ASSERT_EQ(run(core, "PullMessages", pull, pulled), 0);
    EXPECT_TRUE(pulled["CurrentTime"].isString());
    ASSERT_EQ(pulled["NotificationMessage"].size(), 2u);
    const Json::Value& first = pulled["NotificationMessage"][0];
    EXPECT_EQ(first["Topic"], "tpc:VideoSource/MotionAlarm");
    const Json::Value& message = first["Message"]["Message"];
    EXPECT_EQ(message["PropertyOperation"], "Changed");
    EXPECT_EQ(message["Source"]["SimpleItem"][0]["Value"], "VideoSource_1");  // a ReferenceToken stays text
    EXPECT_EQ(message["Data"]["SimpleItem"][0]["Value"], true);               // xs:boolean
    EXPECT_EQ(message["Data"]["SimpleItem"][1]["Name"], "Level");             // not described: a name only
    EXPECT_FALSE(message["Data"]["SimpleItem"][1].isMember("Value"));
    const Json::Value& second = pulled["NotificationMessage"][1];
    EXPECT_EQ(second["Topic"], "tpc:Device/Trigger/Unlisted");
    EXPECT_FALSE(second.isMember("Message"));  // no entry for its topic: no items

    const std::string request = lastBody("PullMessages");
    EXPECT_TRUE(holds(request, "<wsa5:To mustUnderstand=\"1\">" + pullPoint + "</wsa5:To>"));
    EXPECT_TRUE(holds(request, "<tev:Timeout>PT5S</tev:Timeout><tev:MessageLimit>10</tev:MessageLimit>"));

    Json::Value renew = input(Service::events);
    renew["PullpointAddr"] = pullPoint;
    renew["Renew"]["TerminationTime"] = "PT10M";
    Json::Value out;
    ASSERT_EQ(run(core, "Renew", renew, out), 0);
    EXPECT_TRUE(holds(lastBody("Renew"), "<wsa5:To s:mustUnderstand=\"1\">" + pullPoint + "</wsa5:To>"));

    Json::Value end = input(Service::events);
    end["PullpointAddr"] = pullPoint;
    ASSERT_EQ(run(core, "Unsubscribe", end, out), 0);
    EXPECT_EQ(device.requests("Unsubscribe").back().path, pullPoint.substr(device.baseUrl().size()));
    EXPECT_TRUE(holds(lastBody("Unsubscribe"), "<wsa5:To s:mustUnderstand=\"1\">" + pullPoint + "</wsa5:To>"));
    EXPECT_EQ(subscriptions(), 0u);
}

TEST_F(EventCore, APullTimeoutIsCheckedBeforeItIsSent) {
    COnvifEventHanding core(key());
    Json::Value created;
    ASSERT_EQ(run(core, "CreatePullPointSubscription", input(Service::events), created), 0);
    const struct {
        const char* timeout;
        bool sent;
    } cases[] = {
        {"PT5S", true}, {"PT2M", true}, {"PT1H", true},  {"5", false},
        {"PT5", false}, {"P1D", false}, {"PTxS", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        device.injectEvent({.topic = "VideoSource/MotionAlarm"});  // so that the camera answers at once
        const std::size_t before = device.requests("PullMessages").size();
        Json::Value pull = input(Service::events);
        pull["PullpointAddr"] = created["SubscriptionReference"]["Address"];
        pull["PullMessages"]["Timeout"] = c.timeout;
        Json::Value out;
        const int result = run(core, "PullMessages", pull, out);
        // A camera that refuses a long timeout is asked once more, without the Header.
        EXPECT_EQ(device.requests("PullMessages").size() > before, c.sent);
        if (!c.sent) {
            EXPECT_EQ(result, -1);
        }
    }
}

// A camera that asks for no login: a refused signed request would be sent once more without the Header, and
// the camera's answer to that would replace the first.
TEST_F(EventCore, ARefusedPullNamesTheLimitsOfThePullPoint) {
    device.configure([](xlsim::SimOnvifConfig& config) { config.user.clear(); });
    COnvifEventHanding core(key(""));
    Json::Value created;
    ASSERT_EQ(run(core, "CreatePullPointSubscription", input(Service::events), created), 0);
    Json::Value in = input(Service::events);
    in["PullpointAddr"] = created["SubscriptionReference"]["Address"];
    in["PullMessages"]["Timeout"] = "PT5S";
    in["PullMessages"]["MessageLimit"] = 1000;  // more than the camera allows
    Json::Value out;
    EXPECT_EQ(run(core, "PullMessages", in, out), -1);
    EXPECT_EQ(out["MaxTimeout"], "PT60S");
    EXPECT_EQ(out["MaxMessageLimit"], 100);
}

TEST(EventCoreScripted, TheFaultDetailIsReadInEitherSpelling) {
    for (const char* detail : {"detail", "Detail"}) {
        SCOPED_TRACE(detail);
        onviftest::ScriptedDevice device;
        device.script(
            "PullMessages",
            onviftest::httpReply(
                onviftest::envelope(std::string("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>"
                                                "SOAP-ENV:Sender</SOAP-ENV:Value></SOAP-ENV:Code><SOAP-ENV:") +
                                    detail +
                                    "><q:PullMessagesFaultResponse "
                                    "xmlns:q=\"http://www.onvif.org/ver10/events/wsdl\">"
                                    "<q:MaxTimeout>PT20S</q:MaxTimeout></q:PullMessagesFaultResponse>"
                                    "</SOAP-ENV:" +
                                    detail + "></SOAP-ENV:Fault>"),
                400));
        COnvifEventHanding core(device.key());
        Json::Value in(Json::objectValue);
        in["PullpointAddr"] = device.url("/onvif/pullpoint");
        const std::string operation = "PullMessages";
        Json::Value out;
        EXPECT_EQ(core.execute(&operation, in, out), -1);
        EXPECT_EQ(out["MaxTimeout"], "PT20S");
        EXPECT_EQ(out["MaxMessageLimit"], 0);  // written also when the camera names none
    }
}

TEST(EventCoreScripted, TheTopicTreeIsWalkedByPositionAndKnownByNamespace) {
    // Two first-level topics of one local name in two namespaces, each with its own items; a description in
    // a namespace that is not the schema's; and the schema under a prefix of the camera's own.
    const std::string topics =
        "<ev:GetEventPropertiesResponse xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\" "
        "xmlns:wt=\"http://docs.oasis-open.org/wsn/t-1\" xmlns:a=\"http://www.onvif.org/ver10/topics\" "
        "xmlns:b=\"urn:maker:topics\" xmlns:o=\"urn:maker:other\">"
        "<wt:TopicSet>"
        "<a:Device><Trigger><Relay wt:topic=\"true\"><sch:MessageDescription IsProperty=\"true\">"
        "<sch:Source><sch:SimpleItemDescription Name=\"RelayToken\" Type=\"sch:ReferenceToken\"/></sch:Source>"
        "<sch:Key><sch:SimpleItemDescription Name=\"Port\" Type=\"xs:int\"/></sch:Key>"
        "<sch:Data><sch:SimpleItemDescription Name=\"LogicalState\" Type=\"sch:RelayLogicalState\"/></sch:Data>"
        "</sch:MessageDescription></Relay></Trigger></a:Device>"
        "<b:Device><Trigger><Relay wt:topic=\"true\"><sch:MessageDescription>"
        "<sch:Source><sch:SimpleItemDescription Name=\"Output\" Type=\"xs:string\"/></sch:Source>"
        "<sch:Key><sch:SimpleItemDescription Name=\"Port\" Type=\"xs:int\"/></sch:Key>"
        "</sch:MessageDescription></Relay>"
        "<Input wt:topic=\"true\"><sch:MessageDescription><sch:Source><sch:SimpleItem Name=\"InputToken\" "
        "Type=\"sch:ReferenceToken\"/></sch:Source></sch:MessageDescription></Input></Trigger></b:Device>"
        "<a:VideoSource><Alarm wt:topic=\"true\"><o:MessageDescription><o:Source><o:SimpleItemDescription "
        "Name=\"Source\" Type=\"o:ReferenceToken\"/></o:Source></o:MessageDescription></Alarm></a:VideoSource>"
        "</wt:TopicSet></ev:GetEventPropertiesResponse>";
    onviftest::ScriptedDevice device;
    device.answer("GetEventProperties", topics);
    COnvifEventHanding core(device.key());
    const std::string operation = "GetEventProperties";
    Json::Value out;
    ASSERT_EQ(core.execute(&operation, device.input(), out), 0);
    EXPECT_FALSE(out.isMember("FixedTopicSet"));
    const Json::Value& set = out["TopicSet"];
    ASSERT_EQ(set.size(), 3u) << set.toStyledString();
    EXPECT_EQ(set[0]["Topic"], "a:Device/Trigger/Relay");
    EXPECT_EQ(set[0]["Source"][0]["Name"], "RelayToken");
    EXPECT_EQ(set[0]["Key"][0]["Name"], "Port");
    EXPECT_EQ(set[0]["Data"][0]["Type"], "sch:RelayLogicalState");
    EXPECT_EQ(set[1]["Topic"], "b:Device/Trigger/Relay");
    EXPECT_EQ(set[1]["Source"][0]["Name"], "Output");
    EXPECT_FALSE(set[1].isMember("Key"));  // not a property
    EXPECT_EQ(set[2]["Topic"], "b:Device/Trigger/Input");
    EXPECT_EQ(set[2]["Source"]["Name"], "InputToken");  // the single-item form
    EXPECT_EQ(set[2]["Source"]["Type"], "sch:ReferenceToken");
}

TEST(EventCoreScripted, ADevicesForgedSubscriptionHostIsLoggedAsAnExcerpt) {
    // A subscription address whose host is 5,000 bytes long with a line end in it, and a line of its own
    // behind that: the refusal quotes a bounded, escaped excerpt, and no line of the device's own appears.
    const std::string host = std::string(2500, 'a') + "\n[Error**] forged" + std::string(2483, 'b');
    ASSERT_EQ(host.size(), 5000u);
    onviftest::ScriptedDevice device;
    device.answer("Subscribe",
                  "<wsnt:SubscribeResponse xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
                  "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\"><wsnt:SubscriptionReference><wsa5:Address>"
                  "http://" +
                      host +
                      "/onvif/subscription/1</wsa5:Address></wsnt:SubscriptionReference>"
                      "</wsnt:SubscribeResponse>");
    COnvifEventHanding core(device.key());
    Json::Value in = device.input();
    in["Subscribe"]["ConsumerReference"]["Address"] = kConsumer;
    const std::string subscribe = "Subscribe";
    Json::Value out;
    ASSERT_EQ(core.execute(&subscribe, in, out), 0);
    ASSERT_EQ(core.subscriptionAddress(), "http://" + host + "/onvif/subscription/1");

    const std::string renew = "Renew";
    Json::Value renewIn(Json::objectValue);
    renewIn["Renew"]["TerminationTime"] = "PT60S";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(core.execute(&renew, renewIn, out), -1);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::size_t at = printed.find("Invalid ipv4!!! ip:");
    ASSERT_NE(at, std::string::npos) << printed;
    const std::string line = printed.substr(at, printed.find('\n', at) - at);
    EXPECT_LT(line.size(), 400u);
    EXPECT_NE(line.find("...(5000 bytes)"), std::string::npos) << line;
    EXPECT_EQ(printed.find("\n[Error**] forged"), std::string::npos);
    EXPECT_EQ(printed.find(std::string(300, 'a')), std::string::npos);
}
