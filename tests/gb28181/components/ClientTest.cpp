// The GB28181 client and its factories as a host meets them, against a simulated device.
#include "ComponentTestSupport.h"
#include "base/MediaPortPool.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/components/GB28181Ptz.h"
#include "xenolink/IDevVideoDec.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"

namespace gbcomp {
namespace {

using Quelto::Media::kStreamExtra;
using Quelto::Media::kStreamMain;

// An operation takes only the record that it is paired with: a component that fills the wrong one does not build.
template <typename Record, typename Operation>
concept Sends = requires(Operation operation, Record& request) {
    RPC::GB28181::handleOperation(operation, request);
};
namespace Op = RPC::GB28181::Op;
static_assert(Sends<RPC::GB28181::DeviceCmdRequest, decltype(Op::ptzControl)>);
static_assert(Sends<RPC::GB28181::RecStreamRequest, decltype(Op::startRecDown)>);
static_assert(!Sends<RPC::GB28181::GuardRequest, decltype(Op::ptzControl)>);
static_assert(!Sends<RPC::GB28181::LiveStreamRequest, decltype(Op::stopLiveStream)>);
static_assert(!Sends<RPC::GB28181::DeviceRequest, decltype(Op::deviceInfo)>, "not even the records' common base");

TEST_F(ComponentTest, LoginFollowsTheRegistryAndADepartedDeviceNoLongerLogsIn) {
    makeClient();
    EXPECT_FALSE(client->checkAuthority("any"));
    EXPECT_FALSE(client->login()) << "not registered yet";
    EXPECT_TRUE(client->isBroken());
    EXPECT_FALSE(object<Quelto::Media::IDevVideoDec>("GB28181", 0)) << "decoders only after a login";

    registerDevice();
    EXPECT_TRUE(client->login());
    EXPECT_FALSE(client->isBroken());
    EXPECT_TRUE(client->checkAuthority("whatever"));
    EXPECT_TRUE(object<Quelto::Media::IDevVideoDec>("GB28181", 0));

    // The device unregisters: a login that is still on holds, the registry says broken.
    ASSERT_EQ(sim->registerWith(0), 200);
    ASSERT_TRUE(xltest::waitFor([] { return !RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId); }));
    EXPECT_TRUE(client->login());
    EXPECT_TRUE(client->isBroken());
    // Once logged out, the departed device logs in no more.
    EXPECT_TRUE(client->logout());
    EXPECT_FALSE(client->login());
    EXPECT_FALSE(client->checkAuthority("any"));
}

TEST_F(ComponentTest, ADeviceWithoutChannelsDoesNotLogIn) {
    xlsim::SimGbConfig config = deviceConfig();
    config.channels.clear();
    sim = std::make_unique<xlsim::SimGbDevice>(config);
    ASSERT_EQ(sim->registerWith(), 200);
    ASSERT_TRUE(
        xltest::waitFor([] { return RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId) != nullptr; }));
    makeClient();
    EXPECT_FALSE(client->login());
    EXPECT_TRUE(client->isBroken());
}

TEST_F(ComponentTest, TheClientHandsOutOneObjectPerKey) {
    makeClient();
    auto main1 = object<Quelto::Stream::IStreamSource>("GB28181.MediaRealStream", 1, kStreamMain, std::string("a"));
    auto main1Again =
        object<Quelto::Stream::IStreamSource>("GB28181.MediaRealStream", 1, kStreamMain, std::string("b"));
    auto extra1 = object<Quelto::Stream::IStreamSource>("GB28181.MediaRealStream", 1, kStreamExtra, std::string());
    ASSERT_TRUE(main1 && extra1);
    EXPECT_EQ(main1.get(), main1Again.get()) << "the protocol text is not compared";
    EXPECT_NE(main1.get(), extra1.get());

    EXPECT_EQ(object<Quelto::Comm::IPtz>("GB28181", 2).get(), object<Quelto::Comm::IPtz>("GB28181", 2).get());
    EXPECT_NE(object<Quelto::Comm::IPtz>("GB28181", 2).get(), object<Quelto::Comm::IPtz>("GB28181", 3).get());

    const std::string name = "2014-05-20 10:00:00;2014-05-20 11:00:00 RemoteChan:1";
    auto playback = object<Quelto::Stream::IStreamSource>("GB28181.MediaFileStream", name, 0);
    ASSERT_TRUE(playback);
    EXPECT_EQ(playback.get(), object<Quelto::Stream::IStreamSource>("GB28181.MediaFileStream", name, 0).get());
    EXPECT_FALSE(Quelto::Component::getComponentInstance<Quelto::Stream::IStreamSource>(
        Quelto::Component::ClassID("GB28181.MediaFileStream"), Quelto::Component::ServerInfo::none, 0, kStreamMain,
        std::string()))
        << "playbacks are made by name only";
    // Destroying the client deletes all of them (the sanitizer build checks that nothing leaks).
}

