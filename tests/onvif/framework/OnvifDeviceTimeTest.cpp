// Logging in as the components do: the capabilities first, then the camera's clock, whose offset every later
// request carries.
#include <ctime>

#include "FrameworkCamera.h"
#include "onvif/framework/OnvifCoreManager.h"
#include "onvif/framework/OnvifDeviceTime.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifOperations.h"

namespace {

using namespace fwtest;
using namespace RPC::Onvif;

// UtcTime lists its fields from the second up to the year, so {9, 5, 8, 1, 5, 2014} is 08:05:09 on
// 1 May 2014.
TEST(OnvifDeviceTime, ConvertsUtcDatesLikeTheStandardClock) {
    struct Case {
        UtcTime time;
        int64_t seconds;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 1, 1970}, 0},          {{0, 0, 0, 29, 2, 2000}, 951782400},
        {{0, 0, 0, 1, 3, 2100}, 4107542400},  // 2100 has no 29 February
        {{9, 5, 8, 1, 5, 2014}, 1398931509}, {{59, 59, 23, 31, 12, 2024}, 1735689599},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.seconds, secondsSince1970(c.time)) << c.time.year << "-" << c.time.month << "-" << c.time.day;

    // Years divisible by 100 are leap years only when 400 divides them too: 1600 and 2000 are,
    // 1900 and 2100 are not.
    for (int year : {1600, 2000, 2004, 2024})
        EXPECT_TRUE(isLeapYear(year)) << year;
    for (int year : {1900, 2100, 2023, 2025})
        EXPECT_FALSE(isLeapYear(year)) << year;

    EXPECT_FALSE(isValidUtcTime({0, 0, 0, 0, 0, 0}));  // an unset clock
    EXPECT_FALSE(isValidUtcTime({0, 0, 0, 29, 2, 2023}));
    // Minute 60 is out of range; minutes end at 59.
    EXPECT_FALSE(isValidUtcTime({0, 60, 0, 1, 1, 2023}));
    EXPECT_TRUE(isValidUtcTime({0, 0, 0, 29, 2, 2024}));
    // A silly year costs no time and no overflow.
    EXPECT_GT(secondsSince1970({0, 0, 0, 1, 1, 2147483647}), 0);
}

// The camera's clock runs an hour ahead of this computer's, so a request stamped with plain local
// time is refused and a measured offset is about 3600 seconds. The tests then change what the
// camera answers and watch which offset the library keeps.
class DeviceTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera.started());
        camera.device().setClockOffset(1h);
    }

    // Read from the manager, where the clock belongs to the camera's address and port and not to
    // one login.
    int offset() const { return COnvifCoreManager::instance().deviceClock(camera.info()).timeDifference; }

    // The first thing the components do with a camera.
    bool login(const ServerInfo& device) {
        Json::Value capabilities(Json::objectValue);
        return COnvifInfoCenter::instance().getDeviceCapsInfo(device, capabilities, true);
    }

    Camera camera{"127.0.0.21"};
};

TEST_F(DeviceTime, FirstClockReadIsRetriedWithoutHeaderAndItsOffsetStampsLaterRequests) {
    // The first read is signed by this computer's clock; the camera, an hour off, refuses it.
    ASSERT_TRUE(login(camera.info()));

    const auto reads = camera.device().requests("GetSystemDateAndTime");
    // Exactly two reads: the signed one that is refused, and one without a security header, which
    // an hour's difference cannot spoil.
    ASSERT_EQ(2u, reads.size());
    EXPECT_TRUE(holds(reads[0].body, "UsernameToken"));
    EXPECT_EQ(std::string::npos, reads[1].body.find("UsernameToken"));
    // The offset is a difference between two clocks read in whole seconds with a request in
    // between, hence the tolerance.
    EXPECT_NEAR(3600, offset(), 2);

    // A camera an hour off accepts nothing signed by this computer's clock alone.
    Json::Value in(Json::objectValue), out(Json::objectValue);
    // The operation writes what it used into its input: the offset, the stamp flag and the service
    // address. That is how the checks below can see it.
    ASSERT_TRUE(getProfilesOp(camera.info(), in, out));
    EXPECT_EQ(offset(), in["TimeDifference"].asInt());
    EXPECT_TRUE(in["UseStamp"].asBool());
    EXPECT_EQ("MediaService", in["ServiceAddrType"].asString());
    EXPECT_EQ(camera.device().serviceUrl(Service::media), in["XAddr"].asString());
    EXPECT_EQ("SimCam 2", COnvifInfoCenter::instance().getDeviceInfoItem(camera.info(), "Model"));
    // The capabilities were fetched at login and serve the later calls without another request.
    EXPECT_EQ(1u, camera.count("GetCapabilities"));
}

