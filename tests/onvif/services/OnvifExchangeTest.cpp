#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedDevice.h"
#include "SimDevice.h"
#include "onvif/services/OnvifDeviceManagement.h"
#include "onvif/services/OnvifEventHanding.h"
#include "onvif/services/OnvifLoginAttempt.h"
#include "onvif/services/OnvifMediaCfg.h"
#include "onvif/services/OnvifNamespaces.h"
#include "onvif/services/OnvifRecordingSearch.h"
#include "onvif/services/OnvifSystem.h"
#include "onvif/services/OnvifText.h"
#include "soap/HttpPoster.h"

using namespace RPC::Onvif;
using onviftest::ScriptedDevice;

namespace {

const std::string kDeviceInformation =
    "<dev:GetDeviceInformationResponse><dev:Manufacturer>Sim &amp; Co</dev:Manufacturer><dev:Model>C1</dev:Model>"
    "<dev:FirmwareVersion>2.0</dev:FirmwareVersion><dev:SerialNumber/></dev:GetDeviceInformationResponse>";

int run(COnvifProtoChildCore& core, const char* operation, const Json::Value& in, Json::Value& out) {
    const std::string name(operation);
    return core.execute(&name, in, out);
}

}  // namespace

// The silence that a login bears, as one table of cameras: what each request of the login got, and how long it
// waited for it.
TEST(OnvifLoginSilence, EndsAtTheSecondSilentRequestInARowOrTenSecondsOfSilence) {
    using namespace std::chrono_literals;
    using Answer = CLoginSilence::Answer;
    struct Step {
        Answer answer;
        std::chrono::milliseconds waited;
    };
    const Answer message = Answer::message, other = Answer::otherThanAMessage, nothing = Answer::nothing;
    struct Case {
        const char* camera;
        std::vector<Step> steps;
        bool ended;
        std::chrono::milliseconds profileWait;  // what a profile list (20 s) may wait next
    };
    const Case cases[] = {
        {"answers everything", {{message, 40ms}, {message, 30ms}}, false, 10s},
        {"answers every request 4 s late", {{message, 4s}, {message, 4s}, {message, 4s}}, false, 10s},
        {"busy: one request lost, the next answered", {{nothing, 5s}, {message, 0ms}}, false, 10s},
        {"lossy: every other request lost", {{nothing, 5s}, {message, 0ms}, {nothing, 5s}}, false, 5s},
        {"restarting: error pages, then its replies", {{other, 0ms}, {other, 0ms}, {message, 0ms}}, false, 10s},
        {"silent from the start", {{nothing, 5s}, {nothing, 5s}}, true, 0s},
        {"silent at its profile list", {{message, 0ms}, {nothing, 10s}}, true, 0s},
        {"a refusal between two silent requests", {{nothing, 5s}, {other, 0ms}, {nothing, 5s}}, true, 0s},
        {"a refusal after a silence", {{nothing, 5s}, {other, 0ms}}, false, 5s},
        {"a long half silence", {{nothing, 7s}}, false, 3s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        CLoginSilence silence;
        for (const Step& step : c.steps)
            silence.note(step.answer, step.waited);
        EXPECT_EQ(silence.ended(), c.ended);
        EXPECT_EQ(silence.waitLimit(20s), c.profileWait);
        EXPECT_EQ(silence.waitLimit(1s), std::min<std::chrono::milliseconds>(1s, c.profileWait));
    }
}

TEST(OnvifExchange, AnOperationIsOneSignedRequestAndItsResponse) {
    ScriptedDevice device;
    device.answer("GetDeviceInformation", kDeviceInformation);
    for (const std::string user : {"", "admin"}) {
        SCOPED_TRACE(user);
        COnvifSystem core(device.key(user));
        Json::Value in = device.input();
        in["UseStamp"] = true;
        Json::Value out;
        ASSERT_EQ(run(core, "GetDeviceInfomation", in, out), 0);
        EXPECT_EQ(out["Manufacturer"], "Sim & Co");
        EXPECT_EQ(out["Model"], "C1");
        EXPECT_EQ(out["FirmwareVersion"], "2.0");
        EXPECT_EQ(out["SerialNumber"], "");  // present without text
        EXPECT_FALSE(out.isMember("HardwareId"));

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
    numeric["XAddr"] = 5;
    EXPECT_EQ(run(core, "GetDeviceInfomation", numeric, out), kCoreFailed);
    EXPECT_TRUE(device.requests().empty());
    EXPECT_TRUE(out.isNull());
}

TEST(OnvifExchange, AFaultFailsAndWritesNothing) {
    ScriptedDevice device;
    device.script("GetDeviceInformation", onviftest::httpReply(onviftest::fault(), 500));
    COnvifSystem core(device.key("admin"));
    Json::Value out(Json::objectValue);
    out["Kept"] = 1;
    EXPECT_EQ(run(core, "GetDeviceInfomation", device.input(), out), kCoreFailed);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(device.requests().size(), 1u);  // no retry for a 500
}

namespace {

struct Failures : onviftest::SimDevice {};

}  // namespace

// A device that faults, breaks off, falls silent or talks rubbish fails the operation, within its time.
TEST_F(Failures, ADeviceThatMisbehavesFailsTheOperation) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        xlsim::Misbehaviour how;
        std::chrono::milliseconds within;
    } cases[] = {
        {"fault", {.fault = xlsim::SoapFaultSpec{.receiver = true}}, 1s},    {"cut off", {.cutAfter = 40}, 1s},
        {"cut off in chunks", {.chunkSize = 16, .cutAfter = 60}, 1s},        {"rubbish", {.rubbish = true}, 1s},
        {"html page", {.httpStatus = 500, .body = "<html>busy</html>"}, 1s}, {"silent", {.silent = true}, 6s},
    };
    COnvifSystem core(key());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.misbehave("GetDeviceInformation", c.how);
        Json::Value out(Json::objectValue);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(core, "GetDeviceInfomation", input(onviftest::Service::device), out), kCoreFailed);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, c.within);
        if (std::string_view(c.name) == "silent") {
            EXPECT_GE(took, 4900ms);  // the whole 5000 ms budget, not a moment less
        }
        EXPECT_TRUE(out.empty());
        device.behave();
    }
    Json::Value out;
    EXPECT_EQ(run(core, "GetDeviceInfomation", input(onviftest::Service::device), out), 0);
}

