// The first brands, AXIS and "General", as a host reaches them through their class IDs: each call against the
// scripted camera (or the simulated RTSP camera) and the exact wire text it must send.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "TestContent.h"
#include "adapters/brands/axis/AXIS.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IEventManager;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

ServerInfo recordOf(const std::string& address, uint16_t port) {
    ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = "root";
    info.password = "pa ss";
    return info;
}

struct FrameCount {
    std::atomic<int> frames{0};
    std::atomic<int> channel{-1};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (frame.valid()) {
            channel = frame.getChannel();
            ++frames;
        }
    }
    Quelto::Stream::IStreamSource::FrameProc proc() { return {&FrameCount::onFrame, this}; }
};

const std::vector<uint8_t>& h264() {
    static const std::vector<uint8_t> content = [] {
        xlsim::TemporaryFolder folder;
        return xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
    }();
    return content;
}

// ---- AXIS

const std::string kProfileS0 =
    "videocodec=h264&resolution=1280x720&compression=30&fps=0&videokeyframeinterval=32&videobitrate=0";
const std::string kProfileS1 = "videocodec=h264&resolution=704x480&compression=60&fps=12&videobitrate=512";

// An AXIS camera as its CGIs answer.
struct AxisCamera {
    explicit AxisCamera(const char* address) : http(address) {
        http.requireAuth({xlsim::Auth::digest, "root", "pa ss"});
        http.on("/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr",
                xlsim::ScriptedReply::text("root.brand.prodnbr=P5534\n"));
        http.on("/axis-cgi/param.cgi?action=list&group=Properties.Image",
                xlsim::ScriptedReply::text("root.Properties.Image.Format=jpeg,mjpeg,h264\n"
                                           "root.Properties.Image.Resolution=1280x720,800x480,1024x640,1280x960,"
                                           "1000x700,800x600,704x480,320x240\n"));
        http.on("/axis-cgi/param.cgi?action=list&group=StreamProfile.S0.Parameters",
                xlsim::ScriptedReply::text("root.StreamProfile.S0.Parameters=" + kProfileS0 + "\n"));
        http.on("/axis-cgi/param.cgi?action=list&group=StreamProfile.S1.Parameters",
                xlsim::ScriptedReply::text("root.StreamProfile.S1.Parameters=" + kProfileS1 + "\n"));
        http.on("/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String",
                xlsim::ScriptedReply::text("root.Image.I0.Text.String=Gate A&B\n"));
        http.on("/axis-cgi/operator/param.cgi?action=list&group=Motion",
                xlsim::ScriptedReply::text("root.Motion.M0.Name=Window\nroot.Motion.M0.Sensitivity=70\n"
                                           "root.Motion.M1.Sensitivity=40\nroot.Motion.M2.Sensitivity=90\n"));
        http.on("/axis-cgi/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/axis-cgi/operator/param.cgi?action=update*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/axis-cgi/date.cgi*", xlsim::ScriptedReply::text("OK\n"));
        http.on("/axis-cgi/com/ptz.cgi*", xlsim::ScriptedReply::text("", 204));
    }
    ServerInfo record() const { return recordOf(http.address(), http.port()); }
    // The targets the camera took since `from` (the 401 rounds of each request left out).
    std::vector<std::string> takenSince(size_t from) const {
        std::vector<std::string> taken;
        const auto requests = http.requests();
        for (size_t i = from; i < requests.size(); ++i)
            if (!requests[i].header("Authorization").empty())
                taken.push_back(requests[i].target);
        return taken;
    }
    xlsim::ScriptedCamera http;
};

TEST(AXIS, LogsInThroughItsClassIdAndReadsItsTablesOnce) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.61");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    ASSERT_FALSE(client.empty());
    // The configuration manager read its four tables at creation: five GETs, each after a 401 round.
    EXPECT_EQ(camera.takenSince(0),
              (std::vector<std::string>{"/axis-cgi/param.cgi?action=list&group=root.brand.prodnbr",
                                        "/axis-cgi/param.cgi?action=list&group=Properties.Image",
                                        "/axis-cgi/param.cgi?action=list&group=StreamProfile.S0.Parameters",
                                        "/axis-cgi/param.cgi?action=list&group=StreamProfile.S1.Parameters",
                                        "/axis-cgi/param.cgi?action=list&group=root.Image.I0.Text.String"}));
    EXPECT_TRUE(client->login());
    std::string model;
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.61")->GetModelName(model));
    EXPECT_EQ(model, "P5534");

    auto murrel = getComponentInstance<Quelto::Manager::IMurrel>(ClassID("AXIS"), ServerInfo::none);
    EXPECT_TRUE(murrel.empty());  // no factory offers it; the client's getter does
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_FALSE(adapter->getIMurrelManager()->reboot());

    // A wrong password keeps the client logged out.
    AxisCamera locked("127.0.0.62");
    ServerInfo wrong = locked.record();
    wrong.password = "other";
    TComPtr<IClient> refused = createClient(ClassID("AXIS"), wrong);
    ASSERT_FALSE(refused.empty());
    EXPECT_FALSE(refused->login());
}

