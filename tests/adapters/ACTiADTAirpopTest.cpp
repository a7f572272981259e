// ACTi, ADT and Airpop through their class IDs against the scripted camera: ACTi's PTZ requests and its
// streaming set-up, ADT's tables as its CGIs give them and the requests that write them back, and Airpop's
// configuration, which serves nothing.
#include <gtest/gtest.h>

#include <functional>

#include "BrandTestSupport.h"
#include "adapters/brands/adt/ADT.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Json.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IPtz.h"

namespace {

using namespace std::chrono_literals;
using brandtest::recordOf;
using brandtest::targetsSince;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using Space = Quelto::Comm::IPtz::Space;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// ---- ACTi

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

TEST(ACTiPtz, EachCallSendsItsRequestWithTheCredentialsRaw) {
    RPC::HttpRtsp::initComponentLibrary();
    ActiCamera camera("127.0.0.111");
    TComPtr<IClient> client = createClient(ClassID("ACTi"), recordOf("127.0.0.111", camera.http.port()));
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("ACTi"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    const std::string p = "/cgi-bin/encoder?USER=admin&PWD=se&cret";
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
    TComPtr<IClient> client = createClient(ClassID("ACTi"), recordOf("127.0.0.112", camera.http.port()));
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

// ---- ADT

struct AdtCamera {
    explicit AdtCamera(const char* address) : http(address) {
        http.on("/util/query.cgi?extension=value",
                xlsim::ScriptedReply::text("model_number=ADT-IP300\r\nresolutions=640*480,qvga,160*128,1280*720\r\n"));
        http.on("/adm/get_group.cgi?group=STREAMS", xlsim::ScriptedReply::text("channel1=H264:channel2=JPEG:"));
        http.on("/adm/get_group.cgi?group=H264",
                xlsim::ScriptedReply::text("frame_rate=25\r\nbit_rate=2048\r\nresolution=3\r\nquality_type=1\r\n"
                                           "frame_rate2=10\r\nbit_rate2=512\r\nresolution2=2\r\nquality_type2=0\r\n"));
        http.on("/adm/get_group.cgi?group=JPEG",
                xlsim::ScriptedReply::text("frame_rate=30\r\nbit_rate=9\r\nresolution=1\r\nquality_type=1\r\n"
                                           "frame_rate2=12\r\nbit_rate2=77\r\nresolution2=2\r\nquality_type2=0\r\n"));
        http.on("/adm/set_group.cgi*", xlsim::ScriptedReply::text("OK\r\n"));
    }
    xlsim::ScriptedCamera http;
};

TEST(ADTConfig, TablesReadAsTheCameraHasThemAndAreWrittenBack) {
    RPC::HttpRtsp::initComponentLibrary();
    AdtCamera camera("127.0.0.113");
    TComPtr<IClient> client = createClient(ClassID("ADT"), recordOf("127.0.0.113", camera.http.port()));
    EXPECT_TRUE(camera.http.targets().empty());  // nothing is asked at creation
    auto config = getComponentInstance<IConfigManager>(ClassID("ADT"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value capability;
    EXPECT_FALSE(config->getConfig("Capability", capability));  // before any "Base" read

    ASSERT_TRUE(client->login());
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["Manufacturer"].asString(), "ADT");
    EXPECT_EQ(base["ModelName"].asString(), "ADT-IP300");

    ASSERT_TRUE(config->getConfig("ALL", capability));
    const Json::Value& main = capability[0]["MainFormat"][0];
    EXPECT_EQ(main["Video"]["ResolutionTypes"], brandtest::textArray({"VGA", "QVGA", "QQVGA", "720p"}));
    EXPECT_EQ(main["Video"]["CompressionTypes"], brandtest::textArray({"H.264", "MPEG4"}));
    EXPECT_EQ(main["Video"]["FPSMax"].asInt(), 30);
    EXPECT_TRUE(main["AudioEnable"].asBool());
    EXPECT_EQ(capability[0]["ExtraFormat"][0]["Video"]["CompressionTypes"],
              brandtest::textArray({"H.264", "MPEG4", "MJPEG"}));

    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(camera.http.targets().back(), "/adm/get_group.cgi?group=JPEG");
    const Json::Value& first = encode["Encode"][0]["MainFormat"][0];
    EXPECT_EQ(first["Video"]["Compression"].asString(), "H.264");
    EXPECT_EQ(first["Video"]["Width"].asInt(), 640);
    EXPECT_EQ(first["Video"]["Height"].asInt(), 480);
    EXPECT_EQ(first["Video"]["FPS"].asInt(), 25);
    EXPECT_EQ(first["Video"]["BitRate"].asInt(), 2048);
    EXPECT_EQ(first["Video"]["BitRateControl"].asString(), "VBR");
    EXPECT_TRUE(first["AudioEnable"].asBool());
    const Json::Value& second = encode["Encode"][0]["ExtraFormat"][0];
    EXPECT_EQ(second["Video"]["Compression"].asString(), "MJPEG");
    EXPECT_EQ(second["Video"]["Width"].asInt(), 320);
    EXPECT_EQ(second["Video"]["FPS"].asInt(), 12);
    EXPECT_EQ(second["Video"]["BitRate"].asInt(), 640);  // a JPEG stream's rate is its size's
    EXPECT_EQ(second["Video"]["BitRateControl"].asString(), "CBR");

    // Written back as read; then the rounding of frame rates and the least bit rate.
    int result = 0;
    size_t before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(targetsSince(camera.http, before),
              (std::vector<std::string>{
                  "/adm/set_group.cgi?group=H264&mode=1&bit_rate=2048&resolution=3&frame_rate=25&quality_type=1&",
                  "/adm/set_group.cgi?group=JPEG&mode2=1&&resolution2=2&frame_rate2=10"}));
    Json::Value changed = encode;
    Json::Value& video = changed["Encode"][0]["MainFormat"][0]["Video"];
    video["Compression"] = "MPEG4";
    video["FPS"] = 7;
    video["BitRate"] = 0;
    video["BitRateControl"] = "CBR";
    video["Width"] = 160;
    video["Height"] = 120;
    Json::Value& extra = changed["Encode"][0]["ExtraFormat"][0]["Video"];
    extra["Compression"] = "H.264";
    extra["FPS"] = 45;
    extra["BitRate"] = 65;
    before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("EncodeAll", changed, result, 0));
    EXPECT_EQ(targetsSince(camera.http, before),
              (std::vector<std::string>{
                  "/adm/set_group.cgi?group=MPEG4&mode=1&bit_rate=64&resolution=1&frame_rate=6&quality_type=0&",
                  "/adm/set_group.cgi?group=H264&mode2=1&bit_rate2=65&resolution2=2&frame_rate2=30&quality_type2=0"}));

    // A size without a resolution code of its own ends the write before anything is sent.
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1000, 1000}}) {
        Json::Value refused = encode;
        refused["Encode"][0]["MainFormat"][0]["Video"]["Width"] = width;
        refused["Encode"][0]["MainFormat"][0]["Video"]["Height"] = height;
        before = camera.http.requests().size();
        EXPECT_FALSE(config->setConfig("Encode", refused, result, 0)) << width;
        EXPECT_EQ(camera.http.requests().size(), before) << width;
    }
    // Nothing enabled: nothing sent, false, and the result set all the same.
    Json::Value none = encode;
    none["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
    none["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    result = 0;
    before = camera.http.requests().size();
    EXPECT_FALSE(config->setConfig("Encode", none, result, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(camera.http.requests().size(), before);
    // A refused write is false, and the extra stream is not written after a refused main stream.
    camera.http.on("/adm/set_group.cgi*", xlsim::ScriptedReply::text("", 500));
    before = camera.http.requests().size();
    EXPECT_FALSE(config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(camera.http.requests().size(), before + 1);
    EXPECT_FALSE(config->setConfig("Network", encode, result, 0));
}

TEST(ADTConfig, AModelLineMustBeEndedAndTheSizesMayBeMissing) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.114");
    TComPtr<IClient> client = createClient(ClassID("ADT"), recordOf("127.0.0.114", http.port()));
    auto config = getComponentInstance<IConfigManager>(ClassID("ADT"), ServerInfo::none);
    http.on("/util/query.cgi?extension=value", xlsim::ScriptedReply::text("resolutions=vga\r\nmodel_number=X1"));
    Json::Value table;
    EXPECT_FALSE(config->getConfig("Base", table));
    EXPECT_FALSE(client->login());
    http.on("/util/query.cgi?extension=value", xlsim::ScriptedReply::text("model_number=X1\r\n"));
    ASSERT_TRUE(config->getConfig("Base", table));
    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"], brandtest::textArray({"unsupported"}));
}

// ---- Airpop

TEST(AirpopConfig, KnowsItsTablesAndServesNone) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.115");
    TComPtr<IClient> client = createClient(ClassID("Airpop"), recordOf("127.0.0.115", http.port()));
    EXPECT_FALSE(client->login());  // its "Base" always fails
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    IConfigManager* config = adapter->getConfigManager();  // no factory offers it
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(getComponentInstance<IConfigManager>(ClassID("Airpop"), ServerInfo::none).empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Comm::IPtz>(ClassID("Airpop"), ServerInfo::none, 0).empty());

    Json::Value table(Json::objectValue);
    EXPECT_FALSE(config->getConfig("Encode", table));
    EXPECT_TRUE(table.isMember("Encode"));
    EXPECT_TRUE(table["Encode"].isNull());
    Json::Value all(Json::objectValue);
    EXPECT_FALSE(config->getConfig("ALL", all));
    EXPECT_EQ(all.getMemberNames(), std::vector<std::string>{"Base"});
    for (const char* unknown : {"TimeSync", "ChannelTitle", ""}) {
        Json::Value untouched;
        untouched["x"] = 1;
        EXPECT_TRUE(config->getConfig(unknown, untouched)) << unknown;
        EXPECT_EQ(untouched.getMemberNames(), std::vector<std::string>{"x"});
    }
    int result = 7;
    EXPECT_FALSE(config->setConfig("Encode", table, result, 0));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(http.requests().empty());
}

}  // namespace
