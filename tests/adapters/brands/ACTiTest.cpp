// ACTi through its class IDs against the scripted camera: each PTZ call's request, credentials encoded in the query,
// and the streaming set-up that publishes the camera's RTSP port.
#include <gtest/gtest.h>

#include <functional>

#include "BrandTestSupport.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Json.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IPtz.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using xltest::targetsSince;
using Space = Quelto::Comm::IPtz::Space;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A password with a character that would start a parameter of its own in a query.
constexpr const char* kPassword = "se&cret";

struct ActiCamera {
    explicit ActiCamera(const char* address, const std::string& portReply = "V2_PORT_RTSP='7070'\n") : http(address) {
        http.on("/cgi-bin/cmd/encoder*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/cgi-bin/cmd/system?V2_STREAMING_METHOD=3", xlsim::ScriptedReply::text("", 404));
        http.on("/cgi-bin/cmd/system?V2_PORT_RTSP", xlsim::ScriptedReply::text(portReply, 500));
        http.on("/cgi-bin/encoder*", xlsim::ScriptedReply::text("OK\n"));
    }
    xlsim::ScriptedCamera http;
};

const std::string kSetUp[] = {"/cgi-bin/cmd/encoder?VIDEO_STREAM=SINGLE&MEDIA=1&VIDEO_ENCODER=H264",
                              "/cgi-bin/cmd/system?V2_STREAMING_METHOD=3", "/cgi-bin/cmd/system?V2_PORT_RTSP"};

TEST(ACTiPtz, EachCallSendsItsRequestWithTheCredentialsEncoded) {
    RPC::HttpRtsp::initComponentLibrary();
    ActiCamera camera("127.0.0.111");
    TComPtr<IClient> client =
        createClient(ClassID("ACTi"), xltest::cameraRecord("127.0.0.111", camera.http.port(), kPassword));
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("ACTi"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    // "&" in the password would end its parameter and begin another.
    const std::string p = "/cgi-bin/encoder?USER=root&PWD=se%26cret";
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool answer;
        std::vector<std::string> wire;
    };
    const Case cases[] = {
        {"right 0.5", [&] { return ptz->moveContinuously(Space(0.5f, 0, 0), 0); }, true, {p + "&MOVE=RIGHT,3"}},
        {"stop the pan", [&] { return ptz->stopMove(); }, true, {p + "&MOVE=STOP,3,3"}},
        {"stop with nothing running", [&] { return ptz->stopMove(); }, true, {}},
        {"left up 1", [&] { return ptz->moveContinuously(Space(-1, 1, 0), 0); }, true, {p + "&MOVE=UPLEFT,5"}},
        {"0.9 is faster than 0.1",
         [&] { return ptz->moveContinuously(Space(0, -0.9f, 0), 0); },
         true,
         {p + "&MOVE=DOWN,4"}},
        {"right 0.1", [&] { return ptz->moveContinuously(Space(0.1f, 0, 0), 0); }, true, {p + "&MOVE=RIGHT,1"}},
        // A preset leaves the running pan to be stopped.
        {"go to 7", [&] { return ptz->gotoPreset(7); }, true, {p + "&PTZ_PRESET_GO=7"}},
        {"stop after the preset", [&] { return ptz->stopMove(); }, true, {p + "&MOVE=STOP,1,1"}},
        {"zoom in 0.3", [&] { return ptz->moveContinuously(Space(0, 0, 0.3f), 0); }, true, {p + "&ZOOM=TELE,3"}},
        {"zero vector stops the zoom",
         [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); },
         true,
         {p + "&ZOOM=STOP,3"}},
        {"zoom out 1", [&] { return ptz->moveContinuously(Space(0, 0, -1), 0); }, true, {p + "&ZOOM=WIDE,7"}},
        {"set 32",
         [&] { return ptz->setPreset(32, "gate"); },
         true,
         {p + "&PTZ_PRESET_SET=32,1,0,0,65535,1,1,4,10,32"}},
        {"remove 5", [&] { return ptz->removePreset(5); }, true, {p + "&PTZ_PRESET_SET=5,0,0,0,65535,1,1,4,10,5"}},
        {"go to 0", [&] { return ptz->gotoPreset(0); }, true, {p + "&PTZ_PRESET_GO=0"}},
        {"set 33", [&] { return ptz->setPreset(33, "x"); }, false, {}},
        {"go to -1", [&] { return ptz->gotoPreset(-1); }, false, {}},
        {"focus", [&] { return ptz->focusManually(0.5f); }, false, {}},
        {"iris", [&] { return ptz->adjustIris(-0.5f); }, false, {}},
        {"moving",
         [&] {
             bool moving = false;
             return ptz->isMoving(moving);
         },
         false,
         {}},
        {"absolute", [&] { return ptz->moveAbsolutely(Space(0, 0, 0)); }, false, {}},
        {"stop the last zoom", [&] { return ptz->stopMove(); }, true, {p + "&ZOOM=STOP,7"}},
    };
    for (const Case& c : cases) {
        const size_t before = camera.http.requests().size();
        EXPECT_EQ(c.call(), c.answer) << c.what;
        EXPECT_EQ(targetsSince(camera.http, before), c.wire) << c.what;
    }
    // A refusal of the camera is a failure.
    camera.http.on("/cgi-bin/encoder*", xlsim::ScriptedReply::text("", 404));
    EXPECT_FALSE(ptz->gotoPreset(1));
}