TEST(AXIS, EveryPtzCallSendsItsStepOrNothing) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.63");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("AXIS"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* axis = dynamic_cast<RPC::HttpRtsp::CAXISPtzCtrl*>(ptz.get());
    ASSERT_NE(axis, nullptr);
    using Space = Quelto::Comm::IPtz::Space;
    struct Case {
        const char* what;
        std::function<bool()> call;
        bool answer;
        std::vector<std::string> wire;
    };
    const auto json = [](const char* member, const char* cmd, int speed) {
        Json::Value command;
        command[member]["cmd"] = cmd;
        if (speed >= 0)
            command["Speed"] = speed;
        return command;
    };
    const std::string p = "/axis-cgi/com/ptz.cgi?";
    const Case cases[] = {
        {"pan right 0.5",
         [&] { return ptz->moveContinuously(Space(0.5f, 0, 0), 0); },
         true,
         {p + "move=right&speed=48"}},
        {"left up 0.9",
         [&] { return ptz->moveContinuously(Space(-0.2f, 0.9f, 0), 0); },
         true,
         {p + "move=upleft&speed=84"}},
        {"zoom out", [&] { return ptz->moveContinuously(Space(0, 0, -1), 0); }, true, {p + "rzoom=-100"}},
        {"zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); }, false, {}},
        {"stop", [&] { return ptz->stopMove(); }, true, {p}},
        {"preset set", [&] { return ptz->setPreset(3, "x"); }, true, {p + "setserverpresetno=3"}},
        {"preset go", [&] { return ptz->gotoPreset(4); }, true, {p + "gotoserverpresetno=4"}},
        {"preset clean", [&] { return ptz->removePreset(5); }, true, {p + "removeserverpresetno=5"}},
        {"preset below 0", [&] { return ptz->gotoPreset(-1); }, false, {}},
        {"focus near", [&] { return ptz->focusManually(0.3f); }, true, {p + "rfocus=100"}},
        {"iris small", [&] { return ptz->adjustIris(-1); }, true, {p + "riris=-100"}},
        {"iris 0", [&] { return ptz->adjustIris(0); }, false, {}},
        {"moving",
         [&] {
             bool moving = true;
             return ptz->isMoving(moving);
         },
         false,
         {}},
        {"pan without speed",
         [&] {
             auto c = json("Pan", "Down", -1);
             return axis->start(0, c);
         },
         true,
         {p + "move=down&speed=0"}},
        {"unknown pan word",
         [&] {
             auto c = json("Pan", "Sideways", 2);
             return axis->start(0, c);
         },
         true,
         {p + "move=stop&speed=24"}},
        {"unknown zoom word",
         [&] {
             auto c = json("Zoom", "Far", 2);
             return axis->start(0, c);
         },
         false,
         {}},
        {"no member",
         [&] {
             Json::Value c(Json::objectValue);
             return axis->start(0, c);
         },
         false,
         {}},
        {"absolute", [&] { return ptz->moveAbsolutely(Space(0, 0, 0)); }, false, {}},
    };
    for (const Case& c : cases) {
        const size_t before = camera.http.requests().size();
        EXPECT_EQ(c.call(), c.answer) << c.what;
        EXPECT_EQ(camera.takenSince(before), c.wire) << c.what;
    }
    camera.http.on("/axis-cgi/com/ptz.cgi*", xlsim::ScriptedReply::text("no", 403));
    EXPECT_FALSE(ptz->gotoPreset(1));  // a refused command is false
}

