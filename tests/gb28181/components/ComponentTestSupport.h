// What the GB28181 component tests share: our SIP server started as a host starts it, a simulated device
// registered with it, and the host's client for that device, through which the tests ask for the objects.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SimGbDevice.h"
#include "SimGbMedia.h"
#include "base/Log.h"
#include "gb28181/components/GB28181ComponentLibrary.h"
#include "gb28181/media/MediaTestSupport.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/SipModule.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"

namespace gbcomp {

using namespace std::chrono_literals;

inline constexpr const char* kDeviceId = "34020000001320000001";
inline constexpr const char* kChannelId = "34020000001310000001";
inline constexpr const char* kChannel2Id = "34020000001310000002";
inline constexpr const char* kAlarmId = "34020000001340000001";
inline constexpr const char* kAlarm2Id = "34020000001340000002";

// Our server listens apart from the devices, so that an address a device is told can be told apart.
inline constexpr const char* kServerIp = "127.0.0.5";

inline Json::Value serverSettings() {
    Json::Value table;
    table["ServerIP"] = kServerIp;
    table["ServerID"] = "34020000002000000001";
    table["ServerPort"] = 0;
    table["AuthType"] = 0;
    table["AuthPassword"] = "12345678";
    return table;
}

using gbtest::FrameSink;

// A unit of one small key picture as a camera sends it: a pack header, the stream map and the picture's PES.
inline xlsim::PsUnit pictureUnit(uint32_t pts) { return {pts, gbtest::accessUnit(gbtest::keyPicture(), pts)}; }

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        RPC::Testing::setLogBaseFolder(::testing::TempDir());
        RPC::GB28181::initComponentLibrary(serverSettings());
        port = RPC::GB28181::CSipMoudle::instance()->stack().localPort();
        ASSERT_NE(port, 0);
        RPC::GB28181::CDeviceManage::instance()->setServerPort(port);
    }
    void TearDown() override {
        client.reset();
        sim.reset();
        RPC::GB28181::destroyComponentLibrary();
    }

    xlsim::SimGbConfig deviceConfig(const char* ip = "127.0.0.1") {
        xlsim::SimGbConfig config;
        config.deviceId = kDeviceId;
        config.serverIp = kServerIp;
        config.serverPort = port;
        config.localIp = ip;
        config.channels = {{kChannelId, "north gate"}, {kChannel2Id, "south gate"}};
        config.alarmInputs = {kAlarmId, kAlarm2Id};
        return config;
    }
    // The device registers and its catalog arrives; then the host makes its client.
    void registerDevice(xlsim::SimGbConfig config) {
        sim = std::make_unique<xlsim::SimGbDevice>(std::move(config));
        ASSERT_EQ(sim->registerWith(), 200);
        ASSERT_TRUE(xltest::waitFor([&] {
            auto device = RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId);
            // The channels are known before the whole catalog is marked received, and requests wait for both.
            return device && device->getChannelNum() == static_cast<int>(sim->config().channels.size()) &&
                   device->getCataLogRecvFlag() != 0;
        }));
    }
    void registerDevice() { registerDevice(deviceConfig()); }
    Quelto::Component::ServerInfo deviceRecord() const {
        Quelto::Component::ServerInfo info;
        info.address = "127.0.0.1";
        info.port = 5060;
        info.deviceId = kDeviceId;
        info.socketType = 1;
        return info;
    }
    void makeClient() {
        client = Quelto::Component::createClient(Quelto::Component::ClassID("GB28181"), deviceRecord());
        ASSERT_TRUE(client);
    }
    template <class I, class... Args>
    Quelto::Component::TComPtr<I> object(const char* classId, Args&&... args) {
        return Quelto::Component::getComponentInstance<I>(
            Quelto::Component::ClassID(classId), Quelto::Component::ServerInfo::none, std::forward<Args>(args)...);
    }
    // The requests of `method` the device got, without retransmissions.
    std::vector<xlsim::SipText> requests(const std::string& method) const {
        std::vector<xlsim::SipText> unique;
        for (const auto& request : sim->receivedRequests(method)) {
            bool seen = false;
            for (const auto& other : unique)
                seen = seen || (other.header("Call-ID") == request.header("Call-ID") &&
                                other.header("CSeq") == request.header("CSeq"));
            if (!seen)
                unique.push_back(request);
        }
        return unique;
    }
    // The MESSAGE bodies the device got that hold `text`.
    size_t messagesWith(const std::string& text) const {
        size_t n = 0;
        for (const auto& message : requests("MESSAGE"))
            n += message.body.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    uint16_t port = 0;
    std::unique_ptr<xlsim::SimGbDevice> sim;
    Quelto::Component::TComPtr<Quelto::Component::IClient> client;
};

}  // namespace gbcomp