TEST_F(DeviceTime, AnotherLoginToTheSameCameraStampsWithTheSameOffset) {
    ASSERT_TRUE(login(camera.info()));
    const int measured = offset();
    ASSERT_NEAR(3600, measured, 2);

    // The camera's password changed: a new login, new cores, the capabilities still cached.
    camera.device().configure([](xlsim::SimOnvifConfig& c) { c.password = "changed"; });
    ServerInfo second = camera.info();
    second.password = "changed";
    ASSERT_TRUE(login(second));
    Json::Value in(Json::objectValue), out(Json::objectValue);
    ASSERT_TRUE(getProfilesOp(second, in, out));
    // The second login has cores of its own, yet they stamp with the offset found under the first,
    // because both address the same camera.
    EXPECT_EQ(measured, in["TimeDifference"].asInt());
    EXPECT_EQ(1u, camera.count("GetCapabilities"));
}

TEST_F(DeviceTime, AClockThatCannotBeReadKeepsTheLastMeasuredOffset) {
    ASSERT_TRUE(login(camera.info()));
    const int measured = offset();
    ASSERT_NEAR(3600, measured, 2);
    COnvifInfoCenter& center = COnvifInfoCenter::instance();

    // Refused outright, then a clock that was never set (all zeros): neither replaces what was measured.
    camera.device().misbehave("GetSystemDateAndTime", {.fault = xlsim::SoapFaultSpec{}});
    // Puts the state of all the camera's information back to 0. Without this the second login
    // could rest on the first one, and an unchanged offset would prove nothing.
    center.modInfoState(camera.info(), AllInfoTypes, 0);
    ASSERT_TRUE(login(camera.info()));
    EXPECT_EQ(measured, offset());
    // The zone passed in does not matter once there is a measurement.
    EXPECT_EQ(measured, getTimeDifferenceFromDevice(camera.info(), 28800));

    // This reply is well formed and comes with status 200, so the call itself succeeds. Only a
    // check of the date can tell that the clock is of no use; taken at face value it would give an
    // offset of many centuries.
    camera.device().misbehave(
        "GetSystemDateAndTime",
        {.httpStatus = 200,
         .body = R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" )"
                 R"(xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema">)"
                 R"(<s:Body><tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>)"
                 R"(<tt:DateTimeType>Manual</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>)"
                 R"(<tt:UTCDateTime><tt:Time><tt:Hour>0</tt:Hour><tt:Minute>0</tt:Minute><tt:Second>0</tt:Second>)"
                 R"(</tt:Time><tt:Date><tt:Year>0</tt:Year><tt:Month>0</tt:Month><tt:Day>0</tt:Day></tt:Date>)"
                 R"(</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse></s:Body>)"
                 R"(</s:Envelope>)"});
    Json::Value in(Json::objectValue), out(Json::objectValue);
    // Makes sure that the reply is really parsed and yields year 0, so that the next login meets
    // an unset clock and not a failed request.
    ASSERT_TRUE(getSystemDateAndTime(camera.info(), in, out));
    ASSERT_EQ(0, out["SystemDateAndTime"]["UTCDateTime"]["Date"]["Year"].asInt());
    center.modInfoState(camera.info(), AllInfoTypes, 0);
    ASSERT_TRUE(login(camera.info()));
    EXPECT_EQ(measured, offset());
    // Still good enough to be let in.
    EXPECT_EQ("SimCam 2", center.getDeviceInfoItem(camera.info(), "Model"));
}

