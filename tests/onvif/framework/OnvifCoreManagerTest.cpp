/*
 * Checks how protocol cores are created, shared and given the camera's clock. The manager hands
 * out one core for each combination of address, port, login and type, and callers receive plain
 * pointers to it. The clock is kept more coarsely, by address and port, so a change made under one
 * login reaches the cores of another, whether they existed before or came later. The manager is
 * one instance for the whole process, which is why the tests use different camera addresses.
 */
#include <gtest/gtest.h>

#include "onvif/framework/OnvifCoreManager.h"

namespace {

using namespace RPC::Onvif;
using Quelto::Component::ServerInfo;

ServerInfo camera(std::string address, int port, std::string user, std::string password) {
    ServerInfo info;
    info.address = std::move(address);
    info.port = port;
    info.userName = std::move(user);
    info.password = std::move(password);
    return info;
}

// Types are compared exactly, including case, and an unknown or empty one gives null. A new core
// starts with a zone of 28800 seconds, or eight hours.
TEST(OnvifCoreManager, EveryCoreTypeMakesItsCore) {
    for (const char* type : kCoreTypes) {
        OnvifCoreKey key;
        key.operType = type;
        const auto core = createOperationCore(key);
        ASSERT_NE(core, nullptr) << type;
        EXPECT_STREQ(type, core->getName());
        EXPECT_EQ(28800, core->getTimeZone());
    }
    for (const char* unknown : {"Receiver", "devicemanagement", "MEDIACFG", ""}) {
        OnvifCoreKey key;
        key.operType = unknown;
        EXPECT_EQ(createOperationCore(key), nullptr) << unknown;
    }
}

TEST(OnvifCoreManager, OneCorePerDeviceCredentialsAndType) {
    COnvifCoreManager& manager = COnvifCoreManager::instance();
    const ServerInfo device = camera("127.0.0.11", 80, "admin", "secret");
    COnvifProtoCore* media = manager.getCore(device, "MediaCfg");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media, manager.getCore(device, "MediaCfg"));
    EXPECT_NE(media, manager.getCore(device, "DeviceManagement"));

    // Each of these differs from the first device in one field only, so each field has to be part
    // of the key.
    for (const ServerInfo& other :
         {camera("127.0.0.12", 80, "admin", "secret"), camera("127.0.0.11", 8080, "admin", "secret"),
          camera("127.0.0.11", 80, "guest", "secret"), camera("127.0.0.11", 80, "admin", "secret2")})
        EXPECT_NE(media, manager.getCore(other, "MediaCfg"));

    // Keys whose fields join into one text are still two keys.
    COnvifProtoCore* a = manager.getCore(camera("127.0.0.13", 80, "a-b", "c"), "MediaCfg");
    // With a dash between the fields, both logins would read "a-b-c".
    COnvifProtoCore* b = manager.getCore(camera("127.0.0.13", 80, "a", "b-c"), "MediaCfg");
    EXPECT_NE(a, b);

    EXPECT_EQ(manager.getCore(device, "Receiver"), nullptr);
    EXPECT_EQ(manager.getCore(device, "mediacfg"), nullptr);
    // The refused lookups above must not have disturbed the core that was already there.
    EXPECT_EQ(media, manager.getCore(device, "MediaCfg"));
}

TEST(OnvifCoreManager, TheClockIsTheCameraPerAddressAndPortWhicheverLoginMadeTheCore) {
    COnvifCoreManager& manager = COnvifCoreManager::instance();
    const ServerInfo first = camera("127.0.0.14", 80, "admin", "secret");
    const ServerInfo second = camera("127.0.0.14", 80, "operator", "other");
    const ServerInfo elsewhere = camera("127.0.0.14", 8080, "admin", "secret");
    // Made before the clock is set, and under the other login, to show that a change also reaches
    // cores that already exist.
    COnvifProtoCore* early = manager.getCore(second, "PtzControl");

    manager.setTimeZone(first, 3600);
    // The last argument tells whether the value was measured on the camera or only assumed.
    manager.setTimeDifference(first, 42, true);
    EXPECT_EQ(42, early->getTimeDifference());
    EXPECT_EQ(3600, early->getTimeZone());
    COnvifProtoCore* late = manager.getCore(second, "ReplayControl");
    EXPECT_EQ(42, late->getTimeDifference());
    EXPECT_EQ(3600, late->getTimeZone());
    EXPECT_EQ(42, manager.deviceClock(second).measured);

    // Another port on the same address is another camera with a clock of its own.
    EXPECT_EQ(0, manager.getCore(elsewhere, "PtzControl")->getTimeDifference());
    EXPECT_FALSE(manager.deviceClock(elsewhere).measured);

    // A guess does not count as a measurement.
    manager.setTimeDifference(first, -3600, false);
    EXPECT_EQ(-3600, late->getTimeDifference());
    // The cores stamp with the guess, but the last measurement is still there to go back to.
    EXPECT_EQ(42, manager.deviceClock(first).measured);
}

}  // namespace