TEST_F(ComponentTest, RebootAndPtzCommandsReachTheDevice) {
    registerDevice();
    makeClient();
    auto murrel = object<Quelto::Manager::IMurrel>("GB28181");
    ASSERT_TRUE(murrel);
    EXPECT_TRUE(murrel->reboot());
    EXPECT_TRUE(xltest::waitFor([&] { return messagesWith("<TeleBoot>Boot</TeleBoot>") == 1; }));

    auto ptz = object<Quelto::Comm::IPtz>("GB28181", 1);
    ASSERT_TRUE(ptz);
    EXPECT_TRUE(ptz->gotoPreset(5));
    EXPECT_TRUE(xltest::waitFor([&] { return messagesWith("<PTZCmd>A50F4D8200050088</PTZCmd>") == 1; }));
    const size_t before = requests("MESSAGE").size();
    EXPECT_FALSE(ptz->gotoPreset(255)) << "presets are one byte";
    EXPECT_TRUE(ptz->gotoPreset(254));
    EXPECT_TRUE(xltest::waitFor([&] { return messagesWith("<PTZCmd>A50F4D8200FE0081</PTZCmd>") == 1; }));
    EXPECT_EQ(requests("MESSAGE").size(), before + 1);
}

TEST(GB28181PtzCommand, BytesOfEachOperation) {
    using RPC::GB28181::ptzCommandText;
    using RPC::GB28181::ptzSpeedByte;
    struct Case {
        RPC::GB28181::PtzCommand command;
        const char* text;
    };
    auto move = [](float pan, float tilt, float zoom) -> RPC::GB28181::PtzCommand {
        uint8_t code = (pan > 0 ? 0x01 : 0) | (pan < 0 ? 0x02 : 0) | (tilt < 0 ? 0x04 : 0) | (tilt > 0 ? 0x08 : 0) |
                       (zoom > 0 ? 0x10 : 0) | (zoom < 0 ? 0x20 : 0);
        return {0xA5, 0x0F, 0x4D, code, ptzSpeedByte(pan), ptzSpeedByte(tilt), ptzSpeedByte(zoom), 0};
    };
    const Case cases[] = {
        {{0xA5, 0x0F, 0x4D, 0, 0, 0, 0, 0}, "A50F4D0000000001"},
        {move(1, 0, 0), "A50F4D01FF000001"},
        {move(-0.5f, 0.5f, 0), "A50F4D0A7F7F0009"},
        {move(0, 0, 1), "A50F4D100000FF10"},
        {move(0, 0, 0), "A50F4D0000000001"},
        {{0xA5, 0x0F, 0x4D, 0x41, ptzSpeedByte(1), 0, 0, 0}, "A50F4D41FF000041"},
        {{0xA5, 0x0F, 0x4D, 0x42, ptzSpeedByte(-0.5f), 0, 0, 0}, "A50F4D427F0000C2"},
        {{0xA5, 0x0F, 0x4D, 0x44, 0, ptzSpeedByte(1), 0, 0}, "A50F4D4400FF0044"},
        {{0xA5, 0x0F, 0x4D, 0x81, 0, 5, 0, 0}, "A50F4D8100050087"},
        {{0xA5, 0x0F, 0x4D, 0x84, 1, 3, 0, 0}, "A50F4D8401030089"},
        {{0xA5, 0x0F, 0x4D, 0x85, 1, 3, 1, 0}, "A50F4D850103018B"},
        {{0xA5, 0x0F, 0x4D, 0x85, 1, 1, 0, 0}, "A50F4D8501010088"},
        {{0xA5, 0x0F, 0x4D, 0x88, 1, 0, 1, 0}, "A50F4D880100018B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ptzCommandText(c.command), c.text);
    // A speed above 1 is the full speed, not a wrapped byte.
    EXPECT_EQ(ptzSpeedByte(1.5f), 255);
    EXPECT_EQ(ptzSpeedByte(-3.0f), 255);
    EXPECT_EQ(ptzSpeedByte(0.5f), 127);
}

TEST_F(ComponentTest, PtzOperationsSendTheirCommands) {
    registerDevice();
    makeClient();
    auto ptz = object<Quelto::Comm::IPtz>("GB28181", 0);
    ASSERT_TRUE(ptz);
    EXPECT_TRUE(ptz->moveContinuously({1.5f, 0, 0}, 0));
    EXPECT_TRUE(ptz->focusManually(3));
    EXPECT_TRUE(ptz->adjustIris(1));
    EXPECT_TRUE(ptz->addTourPoint(1, 0, 3, 0, 0));
    EXPECT_TRUE(ptz->removeTourPoint(1, 0, 3));
    EXPECT_TRUE(ptz->removeTour(1));
    EXPECT_TRUE(ptz->startTour(1));
    EXPECT_TRUE(ptz->stopTour(7));
    for (const char* command : {"A50F4D01FF000001", "A50F4D41FF000041", "A50F4D4400FF0044", "A50F4D8401030089",
                                "A50F4D850103018B", "A50F4D8501010088", "A50F4D880100018B", "A50F4D0000000001"})
        EXPECT_TRUE(xltest::waitFor([&] { return messagesWith(std::string("<PTZCmd>") + command) == 1; })) << command;
    EXPECT_FALSE(ptz->getPresets(*std::make_unique<Json::Value>())) << "nothing is read back";
}

}  // namespace
}  // namespace gbcomp