TEST(ACTiConfig, SetsTheCameraUpForOneStreamAndPublishesItsPort) {
    RPC::HttpRtsp::initComponentLibrary();
    ActiCamera camera("127.0.0.112");
    TComPtr<IClient> client =
        createClient(ClassID("ACTi"), xltest::cameraRecord("127.0.0.112", camera.http.port(), kPassword));
    EXPECT_EQ(camera.http.targets(), std::vector<std::string>(std::begin(kSetUp), std::end(kSetUp)));
    Json::Value service;
    CHttpRtspDeviceBaseInfo::instance("127.0.0.112")->GetStreamServiceInfo(service);
    EXPECT_EQ(service["RtspPort"].asUInt(), 7070u);
    EXPECT_EQ(service["RtpOverType"].asString(), "RTP Over UDP");
    EXPECT_TRUE(service["Enable"].asBool());
    EXPECT_TRUE(service["Authorization"].asBool());

    auto config = getComponentInstance<IConfigManager>(ClassID("ACTi"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    struct Port {
        const char* body;
        unsigned port;
    };
    const Port ports[] = {{"V2_PORT_RTSP='8554'\n", 8554},
                          {"no quotes\n", 554},
                          {"''", 554},
                          {"'0'", 554},
                          {"='6000", 6000},
                          {"'70000'", 554},
                          {"", 554}};
    for (const Port& p : ports) {
        camera.http.on("/cgi-bin/cmd/system?V2_PORT_RTSP", xlsim::ScriptedReply::text(p.body));
        const size_t before = camera.http.requests().size();
        Json::Value table;
        ASSERT_TRUE(config->getConfig("ALL", table)) << p.body;
        EXPECT_EQ(targetsSince(camera.http, before), std::vector<std::string>(std::begin(kSetUp), std::end(kSetUp)));
        CHttpRtspDeviceBaseInfo::instance("127.0.0.112")->GetStreamServiceInfo(service);
        EXPECT_EQ(service["RtspPort"].asUInt(), p.port) << p.body;
    }

    const size_t before = camera.http.requests().size();
    Json::Value table;
    int result = 7;
    for (const char* refused : {"Capability", "Encode", "Network", "TimeSync"})
        EXPECT_FALSE(config->getConfig(refused, table)) << refused;
    EXPECT_EQ(table.getMemberNames(), std::vector<std::string>{"Network"});  // made, and left null
    EXPECT_TRUE(table["Network"].isNull());
    EXPECT_FALSE(config->setConfig("Encode", table, result, 0));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(camera.http.requests().size(), before);

    // The single-stream request must succeed; then the port read keeps the port it had.
    camera.http.on("/cgi-bin/cmd/encoder*", xlsim::ScriptedReply::text("", 403));
    EXPECT_FALSE(config->getConfig("Base", table));
    EXPECT_EQ(targetsSince(camera.http, before), (std::vector<std::string>{kSetUp[0]}));
    CHttpRtspDeviceBaseInfo::instance("127.0.0.112")->GetStreamServiceInfo(service);
    EXPECT_EQ(service["RtspPort"].asUInt(), 554u);
}

}  // namespace
