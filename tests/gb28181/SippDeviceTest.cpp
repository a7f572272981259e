// SIPp, an independent SIP implementation, plays the device.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/SipModule.h"
#include "support/TestSupport.h"

using namespace RPC::GB28181;
using namespace std::chrono_literals;

namespace {

// SIPp's exit status for one run of `scenario` against our server.
std::future<int> runSipp(const std::string& scenario, uint16_t serverPort, const std::string& user,
                         const std::string& password, uint16_t localPort) {
    // The scenario options limit SIPp to one call (-m 1) and 20 s; -timeout_error turns a stalled
    // dialogue into a failing exit status, so the caller's 30 s wait should see a result rather
    // than expire.
    std::string command =
        std::string(XL_SIPP) + " 127.0.0.1:" + std::to_string(serverPort) + " -sf " + XL_SIPP_SCENARIOS "/" + scenario +
        " -oocsf " XL_SIPP_SCENARIOS "/device-requests.xml -m 1 -i 127.0.0.1 -p " + std::to_string(localPort) +
        " -au " + user + " -ap " + password + " -timeout 20s -timeout_error -nostdin" + " > /dev/null 2>&1 < /dev/null";
    // The async policy starts SIPp at once, beside the test thread. The returned future joins in
    // its destructor, so a test that leaves early on a failed ASSERT still waits for SIPp to exit.
    return std::async(std::launch::async, [command] {
        int status = std::system(command.c_str());
        // A shell killed by a signal has no exit status and yields -1, which can't pass for
        // success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
}

class SippDevice : public ::testing::Test {
protected:
    void SetUp() override {
        Json::Value table;
        table["ServerIP"] = "127.0.0.1";
        table["ServerID"] = "34020000002000000001";
        // Port 0 lets the system pick a free port; the real one is read back after the start and
        // handed to the device manager.
        table["ServerPort"] = 0;
        table["AuthType"] = 1;
        table["AuthPassword"] = "12345678";
        ASSERT_EQ(CSipMoudle::instance()->startSipModule(table), 0);
        port = CSipMoudle::instance()->stack().localPort();
        CDeviceManage::instance()->setServerPort(port);
    }
    void TearDown() override { CSipMoudle::instance()->stopSipModule(); }
    uint16_t port = 0;
};

TEST_F(SippDevice, RegistersWithDigestAndAnswersAnInvite) {
    auto sipp = runSipp("device.xml", port, "34020000001320000001", "12345678", 5070);
    DevicePtr device;
    // Registration happens on SIPp's schedule, so poll; the lambda also stores the device found
    // for the steps below.
    ASSERT_TRUE(xltest::waitFor(
        [&] { return (device = CDeviceManage::instance()->getDeviceByID("34020000001320000001")) != nullptr; }, 10s));
    EXPECT_EQ(device->getDevicePort(), 5070);
    device->addChannel("34020000001310000001");
    CGB28181Call call;
    const std::string offer =
        "v=0\r\no=34020000002000000001 0 0 IN IP4 127.0.0.1\r\ns=Play\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=video 30000 RTP/AVP 96\r\na=recvonly\r\na=rtpmap:96 PS/90000\r\ny=0100000077\r\n";
    ASSERT_EQ(CCallMsgHandler::instance()->sendInviteReq(
                  offer, CDeviceManage::buildSipUri("34020000001310000001", "127.0.0.1", 5070),
                  "34020000001310000001:0,34020000002000000001:0", call, device, "34020000001310000001"),
              0);
    ASSERT_TRUE(call.waitForAnswer(10s));
    EXPECT_EQ(call.answer()->mediaPort, 15060);
    // The offer's y=0100000077 is decimal; its leading zero is dropped here because C++ would read
    // the literal as octal.
    EXPECT_EQ(call.answer()->ssrc, 100000077u);
    EXPECT_TRUE(call.hangup());
    // get() blocks without limit, so readiness is asserted first.
    ASSERT_EQ(sipp.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(sipp.get(), 0) << "SIPp ran its scenario to the end";
}

TEST_F(SippDevice, IsRefusedWithAWrongPassword) {
    auto sipp = runSipp("wrong-password.xml", port, "34020000001320000009", "not-it", 5071);
    ASSERT_EQ(sipp.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(sipp.get(), 0) << "the second REGISTER was challenged again";
    // Checked only after SIPp has exited, so a null result can't mean that the REGISTER was still
    // on its way.
    EXPECT_FALSE(CDeviceManage::instance()->getDeviceByID("34020000001320000009"));
}

}  // namespace