// Devices that refuse the security header answer 400 or 401; the request goes once more without it.
TEST_F(Failures, ARefusedHeaderIsDroppedOnce) {
    device.configure([](xlsim::SimOnvifConfig& config) {
        config.user.clear();  // this device wants no login, and refuses the header of one
        config.authFailure = xlsim::AuthFailure::soapFault401;
    });
    device.misbehave("GetDeviceInformation", {.httpStatus = 401, .body = "", .times = 1});
    COnvifSystem core(key());
    Json::Value out;
    ASSERT_EQ(run(core, "GetDeviceInfomation", input(onviftest::Service::device), out), 0);
    const auto requests = device.requests("GetDeviceInformation");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].body.find("UsernameToken"), std::string::npos);
    EXPECT_EQ(requests[1].body.find("Header"), std::string::npos);
    EXPECT_EQ(out["Model"], "SimCam 2");
}

namespace {

// The sockets, with the time-outs of every exchange noted on the way.
struct TimedPoster : Quelto::SOAPFramework::IHttpPoster {
    Quelto::SOAPFramework::HttpPostReply post(const Quelto::SOAPFramework::HttpPost& request,
                                              const Quelto::SOAPFramework::HttpPostTimeouts& timeouts) override {
        {
            const std::lock_guard lock(mutex);
            seen.push_back(timeouts);
        }
        return sockets.post(request, timeouts);
    }

    std::mutex mutex;
    std::vector<Quelto::SOAPFramework::HttpPostTimeouts> seen;
    Quelto::Webtrel::CSocketHttpPoster sockets;
};

struct Budgets : onviftest::SimDevice {
    void SetUp() override {
        SimDevice::SetUp();
        Quelto::SOAPFramework::setDefaultHttpPoster(poster);
    }
    void TearDown() override { Quelto::SOAPFramework::setDefaultHttpPoster(nullptr); }

    std::shared_ptr<TimedPoster> poster = std::make_shared<TimedPoster>();
};

}  // namespace

