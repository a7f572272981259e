/*
 * Uses the device information operation of COnvifSystem to test the exchange beneath it: what a
 * request looks like, when none is sent, and what a fault does. A scripted device gives fixed
 * replies and records what it received, so the tests can compare the request, the result code and
 * the output.
 */
#include "onvif/services/OnvifSystem.h"

#include <gtest/gtest.h>

#include "ScriptedDevice.h"

using namespace RPC::Onvif;
using onviftest::ScriptedDevice;

namespace {

// Covers two kinds of missing value: SerialNumber is there without text and has to read as empty,
// while HardwareId is absent and must not appear in the output. The entity in Manufacturer has to
// be decoded.
const std::string kDeviceInformation =
    "<dev:GetDeviceInformationResponse><dev:Manufacturer>Sim &amp; Co</dev:Manufacturer><dev:Model>C1</dev:Model>"
    "<dev:FirmwareVersion>2.0</dev:FirmwareVersion><dev:SerialNumber/></dev:GetDeviceInformationResponse>";

// execute takes a pointer to the name, so the string is kept in a local variable until the call
// returns.
int run(COnvifProtoChildCore& core, const char* operation, const Json::Value& in, Json::Value& out) {
    const std::string name(operation);
    return core.execute(&name, in, out);
}

}  // namespace

TEST(OnvifExchange, AnOperationIsOneSignedRequestAndItsResponse) {
    ScriptedDevice device;
    device.answer("GetDeviceInformation", kDeviceInformation);
    for (const std::string user : {"", "admin"}) {
        SCOPED_TRACE(user);
        COnvifSystem core(device.key(user));
        Json::Value in = device.input();
        // A time stamp is asked for in both rounds, but without a user the header stays empty.
        in["UseStamp"] = true;
        Json::Value out;
        ASSERT_EQ(run(core, "GetDeviceInfomation", in, out), 0);
        EXPECT_EQ(out["Manufacturer"], "Sim & Co");
        EXPECT_EQ(out["Model"], "C1");
        EXPECT_EQ(out["FirmwareVersion"], "2.0");
        EXPECT_EQ(out["SerialNumber"], "");  // present without text
        EXPECT_FALSE(out.isMember("HardwareId"));

        // The device serves both rounds, so the last recorded request is the one from this round.
        const auto request = device.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/onvif/device_service");
        EXPECT_EQ(request.header("Content-Type"), "application/soap+xml; charset=utf-8");
        EXPECT_NE(request.body.find("xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""), std::string::npos);
        EXPECT_NE(request.body.find("<s:Body><tds:GetDeviceInformation/></s:Body>"), std::string::npos);
        if (user.empty()) {
            EXPECT_NE(request.body.find("<s:Header/>"), std::string::npos);  // present and empty
        } else {
            EXPECT_NE(request.body.find("<wsse:Username>admin</wsse:Username>"), std::string::npos);
            EXPECT_NE(request.body.find("wsu:Timestamp"), std::string::npos);
            EXPECT_EQ(request.body.find("secret"), std::string::npos);
        }
    }
}

TEST(OnvifExchange, NamesAndAddressesDecideWhetherAnythingIsSent) {
    ScriptedDevice device;
    device.answer("GetDeviceInformation", kDeviceInformation);
    COnvifSystem core(device.key());
    Json::Value out;
    // The table keys the operation as the framework names it, one letter short of the ONVIF element.
    EXPECT_EQ(run(core, "GetDeviceInformation", device.input(), out), kCoreUnknownOperation);
    EXPECT_EQ(core.execute(nullptr, device.input(), out), kCoreNoOperation);
    EXPECT_EQ(run(core, "GetDeviceInfomation", Json::Value(Json::objectValue), out), kCoreFailed);
    Json::Value numeric = device.input();
    // An address that is a number is refused and not converted to text.
    numeric["XAddr"] = 5;
    EXPECT_EQ(run(core, "GetDeviceInfomation", numeric, out), kCoreFailed);
    // One check for the four calls above: they fail before anything reaches the device, and the
    // output they share is never written.
    EXPECT_TRUE(device.requests().empty());
    EXPECT_TRUE(out.isNull());
}

TEST(OnvifExchange, AFaultFailsAndWritesNothing) {
    ScriptedDevice device;
    // Scripts a whole HTTP reply, because the status 500 matters here as well as the fault in the
    // body.
    device.script("GetDeviceInformation", onviftest::httpReply(onviftest::fault(), 500));
    COnvifSystem core(device.key("admin"));
    Json::Value out(Json::objectValue);
    // A member set beforehand shows both things at once: a failure neither clears the caller's
    // output nor adds to it.
    out["Kept"] = 1;
    EXPECT_EQ(run(core, "GetDeviceInfomation", device.input(), out), kCoreFailed);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(device.requests().size(), 1u);  // no retry for a 500
}