TEST(AXIS, TablesReadAsTheCameraHasThemAndAreWrittenBackUnchanged) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.64");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("AXIS"), ServerInfo::none);
    ASSERT_FALSE(config.empty());

    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    Json::Value names(Json::arrayValue);
    for (const char* name : {"1_3M", "720P", "SVGA", "SVGA", "D1", "QVGA"})  // 1000x700 unknown, 1024x640 unsupported
        names.append(name);
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"], names);
    EXPECT_EQ(capability[0]["ExtraFormat"], capability[0]["MainFormat"]);
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["FPSMax"].asInt(), 30);

    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0]["Video"];
    EXPECT_EQ(main["Compression"].asString(), "h264");
    EXPECT_EQ(main["Quality"].asInt(), 5);
    EXPECT_EQ(main["Width"].asInt(), 1280);
    EXPECT_EQ(main["FPS"].asInt(), 30);
    EXPECT_EQ(main["BitRate"].asInt(), 2048);
    EXPECT_EQ(main["BitRateControl"].asString(), "VBR");
    EXPECT_EQ(main["GOP"].asInt(), 32);
    const Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0]["Video"];
    EXPECT_EQ(extra["Height"].asInt(), 576);  // 704x480 is measured as D1's 704x576
    EXPECT_EQ(extra["GOP"].asInt(), 2);
    EXPECT_EQ(extra["BitRateControl"].asString(), "CBR");

    int result = 7;
    size_t before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(result, 7);
    EXPECT_EQ(
        camera.takenSince(before),
        (std::vector<std::string>{
            "/axis-cgi/param.cgi?action=update&root_StreamProfile_S0_Parameters=resolution=1280x720%26fps=30"
            "%26h264profile=main%26videobitrate=2048%26videocodec=h264%26videokeyframeinterval=32%26compression=20"
            "&root_StreamProfile_S1_Parameters=resolution=704x480%26fps=12%26h264profile=main%26videobitrate=512"
            "%26videocodec=h264%26videokeyframeinterval=2%26compression=60"}));

    Json::Value svga = encode;
    svga["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 800;
    svga["Encode"][0]["MainFormat"][0]["Video"]["Height"] = 600;
    svga["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("Encode", svga, result, 0));
    const auto sent = camera.takenSince(before);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("S0_Parameters=resolution=800x600%26"), std::string::npos);  // the camera's own 800x600
    EXPECT_EQ(sent[0].find("S1_Parameters"), std::string::npos);
    Json::Value odd = encode;
    odd["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 1000;
    before = camera.http.requests().size();
    EXPECT_FALSE(config->setConfig("Encode", odd, result, 0));
    EXPECT_EQ(camera.http.requests().size(), before);

    Json::Value title;
    ASSERT_TRUE(config->getConfig("ChannelTitle", title));
    EXPECT_EQ(title["ChannelTitle"][0]["Name"].asString(), "Gate A&B");  // the whole line
    before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("ChannelTitle", title, result, 0));
    EXPECT_EQ(camera.takenSince(before),
              (std::vector<std::string>{"/axis-cgi/param.cgi?action=update&root.Image.I0.Text.String=Gate%20A%26B"}));

    Json::Value motion;
    ASSERT_TRUE(config->getConfig("MotionDetect", motion));
    EXPECT_TRUE(motion["MotionDetect"]["Enable"].asBool());
    EXPECT_EQ(motion["MotionDetect"]["Level"].size(), 3u);
    motion["MotionDetect"]["Level"] = Json::Value(Json::arrayValue);
    motion["MotionDetect"]["Level"].append(70);
    motion["MotionDetect"]["Level"].append(40);
    before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("MotionDetect", motion, result, 0));
    EXPECT_EQ(camera.takenSince(before),
              (std::vector<std::string>{"/axis-cgi/operator/param.cgi?action=list&group=Motion",
                                        "/axis-cgi/operator/param.cgi?action=update&root.Motion.M0.Sensitivity=70"
                                        "&root.Motion.M1.Sensitivity=40&root.Motion.M2.Sensitivity=70"}));
    motion["MotionDetect"]["Level"] = Json::Value(Json::arrayValue);
    EXPECT_FALSE(config->setConfig("MotionDetect", motion, result, 0));

    Json::Value none;
    for (const char* refused : {"VideoColor", "VideoWidget", "Network"})
        EXPECT_FALSE(config->getConfig(refused, none)) << refused;
    EXPECT_FALSE(config->setConfig("Network", none, result, 0));
    Json::Value all;
    ASSERT_TRUE(config->getConfig("ALL", all));
    EXPECT_EQ(all["Manufacturer"].asString(), "AXIS");
    EXPECT_EQ(config->getVersion().name, "HttpRtsp::CAXISConfigOprManager");
}

