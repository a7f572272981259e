#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "SimDevice.h"
#include "onvif/services/OnvifDeviceIOService.h"
#include "onvif/services/OnvifDeviceManagement.h"
#include "support/TestSupport.h"

using namespace RPC::Onvif;
using namespace std::chrono_literals;
using onviftest::Service;

namespace {

struct DeviceService : onviftest::SimDevice {
    COnvifDeviceManagement core{key()};
    Json::Value in = input(Service::device);
    Json::Value out;
};

std::string stamp(const Json::Value& dateAndTime) {
    const Json::Value& utc = dateAndTime["UTCDateTime"];
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc["Date"]["Year"].asInt(),
                  utc["Date"]["Month"].asInt(), utc["Date"]["Day"].asInt(), utc["Time"]["Hour"].asInt(),
                  utc["Time"]["Minute"].asInt(), utc["Time"]["Second"].asInt());
    return text;
}

}  // namespace

TEST_F(DeviceService, ReadsTheDevicesIdentityHostnameAndTimeServer) {
    device.edit([](xlsim::DeviceState& s) {
        s.info.manufacturer = "Quelto";
        s.network.hostname = "gate-cam";
        s.network.ntpAddress = "127.0.0.9";
    });
    ASSERT_EQ(run(core, "GetDeviceInfomation", in, out), 0);
    EXPECT_EQ(out["Manufacturer"], "Quelto");
    EXPECT_EQ(out["Model"], "SimCam 2");
    EXPECT_EQ(out["FirmwareVersion"], "2.0.1");
    EXPECT_EQ(out["SerialNumber"], "SIM-0001");
    EXPECT_EQ(out["HardwareId"], "sim-hw-1");

    ASSERT_EQ(run(core, "GetHostname", in, out), 0);
    EXPECT_EQ(out["HostnameInformation"]["Name"], "gate-cam");
    EXPECT_EQ(out["HostnameInformation"]["FromDHCP"], "false");  // the device's text, not a boolean

    ASSERT_EQ(run(core, "GetNTPSettings", in, out), 0);
    EXPECT_EQ(out["NTPInformation"]["FromDHCP"], "false");
    EXPECT_EQ(out["NTPInformation"]["NTPManual"]["Type"], "IPv4");
    EXPECT_EQ(out["NTPInformation"]["NTPManual"]["IPv4Address"], "127.0.0.9");
    EXPECT_FALSE(out["NTPInformation"]["NTPManual"].isMember("DNSname"));
}

TEST_F(DeviceService, WhatSetSystemDateAndTimeWritesTheClockReads) {
    in["SystemDateAndTime"]["DateTimeType"] = "Manual";
    in["SystemDateAndTime"]["DaylightSavings"] = true;
    in["SystemDateAndTime"]["TimeZone"]["TZ"] = "CST-8";
    Json::Value& utc = in["SystemDateAndTime"]["UTCDateTime"];
    utc["Date"]["Year"] = 2031;
    utc["Date"]["Month"] = 7;
    utc["Date"]["Day"] = 14;
    utc["Time"]["Hour"] = 23;
    utc["Time"]["Minute"] = 59;
    utc["Time"]["Second"] = 50;
    ASSERT_EQ(run(core, "SetSystemDateAndTime", in, out), 0);
    EXPECT_TRUE(out.isNull());

    Json::Value clock;
    ASSERT_EQ(run(core, "GetSystemDateAndTime", input(Service::device), clock), 0);
    const Json::Value& read = clock["SystemDateAndTime"];
    EXPECT_EQ(read["DateTimeType"], "Manual");
    EXPECT_EQ(read["DaylightSavings"], true);
    EXPECT_EQ(read["TimeZone"]["TZ"], "CST-8");
    const std::string got = stamp(read);
    EXPECT_TRUE(got >= "2031-07-14T23:59:48" && got <= "2031-07-15T00:00:05") << got << " " << clock.toStyledString();

    // The device's clock now runs years ahead: only a request whose token is shifted by the difference passes.
    Json::Value info;
    EXPECT_EQ(run(core, "GetDeviceInfomation", input(Service::device), info), kCoreFailed);
    Json::Value shifted = input(Service::device);
    shifted["TimeDifference"] =
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(device.state().clock.offset).count());
    EXPECT_EQ(run(core, "GetDeviceInfomation", shifted, info), 0);
}