// Most exchanges have 5000 ms; those that a device is known to take its time over have more, and a result
// request as long as it lets the camera wait, and more.
TEST_F(Budgets, EachExchangeAllowsTheTimeItsDeviceNeeds) {
    const std::string image(16, '\0');
    COnvifDeviceManagement device(key());
    COnvifMediaCfg media(key());
    COnvifEventHanding events(key());
    COnvifRecordingResearch search(key());
    auto with = [this](onviftest::Service service, const char* member, Json::Value value) {
        Json::Value in = input(service);
        in[member] = std::move(value);
        return in;
    };
    Json::Value firmware = with(onviftest::Service::device, "DataLength", Json::UInt(image.size()));
    firmware["DataAddress"] = static_cast<Json::UInt64>(reinterpret_cast<std::uintptr_t>(image.data()));
    const std::string pullPoint = this->device.baseUrl() + "/onvif/pullpoint/9";
    Json::Value longPull = with(onviftest::Service::events, "PullpointAddr", pullPoint);
    longPull["ExtendTime"] = "true";
    const struct {
        const char* name;
        std::function<int(Json::Value&)> run;
        int wholeMs, sendMs, recvMs;
    } cases[] = {
        {"an ordinary operation",
         [&](Json::Value& out) { return run(device, "GetDeviceInfomation", input(onviftest::Service::device), out); },
         5000, 5000, 5000},
        {"the profile list",
         [&](Json::Value& out) { return run(media, "GetProfiles", input(onviftest::Service::media), out); }, 20000,
         5000, 20000},
        {"a firmware image", [&](Json::Value& out) { return run(device, "UpgradeSystemFirmware", firmware, out); },
         10000, 10000, 5000},
        {"a new pull point",
         [&](Json::Value& out) {
             return run(events, "CreatePullPointSubscription", input(onviftest::Service::events), out);
         },
         10000, 10000, 10000},
        {"a pull",
         [&](Json::Value& out) {
             return run(events, "PullMessages", with(onviftest::Service::events, "PullpointAddr", pullPoint), out);
         },
         10000, 10000, 10000},
        {"a long pull", [&](Json::Value& out) { return run(events, "PullMessages", longPull, out); }, 20000, 20000,
         20000},
        {"event results",
         [&](Json::Value& out) {
             return run(search, "GetEventSearchResults", with(onviftest::Service::search, "WaitTime", "PT5S"), out);
         },
         10000, 5000, 10000},
        {"recording results",
         [&](Json::Value& out) {
             return run(search, "GetRecordingSearchResults", with(onviftest::Service::search, "WaitTime", "PT1M"), out);
         },
         65000, 5000, 65000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        poster->seen.clear();
        Json::Value out;
        c.run(out);  // the camera's answer does not matter here
        ASSERT_FALSE(poster->seen.empty());
        const auto& first = poster->seen.front();
        EXPECT_EQ(first.wholeMs, c.wholeMs);
        EXPECT_EQ(first.sendMs, c.sendMs);
        EXPECT_EQ(first.recvMs, c.recvMs);
        EXPECT_EQ(first.connectMs, 5000);
    }
}

TEST(OnvifCores, ParentsAskTheirChildrenInOrder) {
    ScriptedDevice device;
    device.answer("GetHostname",
                  "<dev:GetHostnameResponse><dev:HostnameInformation><sch:FromDHCP>true</sch:FromDHCP>"
                  "<sch:Name>cam</sch:Name></dev:HostnameInformation></dev:GetHostnameResponse>");
    COnvifDeviceManagement core(device.key());
    Json::Value out;
    const std::string hostname = "GetHostname";
    ASSERT_EQ(core.execute(&hostname, device.input(), out), 0);  // asked of capabilities and system first
    EXPECT_EQ(out["HostnameInformation"]["FromDHCP"], "true");
    const std::string unknown = "GetProfiles";
    EXPECT_EQ(core.execute(&unknown, device.input(), out), kCoreUnknownOperation);
    EXPECT_EQ(core.execute(nullptr, device.input(), out), kCoreNoOperation);
    EXPECT_EQ(device.requests().size(), 1u);
    EXPECT_STREQ(core.getName(), "DeviceManagement");
    EXPECT_EQ(core.getTimeZone(), 28800);
    core.setTimeDifference(-30);
    EXPECT_EQ(core.getTimeDifference(), -30);

    std::unique_ptr<COnvifProtoChildCore> none[2];
    EXPECT_EQ(dispatchToChildren(none, &hostname, device.input(), out), kCoreFailed);
}

TEST(OnvifCores, AnEntryWithoutHandlerFails) {
    COnvifSystem core(OnvifCoreKey{});
    const Method<COnvifSystem> empty;
    Json::Value out;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty(core, Json::Value(), out), kCoreFailed);
    Method<COnvifSystem> taken;
    taken = Method<COnvifSystem>(&COnvifSystem::GetDeviceInfo);
    EXPECT_TRUE(taken.valid());
    EXPECT_EQ(taken(core, Json::Value(), out), kCoreFailed);  // runs the handler, which has no address
}