TEST(AXIS, TheClientSetsTheClockUnlessTheCameraSyncsByNtp) {
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.65");
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    const Quelto::Bascor::CTime time = Quelto::Bascor::CTime::breakTime(1400685328);  // 2014-05-21 15:15:28 UTC
    const std::string expected = "/axis-cgi/date.cgi?action=set&year=" + std::to_string(time.year) +
                                 "&month=" + std::to_string(time.month) + "&day=" + std::to_string(time.day) +
                                 "&hour=" + std::to_string(time.hour) + "&minute=" + std::to_string(time.minute) +
                                 "&second=" + std::to_string(time.second);
    size_t before = camera.http.requests().size();
    ASSERT_TRUE(client->setCurrentTime(time, 0));
    EXPECT_EQ(camera.takenSince(before), (std::vector<std::string>{expected}));
    camera.http.on("/axis-cgi/date.cgi*", xlsim::ScriptedReply::text("Not allowed when NTP sync is enabled\n"));
    EXPECT_FALSE(client->setCurrentTime(time, 0));
}

TEST(AXIS, MotionLevelsOfOneReadReportStartsAndTheirEnd) {
    RPC::HttpRtsp::initComponentLibrary();
    for (const char* qop : {"auth", ""}) {  // a camera that offers no qop gets RFC 2069's answer
        AxisCamera camera(*qop ? "127.0.0.66" : "127.0.0.67");
        camera.http.requireAuth({xlsim::Auth::digest, "root", "pa ss", "AXIS_ACCC8E", qop});
        xlsim::ScriptedReply stream;
        stream.hold = true;
        stream.contentType = "multipart/x-mixed-replace;boundary=--axismdb";
        camera.http.on(RPC::HttpRtsp::CAXISEventHandle::kMotionUri, stream);
        TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
        auto events = getComponentInstance<IEventManager>(ClassID("AXIS"), ServerInfo::none);
        ASSERT_FALSE(events.empty());

        struct Host {
            std::mutex mutex;
            std::vector<int> actions;
            void onEvent(std::string code, int index, IEventManager::Action action, const Json::Value*,
                         const Json::Value*) {
                std::lock_guard lock(mutex);
                if (code == "VideoMotion" && index == 0)
                    actions.push_back(action);
            }
            size_t count() {
                std::lock_guard lock(mutex);
                return actions.size();
            }
        } host;
        const IEventManager::EventProc proc(&Host::onEvent, &host);
        ASSERT_TRUE(events->attach(proc));
        EXPECT_FALSE(events->attach(proc));  // attached already
        ASSERT_TRUE(camera.http.waitForHeld(1, 5s)) << qop;
        const auto motionRequests = camera.http.requests();
        const std::string authorization = motionRequests.back().header("Authorization");
        EXPECT_EQ(authorization.find("qop=") == std::string::npos, std::string(qop).empty()) << authorization;
        EXPECT_EQ(motionRequests.back().header("Host"), "0.0.0.0:0");

        const std::string three =
            "--axismdb\r\nContent-Type: text/plain\r\n\r\ngroup=0;level=50;threshold=20;"
            "group=1;level=20;threshold=20;group=2;level=90;threshold=30;\r\n";
        const std::string two =
            "--axismdb\r\n\r\nlevel=50;threshold=20;level=5;threshold=20;level=90;threshold=30;\r\n";
        camera.http.sendHeld(three);
        ASSERT_TRUE(xltest::waitFor([&] { return host.count() >= 1; }));
        std::this_thread::sleep_for(900ms);
        camera.http.sendHeld(three);  // motion on another tick: another start
        ASSERT_TRUE(xltest::waitFor([&] { return host.count() >= 2; }));
        std::this_thread::sleep_for(900ms);
        camera.http.sendHeld(two);
        ASSERT_TRUE(xltest::waitFor([&] { return host.count() >= 3; }));
        {
            std::lock_guard lock(host.mutex);
            EXPECT_EQ(host.actions, (std::vector<int>{0, 0, 1}));
        }
        ASSERT_TRUE(events->detach(proc, true));
        EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }));
    }
}

