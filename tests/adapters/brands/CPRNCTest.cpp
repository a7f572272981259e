// CPRNC through its class IDs: motion read from the camera's alarm port, and the tables read from replies as the
// camera gives them and written with the exact request, against the scripted camera.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "AlarmPort.h"
#include "BrandTestSupport.h"
#include "adapters/brands/cprnc/CPRNC.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Manager::IEventManager;
using RPC::HttpRtsp::CCPRNCConfigOprManager;
using RPC::HttpRtsp::CCPRNCEventHandle;
using xltest::Event;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

TEST(CPRNCEvents, MotionFieldsAreTwoThatBeginAboveTheDigitOne) {
    const std::pair<std::string, bool> cases[] = {
        {"0$2$3", true}, {"1$2$0", false},  {"2", false},
        {"2$a", true},   {"$$2$$3$", true}, {"\x80$\xff$2", false},
        {"", false},     {"9$:$", true},    {std::string("2\0$3", 4), false},
    };
    for (const auto& [text, motion] : cases)
        EXPECT_EQ(CCPRNCEventHandle::isMotionAlarm(text), motion) << text;
}

TEST(CPRNCEvents, AReadWithMotionStartsAndTheFirstWithoutStopsAcrossAReconnect) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.111");
    TComPtr<IClient> client = createClient(ClassID("CPRNC"), xltest::cameraRecord("127.0.0.111", http.port()));
    auto events = getComponentInstance<IEventManager>(ClassID("CPRNC"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    EXPECT_FALSE(events->attach(host.proc()));  // nothing listens on the alarm port yet
    EXPECT_FALSE(events->detach(host.proc(), true));

    xltest::AlarmPort port("127.0.0.111", CCPRNCEventHandle::kAlarmPort);
    ASSERT_TRUE(events->attach(host.proc()));
    EXPECT_FALSE(events->attach(host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return port.accepted() == 1; }));
    EXPECT_TRUE(events->notify("MoveDetection", 0, IEventManager::Action(0), nullptr, nullptr));
    port.send("0$2$3");
    ASSERT_TRUE(host.waitFor(1, 6s));
    port.send("0$5$7");  // still moving: nothing new
    xltest::waitToSeeNothingHappen(3500ms);
    EXPECT_EQ(host.events().size(), 1u);

    // The camera drops the connection: the next tick connects again, and the alarm stays on until a read
    // without motion.
    port.closeClient();
    ASSERT_TRUE(xltest::waitFor([&] { return port.accepted() == 2; }, 8s));
    EXPECT_EQ(host.events().size(), 1u);
    port.send("1$2$0");
    ASSERT_TRUE(host.waitFor(2, 6s));
    EXPECT_EQ(host.events(), (std::vector<Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));

    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_TRUE(xltest::waitFor([&] { return port.peerClosed(); }));
}

const std::string kList = "/cgi-bin/admin/param.cgi?action=list&group=";
const std::string kUpdate = "/cgi-bin/admin/param.cgi?action=update&";
const std::string kAppearance =
    "Image.I0.Appearance.Resolution=disable,1280x720,640x360\n"
    "root.Image.I0.Appearance.H264_2Bitrate=512\n"
    "root.Image.I0.Appearance.H264Bitrate=2048\n";