TEST_F(DeviceService, SetSystemDateAndTimeWritesOnlyWhatItIsGiven) {
    const struct {
        const char* name;
        Json::Value setting;
        std::vector<std::string> sent;
        std::vector<std::string> notSent;
    } cases[] = {
        {"nothing", Json::Value(), {"<tds:DateTimeType>Manual</tds:DateTimeType>"}, {"TimeZone", "UTCDateTime"}},
        {"empty zone",
         [] {
             Json::Value v;
             v["TimeZone"]["TZ"] = "";
             v["DateTimeType"] = "NTP";
             v["DaylightSavings"] = false;
             return v;
         }(),
         {"<tds:DateTimeType>NTP</tds:DateTimeType>", "<tds:DaylightSavings>false</tds:DaylightSavings>"},
         {"TimeZone", "UTCDateTime"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value request = input(Service::device);
        if (!c.setting.isNull())
            request["SystemDateAndTime"] = c.setting;
        ASSERT_EQ(run(core, "SetSystemDateAndTime", request, out), 0);
        const std::string body = lastBody("SetSystemDateAndTime");
        for (const std::string& text : c.sent)
            EXPECT_NE(body.find(text), std::string::npos) << text;
        for (const std::string& text : c.notSent)
            EXPECT_EQ(body.find(text), std::string::npos) << text;
    }

    // A value of the wrong type spoils the request before anything goes out.
    device.clearRequests();
    Json::Value wrong = input(Service::device);
    wrong["SystemDateAndTime"]["UTCDateTime"]["Time"]["Hour"] = "eleven";
    EXPECT_EQ(run(core, "SetSystemDateAndTime", wrong, out), kCoreFailed);
    wrong["SystemDateAndTime"]["UTCDateTime"]["Time"]["Hour"] = 11;
    wrong["SystemDateAndTime"]["TimeZone"]["TZ"] = "CST-8\x01";
    EXPECT_EQ(run(core, "SetSystemDateAndTime", wrong, out), kCoreFailed);
    EXPECT_TRUE(device.requests().empty());
}

TEST_F(DeviceService, AClockReplyWithoutUtcTimeGivesZeros) {
    device.misbehave("GetSystemDateAndTime", {.httpStatus = 200,
                                              .body = "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
                                                      "xmlns:d=\"http://www.onvif.org/ver10/device/wsdl\"><e:Body>"
                                                      "<d:GetSystemDateAndTimeResponse><d:SystemDateAndTime/>"
                                                      "</d:GetSystemDateAndTimeResponse></e:Body></e:Envelope>"});
    ASSERT_EQ(run(core, "GetSystemDateAndTime", in, out), 0);
    const Json::Value& read = out["SystemDateAndTime"];
    EXPECT_EQ(read["DaylightSavings"], false);
    EXPECT_EQ(read["UTCDateTime"]["Date"]["Year"], 0);
    EXPECT_EQ(read["UTCDateTime"]["Time"]["Second"], 0);
    EXPECT_FALSE(read.isMember("TimeZone"));
    EXPECT_FALSE(read.isMember("DateTimeType"));
}

// Some cameras answer every request as an MTOM package; the envelope is its root part, and a fault in that form
// is still a fault.
TEST_F(DeviceService, ReadsARepliesRootPartWhenTheDeviceAnswersInMtomForm) {
    device.configure([](xlsim::SimOnvifConfig& c) { c.mtomReplies = true; });
    ASSERT_EQ(run(core, "GetDeviceInfomation", in, out), 0);
    EXPECT_EQ(out["Model"], "SimCam 2");
    ASSERT_EQ(run(core, "GetSystemDateAndTime", in, out), 0);
    EXPECT_FALSE(out["SystemDateAndTime"]["UTCDateTime"].isNull());

    device.misbehave("GetHostname", {.fault = xlsim::SoapFaultSpec{.receiver = true}});
    Json::Value none(Json::objectValue);
    EXPECT_EQ(run(core, "GetHostname", in, none), kCoreFailed);
    EXPECT_TRUE(none.empty());
}

TEST_F(DeviceService, RebootsTheDevice) {
    ASSERT_EQ(run(core, "Reboot", in, out), 0);
    EXPECT_EQ(device.state().reboots, 1);
    EXPECT_NE(lastBody("SystemReboot").find("<tds:SystemReboot/>"), std::string::npos);
}

// A firmware image is binary: zero bytes, line ends and anything that looks like a boundary arrive intact.
TEST_F(DeviceService, UploadsFirmwareAsAnAttachment) {
    std::string image(
        "\x7f"
        "ELF\0\0\r\n--\0\xff",
        12);
    for (unsigned i = 0; i < 300000; ++i)
        image += static_cast<char>(i * 7919u % 251u);
    in["DataAddress"] = static_cast<Json::UInt64>(reinterpret_cast<std::uintptr_t>(image.data()));
    in["DataLength"] = static_cast<Json::UInt>(image.size());
    ASSERT_EQ(run(core, "UpgradeSystemFirmware", in, out), 0);
    EXPECT_EQ(out["Message"], "Upgrade successful, rebooting in 10 seconds");
    const xlsim::DeviceState state = device.state();
    EXPECT_EQ(state.firmware.upgrades, 1);
    EXPECT_EQ(state.firmware.image, image);
}

TEST_F(DeviceService, RefusesAFirmwareImageItCannotTrust) {
    const std::string image(64, 'f');
    const auto address = static_cast<Json::UInt64>(reinterpret_cast<std::uintptr_t>(image.data()));
    const struct {
        const char* name;
        Json::Value address;
        Json::Value length;
    } cases[] = {
        {"no length", address, Json::Value()},
        {"no address", Json::Value(), 64},
        {"zero address", Json::UInt64(0), 64},
        {"address through a double", static_cast<double>(address), 64},
        {"address as text", std::to_string(address), 64},
        {"negative length", address, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value request = input(Service::device);
        if (!c.address.isNull())
            request["DataAddress"] = c.address;
        if (!c.length.isNull())
            request["DataLength"] = c.length;
        EXPECT_EQ(run(core, "UpgradeSystemFirmware", request, out), kCoreFailed);
    }
    EXPECT_TRUE(device.requests().empty());
    EXPECT_TRUE(out.isNull());
}

TEST_F(DeviceService, StartsAnUploadElsewhere) {
    ASSERT_EQ(run(core, "StartFirmwareUpgrade", in, out), 0);
    EXPECT_EQ(out["UploadUri"], device.baseUrl() + "/onvif/firmware_upload/1");
    EXPECT_EQ(out["UploadDelay"], "PT1S");
    EXPECT_EQ(out["ExpectedDownTime"], "PT60S");
}

TEST_F(DeviceService, AsksForCapabilitiesAnonymouslyFirst) {
    const struct {
        const char* name;
        bool needsLogin;
        xlsim::AuthFailure refusal;
        std::string user;
        int result;
        std::size_t requests;
    } cases[] = {
        {"open", false, xlsim::AuthFailure::soapFault400, onviftest::kUser, 0, 1},
        {"fault 400", true, xlsim::AuthFailure::soapFault400, onviftest::kUser, 0, 2},
        {"html 401", true, xlsim::AuthFailure::html401, onviftest::kUser, 0, 2},
        {"empty 401", true, xlsim::AuthFailure::empty401, onviftest::kUser, 0, 2},
        {"no user", true, xlsim::AuthFailure::soapFault400, "", kCoreFailed, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.clearRequests();
        device.configure([&](xlsim::SimOnvifConfig& config) {
            config.authFailure = c.refusal;
            if (c.needsLogin)
                config.anonymousOperations.erase("GetCapabilities");
            else
                config.anonymousOperations.insert("GetCapabilities");
        });
        COnvifDeviceManagement capabilities(key(c.user));
        Json::Value result;
        EXPECT_EQ(run(capabilities, "GetCapabilities", Json::Value(Json::objectValue), result), c.result);
        const auto requests = device.requests("GetCapabilities");
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[0].body.find("UsernameToken"), std::string::npos);
        EXPECT_EQ(requests.back().body.find("UsernameToken") != std::string::npos, c.result == 0 && c.needsLogin);
        EXPECT_EQ(requests[0].path, "/onvif/device_service");
        if (c.result == 0) {
            EXPECT_EQ(result["Capabilities"]["Media"]["XAddr"], device.serviceUrl(Service::media));
            EXPECT_EQ(result["Capabilities"]["Extension"]["Replay"]["XAddr"], device.serviceUrl(Service::replay));
        }
    }
}

TEST_F(DeviceService, AsksForTheCategoriesItIsGiven) {
    const struct {
        const char* name;
        Json::Value category;  // null: absent
        bool explicitNull;
        std::vector<std::string> services;
    } cases[] = {
        {"all by default",
         Json::Value(),
         false,
         {"Device", "Events", "Media", "PTZ", "Imaging", "Analytics", "Extension"}},
        {"media", "Media", false, {"Media"}},
        {"null sends no category",
         Json::Value(),
         true,
         {"Device", "Events", "Media", "PTZ", "Imaging", "Analytics", "Extension"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value request(Json::objectValue);
        if (c.explicitNull || !c.category.isNull())
            request["Category"] = c.category;
        Json::Value result;
        ASSERT_EQ(run(core, "GetCapabilities", request, result), 0);
        EXPECT_EQ(result["Capabilities"].getMemberNames().size(), c.services.size());
        for (const std::string& service : c.services)
            EXPECT_TRUE(result["Capabilities"].isMember(service)) << service;
        const std::string body = lastBody("GetCapabilities");
        EXPECT_EQ(body.find("Category") == std::string::npos, c.explicitNull);
        if (!c.category.isNull()) {
            EXPECT_NE(body.find("<tds:Category>" + c.category.asString() + "</tds:Category>"), std::string::npos);
        }
    }
}

TEST(DeviceServiceAddress, CapabilitiesGoToTheDevicesOwnAddress) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::SimOnvifDevice onPort80({.address = "127.0.0.21", .port = 80, .user = ""});
    ASSERT_TRUE(onPort80.start());
    for (const int port : {80, 0}) {
        OnvifCoreKey key;
        key.ip = "127.0.0.21";
        key.port = port;
        COnvifDeviceManagement core(key);
        const std::string operation = "GetCapabilities";
        Json::Value in(Json::objectValue);
        in["XAddr"] = "http://127.0.0.1:1/elsewhere";  // not read
        Json::Value out;
        EXPECT_EQ(core.execute(&operation, in, out), 0) << port;
    }
    const auto requests = onPort80.requests("GetCapabilities");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].raw.find("Host: 127.0.0.21\r\n"), std::string::npos);

    // The address goes into the URL as it stands: one that would change the URL's path or host is refused.
    for (const char* address : {"", "127.0.0.21/elsewhere", "127.0.0.21?x", "user@127.0.0.21", "127.0.0.21 "}) {
        OnvifCoreKey nowhere;
        nowhere.ip = address;
        nowhere.port = 80;
        COnvifDeviceManagement core(nowhere);
        const std::string operation = "GetCapabilities";
        Json::Value out;
        EXPECT_EQ(core.execute(&operation, Json::Value(Json::objectValue), out), kCoreFailed) << address;
    }
    EXPECT_EQ(onPort80.requests().size(), 2u);
}

TEST_F(DeviceService, ReadsTheDigitalInputs) {
    COnvifDeviceIOService io(key());
    ASSERT_EQ(run(io, "GetDigitalInputs", input(Service::deviceIO), out), 0);
    ASSERT_EQ(out["DigitalInputs"].size(), 2u);
    EXPECT_EQ(out["DigitalInputs"][0]["token"], "DigitalInput_1");
    EXPECT_EQ(out["DigitalInputs"][1]["token"], "DigitalInput_2");

    device.edit([](xlsim::DeviceState& s) { s.digitalInputs.clear(); });
    Json::Value none;
    ASSERT_EQ(run(io, "GetDigitalInputs", input(Service::deviceIO), none), 0);
    EXPECT_FALSE(none.isMember("DigitalInputs"));
    EXPECT_EQ(io.getName(), std::string("DeviceIOService"));
}
