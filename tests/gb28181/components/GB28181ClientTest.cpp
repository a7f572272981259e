// The GB28181 client and its device control as a host reaches them through the component framework, against
// simulated devices that register with our SIP server.
#include <gtest/gtest.h>

#include "SimGbDevice.h"
#include "gb28181/components/GB28181ComponentLibrary.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/SipModule.h"
#include "support/TestSupport.h"
#include "xenolink/IClient.h"
#include "xenolink/IMurrel.h"
#include "xenolink/LastError.h"

using namespace RPC::GB28181;
using Quelto::Component::ClassID;
using Quelto::Component::ServerInfo;

namespace {

// The simulated device registers under this id and the client is created for it, so both sides
// have to use the same value for a login to succeed.
constexpr const char* kDeviceId = "34020000001320000001";

class GB28181ClientTest : public ::testing::Test {
protected:
    // Starts the library afresh for each test. ServerPort 0 lets the system choose a free port, so
    // the real one is read back from the running stack, handed to the device manager and kept for
    // the simulated devices.
    void SetUp() override {
        Json::Value table;
        table["ServerIP"] = "127.0.0.1";
        table["ServerID"] = "34020000002000000001";
        table["ServerPort"] = 0;
        table["AuthType"] = 0;
        table["AuthPassword"] = "12345678";
        ASSERT_EQ(initComponentLibrary(table), 0);
        ASSERT_TRUE(CSipMoudle::instance()->stack().isRunning());
        port = CSipMoudle::instance()->stack().localPort();
        CDeviceManage::instance()->setServerPort(port);
    }
    // The library's state sits behind process-wide instances, so it is taken down here before the
    // next test initialises it again.
    void TearDown() override { destroyComponentLibrary(); }

    xlsim::SimGbConfig config(const char* id, bool withChannels = true) {
        xlsim::SimGbConfig c;
        c.deviceId = id;
        c.serverPort = port;
        if (withChannels)
            c.channels = {{"34020000001310000001", "gate"}};
        return c;
    }
    static ServerInfo device(const char* id) {
        ServerInfo info;
        info.address = "127.0.0.1";
        info.deviceId = id;
        return info;
    }
    // Registers and then waits until the registry holds the device with its catalogue flag set.
    // The 200 alone is not enough: a login needs a channel, and the catalogue that brings it comes
    // later. Returns false on a refusal or when the wait runs out.
    static bool registered(xlsim::SimGbDevice& sim) {
        if (sim.registerWith() != 200)
            return false;
        return xltest::waitFor([&] {
            DevicePtr d = CDeviceManage::instance()->getDeviceByID(sim.config().deviceId);
            return d && d->getCataLogRecvFlag() != 0;
        });
    }

    uint16_t port = 0;
};

TEST_F(GB28181ClientTest, ADeviceIsLoggedInToOnceItHasRegisteredWithAChannel) {
    // A client may be created before its device is known; only the login depends on the
    // registration.
    auto client = Quelto::Component::createClient(ClassID("GB28181"), device(kDeviceId));
    ASSERT_FALSE(client.empty());
    EXPECT_FALSE(client->login()) << "not registered yet";
    EXPECT_TRUE(client->isBroken());
    EXPECT_FALSE(client->checkAuthority("any"));

    xlsim::SimGbDevice sim(config(kDeviceId));
    ASSERT_TRUE(registered(sim));
    EXPECT_FALSE(client->isBroken());
    EXPECT_TRUE(client->login());
    EXPECT_TRUE(client->checkAuthority("any"));

    // The device leaves: a second login answers from the flag, a login after logout asks the registry.
    ASSERT_EQ(sim.registerWith(0), 200);
    ASSERT_TRUE(xltest::waitFor([] { return !CDeviceManage::instance()->getDeviceByID(kDeviceId); }));
    EXPECT_TRUE(client->login());
    // The two answers differ on purpose here: login still goes by its flag while isBroken already
    // sees that the device has left.
    EXPECT_TRUE(client->isBroken());
    EXPECT_TRUE(client->logout());
    EXPECT_FALSE(client->login());
    EXPECT_FALSE(client->checkAuthority("any"));

    // Registered, but without a video channel.
    xlsim::SimGbDevice bare(config("34020000001320000002", false));
    ASSERT_TRUE(registered(bare));
    auto other = Quelto::Component::createClient(ClassID("GB28181"), device("34020000001320000002"));
    // The wait above has seen the catalogue flag set, so this refusal comes from the missing
    // channel and not from a catalogue still under way.
    EXPECT_FALSE(other->login());
    EXPECT_TRUE(other->isBroken());
}

TEST_F(GB28181ClientTest, TheDeviceControlRebootsTheDeviceOfItsClient) {
    xlsim::SimGbDevice sim(config(kDeviceId));
    ASSERT_TRUE(registered(sim));
    auto client = Quelto::Component::createClient(ClassID("GB28181"), device(kDeviceId));
    ASSERT_FALSE(client.empty());
    // No device is named here. That the control belongs to the client created above shows when the
    // reboot reaches the simulated device, and it does so without a login.
    auto murrel =
        Quelto::Component::getComponentInstance<Quelto::Manager::IMurrel>(ClassID("GB28181"), ServerInfo::none);
    ASSERT_FALSE(murrel.empty());
    EXPECT_EQ(murrel->getVersion().name, "GB28181IMurrel");
    auto again =
        Quelto::Component::getComponentInstance<Quelto::Manager::IMurrel>(ClassID("GB28181"), ServerInfo::none);
    EXPECT_EQ(again.get(), murrel.get()) << "one per client";

    ASSERT_TRUE(murrel->reboot());
    ASSERT_TRUE(xltest::waitFor([&] {
        for (const auto& m : sim.receivedRequests("MESSAGE"))
            if (m.body.find("<TeleBoot>Boot</TeleBoot>") != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_FALSE(murrel->exit());
    EXPECT_EQ(Quelto::Bascor::getLastError(), Quelto::Bascor::kErrorNotSupported);

    // The control object outlives the device's registry entry; from then on its reboot reports
    // failure.
    ASSERT_EQ(CDeviceManage::instance()->deleteDevice(kDeviceId, "127.0.0.1"), 0);
    EXPECT_FALSE(murrel->reboot());
}

}  // namespace
