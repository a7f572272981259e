#include <gtest/gtest.h>

#include "SimOnvifDevice.h"
#include "onvif/framework/EventDeviceInfo.h"
#include "onvif/framework/LocalAddress.h"
#include "support/TestSupport.h"

using RPC::Onvif::EventDeviceInfo;
using RPC::Onvif::localIpOnConn;

TEST(EventSubscription, AsksForTheLifetimeThatTheMakerKeeps) {
    const struct {
        const char* maker;
        int seconds;
    } cases[] = {
        {"AXIS", 2592000},
        {"ZhongZhi", 2592000},
        {"Honeywell Video Systems", 8640000},
        {"Network Digital Video", 8640000},
        {"BOSCH", 60},
        {"Samsung Techwin", 60},
        {"Axis", 3600},  // compared exactly
        {"Bosch", 3600},
        {"", 3600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventDeviceInfo("192.0.2.10", c.maker, "").getSubscriptionLifetime(), c.seconds) << c.maker;
}

TEST(EventSubscription, SendsUnsubscribeToTheSubscriptionForSomeMakers) {
    const struct {
        const char* maker;
        bool own;
    } cases[] = {
        {"Sony", true}, {"PANASONIC", true}, {"Samsung Techwin", true}, {"Samsung", false}, {"AXIS", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EventDeviceInfo("192.0.2.10", c.maker, "").usesSubscriptionAddress(), c.own) << c.maker;
}

TEST(EventSubscription, CarriesAnAxisReferenceParameterFromSubscribeIntoLaterRequests) {
    Json::Value reply;
    reply["SubscriptionReference"]["Address"] = "http://192.0.2.10/onvif/services";
    reply["SubscriptionReference"]["ReferenceParameters"]["Name"] = "SubscriptionId";
    reply["SubscriptionReference"]["ReferenceParameters"]["Value"] = 7;

    // Any letter case of the maker takes part.
    EventDeviceInfo axis("192.0.2.10", "Axis", "P1346");
    Json::Value subscribe(Json::objectValue);
    axis.exchangeAxisReferenceParameters(subscribe, reply);
    EXPECT_EQ(subscribe, Json::Value(Json::objectValue)) << "taking the pair leaves the request alone";

    Json::Value renew(Json::objectValue);
    renew["Renew"]["TerminationTime"] = "PT60S";
    axis.exchangeAxisReferenceParameters(renew, Json::Value());
    EXPECT_EQ(renew["SubscriptionReference"]["ReferenceParameters"]["Name"], "SubscriptionId");
    EXPECT_EQ(renew["SubscriptionReference"]["ReferenceParameters"]["Value"], 7);
    EXPECT_EQ(renew["Renew"]["TerminationTime"], "PT60S");

    // A name without a value stands for 0.
    Json::Value nameOnly;
    nameOnly["SubscriptionReference"]["ReferenceParameters"]["Name"] = "Id";
    axis.exchangeAxisReferenceParameters(subscribe, nameOnly);
    Json::Value unsubscribe(Json::objectValue);
    axis.exchangeAxisReferenceParameters(unsubscribe, Json::Value());
    EXPECT_EQ(unsubscribe["SubscriptionReference"]["ReferenceParameters"]["Name"], "Id");
    EXPECT_EQ(unsubscribe["SubscriptionReference"]["ReferenceParameters"]["Value"], 0);

    // Another maker takes and gives nothing.
    EventDeviceInfo other("192.0.2.11", "Bosch", "");
    other.exchangeAxisReferenceParameters(subscribe, reply);
    Json::Value request(Json::objectValue);
    other.exchangeAxisReferenceParameters(request, Json::Value());
    EXPECT_EQ(request, Json::Value(Json::objectValue));
}

TEST(EventSubscription, SendsNoReferenceParameterThatTheCameraNeverGave) {
    EventDeviceInfo axis("192.0.2.10", "AXIS", "P1346");
    Json::Value reply;
    reply["SubscriptionReference"]["Address"] = "http://192.0.2.10/onvif/subscription/1";
    Json::Value subscribe(Json::objectValue);
    axis.exchangeAxisReferenceParameters(subscribe, reply);

    Json::Value renew(Json::objectValue);
    axis.exchangeAxisReferenceParameters(renew, Json::Value());
    EXPECT_FALSE(renew.isMember("SubscriptionReference")) << renew.toStyledString();
    EXPECT_FALSE(axis.referenceParameter.has_value());
}

TEST(EventSubscription, FindsTheLocalAddressTowardsACamera) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::SimOnvifDevice camera({.address = "127.0.0.21", .port = 0});
    ASSERT_TRUE(camera.start());
    const std::string local = localIpOnConn("127.0.0.21", camera.port());
    EXPECT_EQ(local.rfind("127.", 0), 0u) << local;

    const uint16_t closed = camera.port();
    camera.stop();
    EXPECT_EQ(localIpOnConn("127.0.0.21", closed), "") << "nobody listens there any more";
    EXPECT_EQ(localIpOnConn("not an address", 80), "");
}