TEST(AXIS, StreamsTheQualityProfileOfTheCachedPort) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    AxisCamera camera("127.0.0.68");
    xlsim::CameraOptions options;
    options.address = "127.0.0.68";
    options.port = 554;  // AXIS stores no RTSP port: it plays on 554
    options.credentials = {xlsim::Auth::digest, "root", "pa ss"};
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(
        xlsim::Stream{.path = "/axis-media/media.amp?streamprofile=Quality", .tracks = {xlsim::h264Track(h264())}});
    rtsp.start();
    TComPtr<IClient> client = createClient(ClassID("AXIS"), camera.record());
    auto live = getComponentInstance<Quelto::Stream::IStreamSource>(
        ClassID("AXIS.MediaRealStream"), ServerInfo::none, 2, Quelto::Stream::StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    FrameCount host;
    ASSERT_TRUE(live->start(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }));
    EXPECT_EQ(host.channel, 2);
    EXPECT_EQ(rtsp.requests().front().uri, "rtsp://127.0.0.68:554/axis-media/media.amp?streamprofile=Quality");
    ASSERT_TRUE(live->stop(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
}

// ---- General

TEST(General, PlaysTheUrlTheHostGivesAndRefusesWithoutOne) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.69";
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = "/live", .tracks = {xlsim::h264Track(h264())}});
    rtsp.start();
    const std::string url = rtsp.url("/live");
    ServerInfo record;
    record.url = url;
    TComPtr<IClient> client = createClient(ClassID("General"), record);
    ASSERT_FALSE(client.empty());
    EXPECT_TRUE(client->login());  // the URL's host accepts a connection

    auto byUrl = getComponentInstance<Quelto::Stream::IStreamSource>(ClassID("General.MediaRealStream"),
                                                                     ServerInfo::none, url.c_str(), 0);
    ASSERT_FALSE(byUrl.empty());
    FrameCount host;
    ASSERT_TRUE(byUrl->start(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }));
    EXPECT_TRUE(byUrl->stop(host.proc()));

    // Made without a protocol, the source has no URL until the host gives one.
    auto bare = getComponentInstance<Quelto::Stream::IStreamSource>(
        ClassID("General.MediaRealStream"), ServerInfo::none, 0, Quelto::Stream::StreamType::kStreamMain,
        std::string("rule"));
    ASSERT_FALSE(bare.empty());
    FrameCount none;
    EXPECT_FALSE(bare->start(none.proc()));
    Json::Value options2;
    options2["MainUrl"] = url;
    ASSERT_TRUE(bare->setOptions(options2));
    EXPECT_TRUE(bare->start(none.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return none.frames > 0; }));
    EXPECT_TRUE(bare->stop(none.proc()));

    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("General"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value table;
    EXPECT_FALSE(config->getConfig("Encode", table));
    EXPECT_TRUE(config->getConfig("ALL", table));
    EXPECT_TRUE(table.isNull());
}

TEST(General, LoginTestsTheUrlsHostOnItsOwnPortOr554) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.70";
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.start();
    ServerInfo record;
    record.url = "rtsp://admin:pass@127.0.0.70/stream1";  // no port: 554, and the user information is skipped
    TComPtr<IClient> client = createClient(ClassID("General"), record);
    EXPECT_TRUE(client->login());
    record.url = "rtsp://127.0.0.71:554/stream1";
    TComPtr<IClient> unreachable = createClient(ClassID("General"), record);
    EXPECT_FALSE(unreachable->login());
}

TEST(General, PlaysARecordingOverItsPathsRange) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.72";
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = "/record", .tracks = {xlsim::h264Track(h264())}});
    rtsp.start();
    ServerInfo record;
    record.url = rtsp.url("/record");
    TComPtr<IClient> client = createClient(ClassID("General"), record);
    auto recording = getComponentInstance<Quelto::Stream::IStreamSource>(
        ClassID("General.MediaFileStream"), ServerInfo::none,
        std::string("2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3"), 0);
    ASSERT_FALSE(recording.empty());
    Json::Value url;
    url["Url"] = rtsp.url("/record");
    ASSERT_TRUE(recording->setOptions(url));
    FrameCount host;
    ASSERT_TRUE(recording->start(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }));
    EXPECT_EQ(host.channel, 3);
    const auto requests = rtsp.requests();
    bool ranged = false;
    for (const auto& request : requests)
        ranged = ranged ||
                 (request.method == "PLAY" && request.header("Range").find("20140521T101500Z") != std::string::npos);
    EXPECT_TRUE(ranged);
    EXPECT_TRUE(recording->stop(host.proc()));
    EXPECT_FALSE(recording->stop(host.proc()));
}

}  // namespace