// A CPRNC camera as its parameter CGI answers.
struct CprncCamera {
    CprncCamera(const char* address, const std::string& model) : http(address) {
        http.on(kList + "Brand.ProdNbr", xlsim::ScriptedReply::text("root.Brand.ProdNbr=" + model + "\r\n"));
        http.on(kList + "Properties.Image",
                xlsim::ScriptedReply::text("root.Properties.Image.Resolution=1920x1080,1600x1200,1280x720,1024x768\n"
                                           "root.Properties.Image.Format=h264,mjpeg,mpeg4,jpeg\n"));
        http.on(kList + "Image.I0.RateControl", xlsim::ScriptedReply::text("root.Image.I0.RateControl.MaxFPS=30\n"));
        const std::string rates = "root.Image.I0.RateControl.H264_2Mode=CBR\nroot.Image.I0.RateControl.H264Mode=cbr\n";
        http.on(kList + "Image.I0.Appearance&group=Image.I0.RateControl&group=Framerate",
                xlsim::ScriptedReply::text("root." + kAppearance + rates +
                                           "root.Framerate.H264_2=10\nroot.Framerate.H264=25\n"));
        http.on(kList + "Image.I0.Appearance&group=Image.I0.RateControl&group=Frameskip",
                xlsim::ScriptedReply::text("root." + kAppearance + rates + "root.Frameskip.H264=4\n"));
        http.on(kList + "Image.I0.Appearance", xlsim::ScriptedReply::text("root." + kAppearance));
        http.on("/cgi-bin/admin/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("CPRNC"), xltest::cameraRecord(address, http.port()));
        config = getComponentInstance<IConfigManager>(ClassID("CPRNC"), ServerInfo::none);
    }
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
    TComPtr<IConfigManager> config;
};

TEST(CPRNC, BaseReadsTheModelAndTheCapabilitiesWhichDecideTheAnswer) {
    CprncCamera camera("127.0.0.112", "CP-RNP-10");
    ASSERT_FALSE(camera.config.empty());
    EXPECT_EQ(camera.http.targets(), (std::vector<std::string>{kList + "Brand.ProdNbr", kList + "Properties.Image",
                                                               kList + "Image.I0.RateControl"}));
    auto* cache = RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.112");
    std::string model;
    ASSERT_TRUE(cache->GetModelName(model));
    EXPECT_EQ(model, "CP-RNP-10");

    Json::Value capability;
    ASSERT_TRUE(camera.config->getConfig("Capability", capability));
    const Json::Value& video = capability[0]["MainFormat"][0]["Video"];
    Json::Value names(Json::arrayValue);
    names[0] = "1080p";
    names[2] = "720p";  // 1600x1200 has no row: its place stays empty
    names[3] = "XVGA";
    EXPECT_EQ(video["ResolutionTypes"], names);
    Json::Value codecs(Json::arrayValue);
    for (const char* codec : {"H.264", "MPEG4", ""})
        codecs.append(codec);
    EXPECT_EQ(video["CompressionTypes"], codecs);
    EXPECT_EQ(video["FPSMax"].asInt(), 30);
    EXPECT_TRUE(capability[0]["MainFormat"][0]["AudioEnable"].asBool());
    EXPECT_EQ(capability[0]["ExtraFormat"], capability[0]["MainFormat"]);
    Json::Value all;
    ASSERT_TRUE(camera.config->getConfig("ALL", all));
    EXPECT_EQ(all, capability);
    Json::Value cached;
    cache->GetCurCapabilityInfo(cached);
    EXPECT_EQ(cached, capability);

    Json::Value base;
    ASSERT_TRUE(camera.config->getConfig("Base", base));
    EXPECT_EQ(base["Manufacturer"].asString(), "CPRNC");
    camera.http.on(kList + "Image.I0.RateControl", xlsim::ScriptedReply::text("", 500));
    Json::Value filled;
    EXPECT_FALSE(camera.config->getConfig("Base", filled));
    EXPECT_EQ(filled["ModelName"].asString(), "CP-RNP-10");
    EXPECT_FALSE(camera.config->getConfig("ChannelTitle", filled));
    int result = 0;
    EXPECT_FALSE(camera.config->setConfig("Base", base, result, 0));
}

TEST(CPRNC, EncodeIsReadAsTheCameraHasItAndWrittenBackUnchanged) {
    CprncCamera camera("127.0.0.113", "CP-RNP-10");
    Json::Value encode;
    ASSERT_TRUE(camera.config->getConfig("Encode", encode));
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0]["Video"];
    const Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0]["Video"];
    EXPECT_EQ(main["Width"].asInt(), 1280);
    EXPECT_EQ(main["Height"].asInt(), 720);
    EXPECT_EQ(main["FPS"].asInt(), 25);
    EXPECT_EQ(main["BitRate"].asInt(), 2048);
    EXPECT_EQ(main["BitRateControl"].asString(), "CBR");
    EXPECT_EQ(main["Compression"].asString(), "H.264");
    EXPECT_EQ(extra["Width"].asInt(), 640);
    EXPECT_EQ(extra["Height"].asInt(), 360);
    EXPECT_EQ(extra["FPS"].asInt(), 10);
    EXPECT_EQ(extra["BitRate"].asInt(), 512);
    EXPECT_EQ(extra["BitRateControl"].asString(), "VBR");  // only "cbr" is constant

    const std::string both = kUpdate +
                             "Image.I0.Appearance.H264Bitrate=2048&Framerate.H264=25&"
                             "Image.I0.Appearance.H264_2Bitrate=512&Framerate.H264_2=10&"
                             "Image.I0.Appearance.Resolution=disable,720p,640x360";
    const auto video = [](Json::Value& t, const char* stream) -> Json::Value& {
        return t["Encode"][0][stream][0]["Video"];
    };
    struct Case {
        const char* what;
        std::function<void(Json::Value&)> change;
        bool answer;
        std::vector<std::string> wire;
    };
    const Case cases[] = {
        {"unchanged", [](Json::Value&) {}, true, {both}},
        {"main to 1024x768, which the camera takes as xga",
         [&](Json::Value& t) {
             video(t, "MainFormat")["Width"] = 1024;
             video(t, "MainFormat")["Height"] = 768;
         },
         true,
         {kUpdate + "Image.I0.Appearance.H264Bitrate=2048&Framerate.H264=25&Image.I0.Appearance.H264_2Bitrate=512&"
                    "Framerate.H264_2=10&Image.I0.Appearance.Resolution=disable,xga,640x360"}},
        {"a size without a row", [&](Json::Value& t) { video(t, "MainFormat")["Height"] = 1000; }, false, {}},
        // One stream written: the other keeps the camera's current entry in the list.
        {"main alone",
         [](Json::Value& t) { t["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false; },
         true,
         {kList + "Image.I0.Appearance", kUpdate + "Image.I0.Appearance.H264Bitrate=2048&Framerate.H264=25&"
                                                   "Image.I0.Appearance.Resolution=disable,720p,640x360"}},
        {"extra alone",
         [](Json::Value& t) { t["Encode"][0]["MainFormat"][0]["VideoEnable"] = false; },
         true,
         {kList + "Image.I0.Appearance", kUpdate + "Image.I0.Appearance.H264_2Bitrate=512&Framerate.H264_2=10&"
                                                   "Image.I0.Appearance.Resolution=disable,1280x720,640x360"}},
        {"neither",
         [](Json::Value& t) {
             t["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
             t["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
         },
         true,
         {kUpdate}},
        {"no Encode", [](Json::Value& t) { t = Json::Value(Json::arrayValue); }, false, {}},
    };
    int result = 0;
    for (const Case& c : cases) {
        Json::Value table = encode;
        c.change(table);
        const size_t before = camera.http.requests().size();
        EXPECT_EQ(camera.config->setConfig("Encode", table, result, 0), c.answer) << c.what;
        EXPECT_EQ(xltest::targetsSince(camera.http, before), c.wire) << c.what;
    }
    size_t before = camera.http.requests().size();
    EXPECT_TRUE(camera.config->setConfig("EncodeAll", encode, result, 0));  // any name that begins so
    EXPECT_EQ(xltest::targetsSince(camera.http, before), (std::vector<std::string>{both}));
    camera.http.on("/cgi-bin/admin/param.cgi?action=update*", xlsim::ScriptedReply::text("", 500));
    EXPECT_FALSE(camera.config->setConfig("Encode", encode, result, 0));

    // The camera's 4:3 texts read as their own sizes, though they are written with the row's tag.
    camera.http.on(kList + "Image.I0.Appearance&group=Image.I0.RateControl&group=Framerate",
                   xlsim::ScriptedReply::text("root.Image.I0.Appearance.Resolution=disable,1024x768,800x600\n"));
    ASSERT_TRUE(camera.config->getConfig("Encode", encode));
    EXPECT_EQ(video(encode, "MainFormat")["Height"].asInt(), 768);
    EXPECT_EQ(video(encode, "ExtraFormat")["Height"].asInt(), 600);
    EXPECT_EQ(video(encode, "MainFormat")["BitRate"].asInt(), 0);  // a line the camera left out reads as 0
    // A switched-off stream reads without a compression or a size, and is refused on writing.
    camera.http.on(kList + "Image.I0.Appearance&group=Image.I0.RateControl&group=Framerate",
                   xlsim::ScriptedReply::text("root.Image.I0.Appearance.Resolution=disable,1280x720,disable\n"));
    ASSERT_TRUE(camera.config->getConfig("Encode", encode));
    EXPECT_FALSE(video(encode, "ExtraFormat").isMember("Compression"));
    EXPECT_FALSE(video(encode, "ExtraFormat").isMember("Width"));
    before = camera.http.requests().size();
    EXPECT_FALSE(camera.config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(camera.http.requests().size(), before);
}

TEST(CPRNC, TheFrameSkipModelReadsAndWritesItsRateAsAnIndex) {
    CprncCamera camera("127.0.0.114", "CP-RNP-12D");
    Json::Value encode;
    ASSERT_TRUE(camera.config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["FPS"].asInt(), 12);
    EXPECT_EQ(encode["Encode"][0]["ExtraFormat"][0]["Video"]["FPS"].asInt(), 12);

    // The nearest rate's index, the lower rate on a tie: 10 lies between 8 and 12.
    const std::pair<int, int> rates[] = {{12, 4}, {30, 0}, {10, 5}, {7, 6}, {3, 2}, {0, 3}, {1000, 0}};
    for (const auto& [rate, index] : rates) {
        EXPECT_EQ(CCPRNCConfigOprManager::frameSkipIndex(rate), index) << rate;
        Json::Value table = encode;
        table["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = rate;
        const size_t before = camera.http.requests().size();
        int result = 0;
        ASSERT_TRUE(camera.config->setConfig("Encode", table, result, 0));
        EXPECT_EQ(xltest::targetsSince(camera.http, before),
                  (std::vector<std::string>{
                      kUpdate + "Image.I0.Appearance.H264Bitrate=2048&Frameskip.H264=" + std::to_string(index) +
                      "&Image.I0.Appearance.H264_2Bitrate=512&"
                      "Image.I0.Appearance.Resolution=disable,720p,640x360"}))
            << rate;
    }
    camera.http.on(kList + "Image.I0.Appearance&group=Image.I0.RateControl&group=Frameskip",
                   xlsim::ScriptedReply::text("root." + kAppearance + "root.Frameskip.H264=9\n"));
    ASSERT_TRUE(camera.config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["FPS"].asInt(), 0);  // no rate for that index
}

}  // namespace