TEST_F(DeviceTime, UntilTheClockIsMeasuredRequestsAreStampedWithThisComputersTime) {
    // A camera whose clock is right but cannot be read: the zone says nothing about how far its clock is off,
    // so whatever zone is set, the stamp is this computer's own time and the camera lets it in.
    camera.device().setClockOffset(0s);
    // With the clock unreadable from the start there is no earlier measurement to keep, unlike in
    // the test before.
    camera.device().misbehave("GetSystemDateAndTime", {.fault = xlsim::SoapFaultSpec{}});
    ASSERT_TRUE(login(camera.info()));
    EXPECT_EQ(0, offset());

    setCoresTimeZone(camera.info(), 3600);
    COnvifInfoCenter::instance().modInfoState(camera.info(), AllInfoTypes, 0);
    ASSERT_TRUE(login(camera.info()));
    EXPECT_EQ(0, offset());
    // A zone of 7200 seconds is passed and the answer is still 0: a zone is not turned into an
    // offset.
    EXPECT_EQ(0, getTimeDifferenceFromDevice(camera.info(), 7200));

    // Forgets the requests of both logins, so that the count below covers this one call.
    camera.device().clearRequests();
    Json::Value in(Json::objectValue), out(Json::objectValue);
    EXPECT_TRUE(getProfilesOp(camera.info(), in, out));
    // A single request means that the camera accepted the first stamp.
    EXPECT_EQ(1u, camera.count("GetProfiles"));
}

// The request that sets the clock has to carry the offset from before the change, since the camera
// checks it by its old clock. Afterwards that offset is an hour out, so the library must measure
// again before the next signed request.
TEST_F(DeviceTime, SettingTheTimeStampsForTheOldClockAndMeasuresTheNewOne) {
    ASSERT_TRUE(login(camera.info()));
    // Two hours ahead, and so different from the fixture's one hour; an offset that was merely
    // kept would be noticed.
    const std::time_t target = std::time(nullptr) + 7200;
    std::tm utc{};
    // UTC, to go with the zone of 0 given below.
    gmtime_r(&target, &utc);
    Json::Value in(Json::objectValue), out(Json::objectValue);
    in["Time"]["Hour"] = utc.tm_hour;
    in["Time"]["Minute"] = utc.tm_min;
    in["Time"]["Second"] = utc.tm_sec;
    in["Time"]["Zone"] = 0;
    // The C library counts years from 1900 and months from 0, while the camera's date uses the
    // full year and months from 1.
    in["Date"]["Year"] = utc.tm_year + 1900;
    in["Date"]["Month"] = utc.tm_mon + 1;
    in["Date"]["Day"] = utc.tm_mday;
    in["DateTimeType"] = "NTP";
    in["Manufacture"] = "rtt";
    ASSERT_TRUE(setSystemDateAndTime(camera.info(), in, out));

    // The type sent is Manual although the input says NTP.
    EXPECT_TRUE(holds(camera.lastBody("SetSystemDateAndTime"), "Manual</"));
    EXPECT_NEAR(7200, camera.device().state().clock.offset.count(), 3);
    // The first check looked at the camera's real clock; this one shows that the library measured
    // it anew.
    EXPECT_NEAR(7200, offset(), 3);
    EXPECT_EQ(offset(), COnvifCoreManager::instance().getCore(camera.info(), "PtzControl")->getTimeDifference());
    // The zone given with the time replaces the one the manager held for this camera.
    EXPECT_EQ(0, COnvifCoreManager::instance().deviceClock(camera.info()).timeZone);
    // A signed request still goes through, so the new offset is the one in use.
    EXPECT_EQ("SimCam 2", COnvifInfoCenter::instance().getDeviceInfoItem(camera.info(), "Model"));
}