// Each service declares its own namespaces on the Envelope; a prefix means the same URI in every set.
TEST(OnvifNamespaces, EachServiceHasItsSet) {
    const struct {
        NamespaceSet set;
        std::size_t size;
        const char* own;
        bool hasSchema;
    } cases[] = {
        {NamespaceSet::full, 31, "tns1", true},     {NamespaceSet::device, 12, "tds", true},
        {NamespaceSet::events, 18, "tev7", false},  {NamespaceSet::imaging, 12, "timg", true},
        {NamespaceSet::media, 12, "trt", true},     {NamespaceSet::ptz, 13, "tptz", true},
        {NamespaceSet::deviceIO, 14, "tmd", true},  {NamespaceSet::analytics, 14, "tan1", true},
        {NamespaceSet::recording, 12, "trc", true}, {NamespaceSet::search, 12, "tse", true},
        {NamespaceSet::replay, 12, "trp", true},
    };
    std::map<std::string, std::string> seen;
    for (const auto& c : cases) {
        const NamespaceTable& table = namespaces(c.set);
        EXPECT_EQ(table.size(), c.size) << c.own;
        EXPECT_TRUE(table.count(c.own)) << c.own;
        EXPECT_EQ(table.count("tt") == 1, c.hasSchema) << c.own;
        for (const auto& [prefix, uri] : table) {
            EXPECT_TRUE(uri.starts_with("http://")) << prefix;
            const auto [kept, fresh] = seen.emplace(prefix, uri);
            EXPECT_EQ(kept->second, uri) << prefix;
        }
    }
    EXPECT_EQ(namespaces(NamespaceSet::device).at("tds"), "http://www.onvif.org/ver10/device/wsdl");
    EXPECT_EQ(namespaces(NamespaceSet::events).at("wsnt"), "http://docs.oasis-open.org/wsn/b-2");
    EXPECT_EQ(namespaces(NamespaceSet::device).at("wsse"),
              "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");

    // The request declares exactly the set, besides the envelope's own two.
    ScriptedDevice device;
    device.answer("GetDeviceInformation", kDeviceInformation);
    COnvifSystem core(device.key());
    Json::Value out;
    ASSERT_EQ(run(core, "GetDeviceInfomation", device.input(), out), 0);
    const std::string body = device.requests()[0].body;
    std::size_t declared = 0;
    for (std::size_t at = body.find("xmlns:"); at != std::string::npos; at = body.find("xmlns:", at + 1))
        ++declared;
    EXPECT_EQ(declared, 12u + 2u);
    EXPECT_EQ(body.find("xmlns:timg"), std::string::npos);
}

TEST(OnvifNamespaces, KnownMakersHaveDefaultProfileTokens) {
    const struct {
        const char* maker;
        const char* main;
        const char* sub;
    } cases[] = {
        {"AXIS", "quality_h264", "balanced_h264"},
        {"Arecont Vision", "fixed_profile_0", "profile_1"},
        {"BOSCH", "0", "1"},
        {"HIKVISION", "Profile_1", "profile_2"},
        {"Fine", "pToken_0", "pToken_1"},
        {"H.264", "000", "001"},
        {"Honeywell", "Primary", "Secondary"},
    };
    for (const auto& c : cases) {
        const auto tokens = makerProfileTokens(c.maker);
        ASSERT_TRUE(tokens) << c.maker;
        EXPECT_EQ(tokens->main, c.main);
        EXPECT_EQ(tokens->sub, c.sub);
    }
    EXPECT_FALSE(makerProfileTokens("axis"));  // exact, letter case included
    EXPECT_FALSE(makerProfileTokens(""));
}

TEST(OnvifText, LetterCaseAndQualifiedNames) {
    const struct {
        const char* text;
        const char* capitalized;
    } cases[] = {{"IDLE", "Idle"}, {"MOVING", "Moving"}, {"", ""}, {"1ST", "1st"}, {"uNKNOWN", "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(capitalize(c.text), c.capitalized) << c.text;
    EXPECT_EQ(toLower("HIKVISION-\xC4"), "hikvision-\xC4");

    EXPECT_EQ(splitPrefixedName("tns1:VideoSource", NamePart::prefix), "tns1");
    EXPECT_EQ(splitPrefixedName("tns1:VideoSource", NamePart::local), "VideoSource");
    EXPECT_EQ(splitPrefixedName("a:b:c", NamePart::local), "b:c");
    EXPECT_EQ(splitPrefixedName("VideoSource", NamePart::prefix), "");
    EXPECT_EQ(splitPrefixedName("VideoSource", NamePart::local), "VideoSource");
}