// Setting the time begins with reading the clock. If that fails, the call fails before the new
// time is sent, and the offset measured at login stays.
TEST_F(DeviceTime, SettingTheTimeOfACameraThatCannotTellItsOwnSendsNothing) {
    ASSERT_TRUE(login(camera.info()));
    camera.device().misbehave("GetSystemDateAndTime", {.fault = xlsim::SoapFaultSpec{}});
    Json::Value in = json(R"({"Time": {"Hour": 1, "Minute": 2, "Second": 3, "Zone": 0},
                              "Date": {"Year": 2024, "Month": 5, "Day": 6}})");
    Json::Value out(Json::objectValue);
    EXPECT_FALSE(setSystemDateAndTime(camera.info(), in, out));
    EXPECT_EQ(0u, camera.count("SetSystemDateAndTime"));
    EXPECT_NEAR(3600, offset(), 2);
}

TEST(OnvifCapabilities, DefaultAddressesNameThePortUnlessItIs80Or0) {
    struct Case {
        int port;
        const char* media;
    };
    const Case cases[] = {
        {8080, "http://127.0.0.22:8080/onvif/media_service"},
        {80, "http://127.0.0.22/onvif/media_service"},
        {0, "http://127.0.0.22/onvif/media_service"},
    };
    for (const Case& c : cases) {
        ServerInfo device;
        device.address = "127.0.0.22";
        device.port = c.port;
        Json::Value out(Json::objectValue);
        ASSERT_TRUE(makeDefaultCapabilities(device, out));
        const Json::Value& caps = out["Capabilities"];
        EXPECT_EQ(c.media, caps["Media"]["XAddr"].asString());
        // "media_service" has 13 characters; without them the address ends in "/onvif/", to which
        // the other service names are added.
        const std::string base = std::string(c.media).substr(0, std::string(c.media).size() - 13);
        EXPECT_EQ(base + "device_service", caps["Device"]["XAddr"].asString());
        EXPECT_EQ(base + "event_service", caps["Events"]["XAddr"].asString());
        EXPECT_EQ(base + "ptz_service", caps["PTZ"]["XAddr"].asString());
        EXPECT_EQ(base + "imaging_service", caps["Imaging"]["XAddr"].asString());
        EXPECT_EQ(base + "analytics_service", caps["Analytics"]["XAddr"].asString());
        EXPECT_EQ(base + "deviceIO_service", caps["Extension"]["DeviceIO"]["XAddr"].asString());

        Json::Value request(Json::objectValue);
        request["ServiceAddrType"] = "DeviceIOService";
        // No camera is started at this address here, so the answer can only come from the defaults
        // stored just before. It is found by the name in ServiceAddrType and returned as XAddr.
        ASSERT_TRUE(COnvifInfoCenter::instance().getDeviceCapsInfo(device, request, true));
        EXPECT_EQ(base + "deviceIO_service", request["XAddr"].asString());
    }
}

TEST(OnvifCapabilities, ACameraWithoutCapabilitiesIsSentNothingElse) {
    Camera camera("127.0.0.23");
    ASSERT_TRUE(camera.started());
    camera.device().misbehave("GetCapabilities", {.fault = xlsim::SoapFaultSpec{}});
    COnvifInfoCenter& center = COnvifInfoCenter::instance();
    // An item that cannot be fetched comes back as an empty text.
    EXPECT_EQ("", center.getDeviceInfoItem(camera.info(), "Manufacturer"));
    Json::Value in(Json::objectValue), out(Json::objectValue);
    EXPECT_FALSE(getProfilesOp(camera.info(), in, out));
    EXPECT_FALSE(reboot(camera.info()));
    // A failure is not remembered as an answer: the three calls above lead to at least three
    // requests for the capabilities.
    EXPECT_GE(camera.count("GetCapabilities"), 3u);
    // Equal counts mean that the camera received no request of another kind, neither the profiles
    // nor the reboot.
    EXPECT_EQ(camera.count("GetCapabilities"), camera.device().requests().size());

    // The login's way out: the usual addresses, which this camera serves; its clock is not read then.
    Json::Value defaults(Json::objectValue);
    // From here on the library has service addresses, and the same question that failed above is
    // answered.
    ASSERT_TRUE(makeDefaultCapabilities(camera.info(), defaults));
    EXPECT_EQ("Xenolink Sim", center.getDeviceInfoItem(camera.info(), "Manufacturer"));
    EXPECT_EQ(0u, camera.count("GetSystemDateAndTime"));
}

}  // namespace
