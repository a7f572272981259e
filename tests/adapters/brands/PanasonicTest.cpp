// Panasonic through its class IDs against the scripted camera: the stream each model and codec plays, each PTZ
// command's requests, the set-up that makes the camera push motion to port 8686 and the pulse each push gives,
// the snapshots wrapped in the private frame format, and the tables read from the camera's settings text and
// written back with the exact request. The device control, which no factory offers, is reached through the
// client.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "LiveStreamCheck.h"
#include "ScriptedCamera.h"
#include "adapters/brands/panasonic/Panasonic.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
#include "xenolink/LastError.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Manager::IEventManager;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using xltest::Call;
using xltest::runTable;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// The camera's settings text: the extra stream's keys and the MPEG-4 family first, so that a key found inside a
// longer one ("FPRIORITY" in "H264FPRIORITY", "H264BWC" in "H264BWC_2") would show.
std::string settings(const char* mode, const char* ratio, const char* svga = "0") {
    return std::string(
               "H264BWC_2=\"512\"\r\nH264SIZE_2=\"640\"\r\nH264FPRIORITY_2=\"0\"\r\nH264NRFRAMERATE_2=\"15\"\r\n"
               "FPRIORITY=\"1\"\r\nMPEGBWC=\"1024\"\r\nMPEGSIZE=\"640\"\r\nNRFRAMERATE=\"10\"\r\n"
               "MPEGBWC_2=\"768\"\r\nMPEGSIZE_2=\"320\"\r\nFPRIORITY_2=\"1\"\r\nNRFRAMERATE_2=\"5\"\r\n"
               "H264BWC=\"2048\"\r\nH264SIZE=\"1280\"\r\nH264FPRIORITY=\"1\"\r\nH264NRFRAMERATE=\"25\"\r\n"
               "IMAGERATIO=\"") +
           ratio + "\"\r\nIMAGESVGA=\"" + svga + "\"\r\nSTREAMMODE=\"" + mode + "\"\r\nOSDNAME=\"Gate 1\"\r\n";
}

struct PanasonicCamera {
    explicit PanasonicCamera(const char* address, const char* model = "WV-SC385") : http(address) {
        http.on("/cgi-bin/getinfo?FILE=1",
                xlsim::ScriptedReply::text(std::string("MAC=00-80-45-00-00-01\r\nNAME=") + model + "\r\nSOFT=1.0\r\n"));
        setSettings(settings("1", "16_9"));
        http.on("/cgi-bin/setdata?*", xlsim::ScriptedReply::text("OK\r\n"));
        http.on("/cgi-bin/set_basic?*", xlsim::ScriptedReply::text("OK\r\n"));
        http.on("/cgi-bin/camctrl?*", xlsim::ScriptedReply::text("OK\r\n"));
        http.on("/cgi-bin/directctrl?*", xlsim::ScriptedReply::text("OK\r\n"));
        http.on("/cgi-bin/set_preposi?*", xlsim::ScriptedReply::text("OK\r\n"));
        http.on("/cgi-bin/set?*", xlsim::ScriptedReply::text("OK\r\n"));
    }
    void setSettings(const std::string& text) { http.on("/cgi-bin/setdata", xlsim::ScriptedReply::text(text)); }
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port()); }
    CHttpRtspDeviceBaseInfo& cache() const { return *CHttpRtspDeviceBaseInfo::instance(http.address()); }
    xlsim::ScriptedCamera http;
};

Json::Value stream(const char* compression, int width, int fps, const char* control, int bitRate) {
    Json::Value value;
    value["VideoEnable"] = true;
    Json::Value& video = value["Video"];
    if (compression != nullptr)
        video["Compression"] = compression;
    video["Width"] = width;
    video["FPS"] = fps;
    video["BitRateControl"] = control;
    video["BitRate"] = bitRate;
    return value;
}

Json::Value encodeTable(const Json::Value& main, const Json::Value& extra) {
    Json::Value table;
    table["Encode"][0]["MainFormat"][0] = main;
    if (!extra.isNull())
        table["Encode"][0]["ExtraFormat"][0] = extra;
    return table;
}

// ---- Streams

TEST(PanasonicStream, PlaysAfterBaseWasReadAndFollowsACodecChange) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.31");
    xltest::LiveCamera rtsp("127.0.1.31", "/MediaInput/");
    auto client = createClient(ClassID("Panasonic"), camera.record());
    ASSERT_FALSE(client.empty());
    xltest::playShared("Panasonic", Quelto::Stream::StreamType::kStreamMain, rtsp);

    // The camera goes over to MPEG-4: the write reads the encoder again, and the next stream follows.
    auto config = getComponentInstance<IConfigManager>(ClassID("Panasonic"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    camera.setSettings(settings("0", "16_9"));
    int result = 0;
    ASSERT_TRUE(config->setConfig(
        "Encode", encodeTable(stream("MPEG4", 640, 10, "VBR", 1024), stream(nullptr, 320, 5, "VBR", 768)), result, 0));
    xltest::playShared("Panasonic", Quelto::Stream::StreamType::kStreamExtra, rtsp);
    EXPECT_EQ(rtsp.asked(), (Strings{"rtsp://127.0.1.31:554/MediaInput/h264/stream_1",
                                     "rtsp://127.0.1.31:554/MediaInput/mpeg4/stream_2"}));
}

TEST(PanasonicStream, TheModelAndTheCachedCodecChooseThePath) {
    struct Case {
        const char* model;  // null: no "Base" read yet
        const char* compression;
        int type;
        int fps;
        const char* url;  // null: refused
        int frameRate;    // 0: none handed on
    };
    const Case cases[] = {
        {"WV-NS202A", "H.264", 0, 25, "rtsp://127.0.1.32:554/MediaInput/mpeg4", 25},
        {"WV-NP240", "H.264", 1, 0, "rtsp://127.0.1.32:554/MediaInput/mpeg4", 0},
        {"WV-SP306", "H.264", 1, 31, "rtsp://127.0.1.32:554/MediaInput/h264", 0},
        {"WV-SP306", "MPEG4", 0, 30, "rtsp://127.0.1.32:554/MediaInput/mpeg4", 30},
        {"WV-SC385", "H.264", 1, 1, "rtsp://127.0.1.32:554/MediaInput/h264/stream_2", 1},
        {"WV-SC385", "MPEG4", 0, 12, "rtsp://127.0.1.32:554/MediaInput/mpeg4/stream_1", 12},
        {"WV-SC385", "", 0, 0, "rtsp://127.0.1.32:554/MediaInput/h264/stream_1", 0},
        {"WV-SC385", "MJPEG", 0, 0, nullptr, 0},
        {"WV-SC385", "H.264", 2, 0, nullptr, 0},
        {nullptr, "H.264", 0, 0, nullptr, 0},
    };
    CHttpClient http(xltest::cameraRecord("127.0.1.32", 80));
    CHttpRtspDeviceBaseInfo& cache = *CHttpRtspDeviceBaseInfo::instance("127.0.1.32");
    for (const Case& c : cases) {
        Json::Value base(Json::objectValue);
        if (c.model != nullptr)
            base["ModelName"] = c.model;
        cache.UpdateAllBaselnfo(base);
        Json::Value encode;
        encode["Encode"][0]["MainFormat"][0]["Video"]["Compression"] = c.compression;
        encode["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = c.fps;
        encode["Encode"][0]["ExtraFormat"][0]["Video"]["FPS"] = c.fps;
        cache.UpdateCurVideoEncInfo(encode);
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CPanasonicMediaSession>(
            http, 0, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(c.type));
        const auto target = session->target(RPC::HttpRtsp::Kit::Camera(http), 554);
        const std::string what = std::string(c.model ? c.model : "no model") + " " + c.compression;
        if (c.url == nullptr) {
            // Nothing is played then.
            xltest::FrameCount frames;
            EXPECT_FALSE(target) << what;
            EXPECT_FALSE(session->StartMediaSession(frames.proc())) << what;
            continue;
        }
        ASSERT_TRUE(target) << what;
        EXPECT_EQ(target->url, c.url) << what;
        EXPECT_EQ(target->frameRate.value_or(0), c.frameRate) << what;
    }
}

// ---- PTZ

TEST(PanasonicPtz, EachCommandSendsItsSpeedAndThenItsMove) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.33");
    auto client = createClient(ClassID("Panasonic"), camera.record());
    auto ptz = getComponentInstance<IPtz>(ClassID("Panasonic"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* base = dynamic_cast<RPC::HttpRtsp::CHttpRtspPtzCtrlBase*>(ptz.get());
    ASSERT_NE(base, nullptr);
    const auto start = [&](Json::Value value) { return base->start(0, value); };
    Json::Value gotoFar;
    gotoFar["Preset"]["cmd"] = "Goto";
    gotoFar["Preset"]["index"] = 66;
    Json::Value clean;
    clean["Preset"]["cmd"] = "Clean";
    clean["Preset"]["index"] = 65;
    Json::Value tooFast;
    tooFast["Pan"]["cmd"] = "Left";
    tooFast["Speed"] = 9;
    const std::string c = "/cgi-bin/camctrl?";
    const std::string d = "/cgi-bin/directctrl?";
    using Space = IPtz::Space;
    runTable(
        camera.http,
        {
            {"right 0.5",
             [&] { return ptz->moveContinuously(Space(0.5f, 0, 0), 0); },
             true,
             {d + "pan=8&tilt=0", c + "pan=2&tilt=0"}},
            {"right down 0.3",
             [&] { return ptz->moveContinuously(Space(0.3f, -0.3f, 0), 0); },
             true,
             {d + "pan=4&tilt=4", c + "pan=1&tilt=1"}},
            {"left up, beyond 1",
             [&] { return ptz->moveContinuously(Space(-2, 3, 0), 0); },
             true,
             {d + "pan=-16&tilt=-16", c + "pan=-4&tilt=-4"}},
            {"right 1",
             [&] { return ptz->moveContinuously(Space(1, 0, 0), 0); },
             true,
             {d + "pan=16&tilt=0", c + "pan=4&tilt=0"}},
            {"up 0.1",
             [&] { return ptz->moveContinuously(Space(0, 0.1f, 0), 0); },
             true,
             {d + "pan=0&tilt=-2", c + "pan=0&tilt=-1"}},
            {"wide 0.5",
             [&] { return ptz->moveContinuously(Space(0, 0, -0.5f), 0); },
             true,
             {d + "zoom=-2", c + "zoom=-3"}},
            {"tele 1", [&] { return ptz->moveContinuously(Space(0, 0, 1), 0); }, true, {d + "zoom=4", c + "zoom=3"}},
            {"zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); }, false, {}},
            {"stop sends nothing", [&] { return ptz->stopMove(); }, true, {}},
            {"focus far 0.2", [&] { return ptz->focusManually(-0.2f); }, true, {d + "focus=-1", c + "focus=-3"}},
            {"focus near 5", [&] { return ptz->focusManually(5); }, true, {d + "focus=4", c + "focus=3"}},
            {"iris large", [&] { return ptz->adjustIris(1); }, true, {c + "iris=2"}},
            {"iris small", [&] { return ptz->adjustIris(-0.5f); }, true, {c + "iris=-2"}},
            {"iris 0", [&] { return ptz->adjustIris(0); }, false, {}},
            {"set 5",
             [&] { return ptz->setPreset(5, "Gate"); },
             true,
             {"/cgi-bin/set_preposi?presetset=5&preposiid_display=1&stoptime=10"}},
            {"goto 16", [&] { return ptz->gotoPreset(16); }, true, {c + "preset=16&Language=12"}},
            {"goto 17", [&] { return ptz->gotoPreset(17); }, false, {}},
            {"goto -1", [&] { return ptz->gotoPreset(-1); }, false, {}},
            {"remove", [&] { return ptz->removePreset(1); }, false, {}},
            {"home", [&] { return ptz->gotoHomePosition(); }, false, {}},
            {"command: goto 66", [&] { return start(gotoFar); }, false, {}},
            {"command: clean 65", [&] { return start(clean); }, true, {c + "presetdel=65"}},
            {"command: speed 9", [&] { return start(tooFast); }, false, {}},
        });

    // What the camera lacks is a plain false: the host's last error stays as it was.
    Quelto::Bascor::setLastError(0);
    bool moving = true;
    EXPECT_FALSE(ptz->isMoving(moving));
    EXPECT_FALSE(ptz->startTour(1));
    EXPECT_FALSE(ptz->moveAbsolutely(Space(1, 1, 1)));
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);

    // A refused speed request stops the command before its move; an error status is a failure.
    camera.http.on("/cgi-bin/directctrl?*", xlsim::ScriptedReply::text("", 500));
    runTable(
        camera.http,
        {{"speed refused", [&] { return ptz->moveContinuously(Space(1, 0, 0), 0); }, false, {d + "pan=16&tilt=0"}}});
    camera.http.on("/cgi-bin/camctrl?*", xlsim::ScriptedReply::text("", 403));
    runTable(camera.http, {{"move refused", [&] { return ptz->gotoPreset(1); }, false, {c + "preset=1&Language=12"}}});
}

// ---- Alarms

const std::string kSetUp =
    "/cgi-bin/set?Func=ImageTransfer&MMode=128&MHttpUrl=http://127.0.0.1:8686/cgi-bin/alarm%3falmsrc%3d%25almsrc";
const std::string kStop = "/cgi-bin/set?Func=ImageTransfer&MMode=0";

std::string pushOf(const std::string& uri) { return "GET " + uri + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

TEST(PanasonicEvents, MotionPushesAreOneSecondPulsesOnTheirInput) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.34");
    auto client = createClient(ClassID("Panasonic"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Panasonic"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost first;
    xltest::EventHost second;
    size_t before = camera.http.targets().size();
    ASSERT_TRUE(events->attach(first.proc()));
    EXPECT_TRUE(events->attach(first.proc()));
    ASSERT_TRUE(events->attach(second.proc()));
    EXPECT_EQ(xltest::targetsSince(camera.http, before), (Strings{kSetUp}));

    // Another class, another sender, and a URI that is no alarm report nothing.
    xlsim::pushRaw("127.0.0.1", 8686, pushOf("/cgi-bin/alarm?almsrc=81"), "127.0.1.34");
    xlsim::pushRaw("127.0.0.1", 8686, pushOf("/cgi-bin/alarm?almsrc=41"), "127.0.1.99");
    xlsim::pushRaw("127.0.0.1", 8686, pushOf("/cgi-bin/other?almsrc=41"), "127.0.1.34");
    const auto sent = Clock::now();
    const auto reply = xlsim::pushRaw("127.0.0.1", 8686, pushOf("/cgi-bin/alarm?almsrc=42&Task=1"), "127.0.1.34");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_LT(Clock::now() - sent, 500ms);  // the stop comes from a timer, not from the server's thread
    // Each attached procedure is told in its turn: the second may hear the stop a moment after the first.
    ASSERT_TRUE(first.waitFor(2, 3s));
    EXPECT_GE(Clock::now() - sent, 900ms);
    ASSERT_TRUE(second.waitFor(2));
    for (const xltest::EventHost* host : {&first, &second})
        EXPECT_EQ(host->events(), (std::vector<xltest::Event>{{"MoveDetection", 1, 0}, {"MoveDetection", 1, 1}}));
    EXPECT_TRUE(events->notify("MoveDetection", 0, IEventManager::Action(0), nullptr, nullptr));
    EXPECT_EQ(first.events().size(), 2u);

    // Only the last detach tells the camera to stop pushing.
    before = camera.http.targets().size();
    ASSERT_TRUE(events->detach(first.proc(), true));
    EXPECT_TRUE(xltest::targetsSince(camera.http, before).empty());
    xlsim::pushRaw("127.0.0.1", 8686, pushOf("/cgi-bin/alarm?almsrc=41"), "127.0.1.34");
    ASSERT_TRUE(second.waitFor(4, 3s));
    EXPECT_EQ(second.events()[2], (xltest::Event{"MoveDetection", 0, 0}));
    ASSERT_TRUE(events->detach(second.proc(), true));
    EXPECT_EQ(xltest::targetsSince(camera.http, before), (Strings{kStop}));
    EXPECT_FALSE(events->detach(second.proc(), true));
}

TEST(PanasonicEvents, ARefusedSetUpLeavesNothingAttached) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.35");
    camera.http.on("/cgi-bin/set?*", xlsim::ScriptedReply::text("", 401));
    auto client = createClient(ClassID("Panasonic"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Panasonic"), ServerInfo::none);
    xltest::EventHost host;
    EXPECT_FALSE(events->attach(host.proc()));
    EXPECT_FALSE(events->detach(host.proc(), true));
}

// ---- Snapshots

// A JPEG of 640 x 480 with `padding` bytes after its frame header.
std::string jpeg(size_t padding = 16) {
    std::string picture = {'\xFF', '\xD8', '\xFF', '\xC0', '\x00', '\x11', '\x08', '\x01', '\xE0', '\x02', '\x80'};
    picture.append(padding, '\x55');
    return picture + "\xFF\xD9";
}

struct Pictures {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint32_t> sequences;
    std::vector<int> streamTypes;
    void onPicture(const Json::Value&, const Quelto::Stream::CMediaFrame& frame) {
        frames.emplace_back(frame.bytes().begin(), frame.bytes().end());
        sequences.push_back(frame.getSequence());
        streamTypes.push_back(frame.getStreamType());
    }
};

TEST(PanasonicSnapshots, EachPictureIsAFrameAndAnErrorPageOrAnUnreadablePictureIsFalse) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.36");
    const std::string target = "/cgi-bin/camera?page=20040830203157";
    camera.http.on(target, xlsim::ScriptedReply::text(jpeg()));
    auto client = createClient(ClassID("Panasonic"), camera.record());
    auto snaps = getComponentInstance<Quelto::Snapshot::ISnapManager>(ClassID("Panasonic"), ServerInfo::none);
    ASSERT_FALSE(snaps.empty());
    Pictures pictures;
    ASSERT_TRUE(snaps->attach(Json::Value(), {&Pictures::onPicture, &pictures}));
    runTable(camera.http, {{"none", [&] { return snaps->snapshot(3, 0); }, true, {}},
                           {"two", [&] { return snaps->snapshot(3, 2); }, true, {target, target}}});
    ASSERT_EQ(pictures.frames.size(), 2u);
    const std::vector<uint8_t>& frame = pictures.frames[0];
    const std::string picture = jpeg();
    ASSERT_EQ(frame.size(), 24u + 20 + picture.size() + 8);
    EXPECT_EQ(std::string(frame.begin(), frame.begin() + 4), "QLAV");
    EXPECT_EQ(frame[4], 0xFB);
    EXPECT_EQ(frame[6], 3);
    EXPECT_EQ(frame[22], 20);
    EXPECT_EQ(frame[24 + 8], 0x82);
    EXPECT_EQ(frame[24 + 12] | frame[24 + 13] << 8, 640);
    EXPECT_EQ(frame[24 + 14] | frame[24 + 15] << 8, 480);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 24 + 16, frame.begin() + 44),
              (std::vector<uint8_t>{0x81, 1, 5, 0x19}));
    EXPECT_EQ(std::string(frame.begin() + 44, frame.end() - 8), picture);
    EXPECT_EQ(std::string(frame.end() - 8, frame.end() - 4), "qlav");
    EXPECT_EQ(pictures.sequences[1], pictures.sequences[0] + 1);
    EXPECT_EQ(pictures.streamTypes[0], 4);

    // A frame header in the last eight bytes cannot be measured: dropped, the next one still fetched.
    camera.http.on(target, xlsim::ScriptedReply::text(std::string("\xFF\xD8\x00\x00\xFF\xC0\x00\x11\x08\x01", 10)));
    runTable(camera.http, {{"unmeasured", [&] { return snaps->snapshot(0, 2); }, false, {target, target}}});
    camera.http.on(target, xlsim::ScriptedReply::text("<html>busy</html>", 503));
    runTable(camera.http, {{"error page", [&] { return snaps->snapshot(0, 3); }, false, {target}}});
    EXPECT_EQ(pictures.frames.size(), 2u);
    camera.http.on(target, xlsim::ScriptedReply::text(jpeg(RPC::HttpRtsp::CPansonicSnapManager::kMaxPicture)));
    runTable(camera.http, {{"too large", [&] { return snaps->snapshot(0, 1); }, false, {target}}});
    camera.http.on(target, xlsim::ScriptedReply::text(jpeg()));
    ASSERT_TRUE(snaps->snapshot(0, 1));
    EXPECT_EQ(pictures.sequences.back(), pictures.sequences[1] + 1);
    ASSERT_TRUE(snaps->detach(Json::Value(), {}));
    ASSERT_TRUE(snaps->snapshot(0, 1));
    EXPECT_EQ(pictures.frames.size(), 3u);
}

TEST(PanasonicDeviceControl, NoFactoryOffersItAndItAsksTheCameraNothing) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.37");
    TComPtr<IClient> client = createClient(ClassID("Panasonic"), camera.record());
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    Quelto::Manager::IMurrel* murrel = adapter->getIMurrelManager();
    ASSERT_NE(dynamic_cast<RPC::HttpRtsp::CPanasonicDeviceCtrlManager*>(murrel), nullptr);
    const size_t before = camera.http.targets().size();
    std::string text;
    EXPECT_FALSE(murrel->reboot());
    EXPECT_FALSE(murrel->getSerialNo(text));
    EXPECT_EQ(camera.http.targets().size(), before);
}

// ---- Configuration

TEST(PanasonicConfig, CreationReadsBaseEncodeAndTitle) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.38");
    TComPtr<IClient> client = createClient(ClassID("Panasonic"), camera.record());
    ASSERT_FALSE(client.empty());
    EXPECT_EQ(camera.http.targets(), (Strings{"/cgi-bin/getinfo?FILE=1", "/cgi-bin/setdata", "/cgi-bin/setdata",
                                              "/cgi-bin/setdata", "/cgi-bin/setdata"}));
    auto config = getComponentInstance<IConfigManager>(ClassID("Panasonic"), ServerInfo::none);
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["Manufacturer"], "Panasonic");
    EXPECT_EQ(base["ModelName"], "WV-SC385");
    EXPECT_EQ(base["IMAGERATIO"], "16_9");
    EXPECT_EQ(base["STREAMMODE"], "1");
    Json::Value all;
    ASSERT_TRUE(config->getConfig("ALL", all));
    EXPECT_EQ(all, base);

    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0];
    EXPECT_TRUE(main["VideoEnable"].asBool());
    EXPECT_FALSE(main["AudioEnable"].asBool());
    const Json::Value& video = main["Video"];
    EXPECT_EQ(video["Compression"], "H.264");
    EXPECT_EQ(video["Width"].asInt(), 1280);
    EXPECT_EQ(video["Height"].asInt(), 720);
    EXPECT_EQ(video["BitRateControl"], "VBR");
    EXPECT_EQ(video["Quality"].asInt(), 6);
    EXPECT_EQ(video["BitRate"].asInt(), 2048);
    EXPECT_EQ(video["FPS"].asInt(), 25);
    const Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0]["Video"];
    EXPECT_EQ(extra["Width"].asInt(), 640);
    EXPECT_EQ(extra["Height"].asInt(), 360);
    EXPECT_EQ(extra["BitRateControl"], "CBR");
    EXPECT_FALSE(extra.isMember("Quality"));
    EXPECT_EQ(extra["BitRate"].asInt(), 512);

    Json::Value title;
    ASSERT_TRUE(config->getConfig("ChannelTitle", title));
    EXPECT_EQ(title["ChannelTitle"][0]["Name"], "Gate 1");

    // SVGA mode reads 1280 as 1280 x 960; an extra stream the camera does not report stays null.
    camera.setSettings("IMAGERATIO=\"16_9\"\r\nIMAGESVGA=\"1\"\r\nSTREAMMODE=\"1\"\r\nH264SIZE=\"1280\"\r\n");
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["IMAGERATIO"], "4_3_800");
    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["Height"].asInt(), 960);
    EXPECT_TRUE(encode["Encode"][0]["ExtraFormat"][0].isNull());

    for (const char* refused : {"Network", "VideoColor", "Nothing"})
        runTable(camera.http, {{refused, [&] { return config->getConfig(refused, base); }, false, {}}});
    camera.http.on("/cgi-bin/setdata", xlsim::ScriptedReply::text(settings("1", "16_9"), 500));
    runTable(camera.http,
             {{"error status", [&] { return config->getConfig("Encode", encode); }, false, {"/cgi-bin/setdata"}}});
}

TEST(PanasonicConfig, EncodeIsWrittenInTheCamerasStepsAndReadBack) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.39");
    TComPtr<IClient> client = createClient(ClassID("Panasonic"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Panasonic"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    int result = 0;
    const std::string w = "/cgi-bin/setdata?";

    // What was read goes back as it was, but for its frame rate, which snaps to the camera's 30.
    Json::Value read;
    ASSERT_TRUE(config->getConfig("Encode", read));
    runTable(
        camera.http,
        {{"read back",
          [&] { return config->setConfig("Encode", read, result, 0); },
          true,
          {w + "STREAMMODE=1&H264BWC=2048&H264SIZE=1280&H264FPRIORITY=1&H264NRFRAMERATE=30&H264BWC_2=512"
               "&H264SIZE_2=640&H264FPRIORITY_2=0&H264NRFRAMERATE_2=15"}},
         {"the steps",
          [&] {
              return config->setConfig(
                  "Encode", encodeTable(stream("H.264", 1920, 25, "CBR", 5000), stream(nullptr, 640, 7, "VBR", 9000)),
                  result, 0);
          },
          true,
          {w + "STREAMMODE=1&H264BWC=8192&H264SIZE=1920&H264FPRIORITY=0&H264NRFRAMERATE=30&H264BWC_2=2048"
               "&H264SIZE_2=640&H264FPRIORITY_2=1&H264NRFRAMERATE_2=10"}},
         {"main above 8192, 512 and 513",
          [&] {
              return config->setConfig(
                  "Encode", encodeTable(stream("H.264", 640, 30, "CBR", 9000), stream(nullptr, 640, 31, "CBR", 513)),
                  result, 0);
          },
          true,
          {w + "STREAMMODE=1&H264BWC=4096&H264SIZE=640&H264FPRIORITY=0&H264NRFRAMERATE=30&H264BWC_2=768"
               "&H264SIZE_2=640&H264FPRIORITY_2=0&H264NRFRAMERATE_2=30"}},
         {"unknown codec",
          [&] {
              return config->setConfig(
                  "Encode", encodeTable(stream("MJPEG", 640, 30, "CBR", 512), stream(nullptr, 640, 30, "CBR", 512)),
                  result, 0);
          },
          false,
          {}},
         {"no extra stream",
          [&] { return config->setConfig("Encode", encodeTable(stream("H.264", 640, 30, "CBR", 512), {}), result, 0); },
          false,
          {}}});

    // A codec change is read again at once, from the reply's own stream mode.
    camera.setSettings(settings("0", "4_3"));
    runTable(camera.http,
             {{"to MPEG-4",
               [&] {
                   return config->setConfig(
                       "Encode",
                       encodeTable(stream("MPEG4", 640, 10, "VBR", 1024), stream(nullptr, 320, 5, "VBR", 768)), result,
                       0);
               },
               true,
               {w + "STREAMMODE=0&MPEGBWC=1024&MPEGSIZE=640&FPRIORITY=1&NRFRAMERATE=10&MPEGBWC_2=768&MPEGSIZE_2=320"
                    "&FPRIORITY_2=1&NRFRAMERATE_2=10",
                "/cgi-bin/setdata"}}});
    Json::Value cached;
    camera.cache().GetCurVideoEncInfo(cached);
    EXPECT_EQ(cached["Encode"][0]["MainFormat"][0]["Video"]["Compression"], "MPEG4");
    EXPECT_EQ(cached["Encode"][0]["ExtraFormat"][0]["Video"]["Width"].asInt(), 320);
    EXPECT_EQ(cached["Encode"][0]["ExtraFormat"][0]["Video"]["Height"].asInt(), 240);
    camera.http.on("/cgi-bin/setdata?*", xlsim::ScriptedReply::text("", 500));
    EXPECT_FALSE(config->setConfig("Encode", cached, result, 0));
}

TEST(PanasonicConfig, CapabilityNamesEachSizeOfTheRatiosMode) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.40");
    camera.http.on("/cgi-bin/get_capability",
                   xlsim::ScriptedReply::text("video_server.image.h264.resolution_each_mode.1_3m=1280x960,640x480\r\n"
                                              "video_server.image.h264.resolution_each_mode.1_3m_r16_9="
                                              "1280x720,640x360,352x240 ,352x240,1x1\r\n"
                                              "video_server.image.h264-2.resolution_each_mode.1_3m_r16_9=640x360\r\n"
                                              "video_server.image.mpeg4.resolution=640x480,320x240\r\n"));
    TComPtr<IClient> client = createClient(ClassID("Panasonic"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Panasonic"), ServerInfo::none);
    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    const Json::Value& entry = capability[0];
    EXPECT_EQ(entry["VideoFormat"], "PAL");
    EXPECT_EQ(entry["MainFormat"][0]["Video"]["CompressionTypes"], xltest::textArray({"H.264"}));
    EXPECT_EQ(entry["MainFormat"][0]["Video"]["FPSMax"].asInt(), 30);
    EXPECT_EQ(entry["MainFormat"][0]["Video"]["ResolutionTypes"], xltest::textArray({"720P", "NHD", "CIF", "CIF", ""}));
    EXPECT_EQ(entry["ExtraFormat"][0]["Video"]["ResolutionTypes"], xltest::textArray({"NHD"}));
    EXPECT_EQ(entry["ExtraFormat"][0]["Video"]["FPSMax"].asInt(), 30);

    // MPEG-4 has one list per stream, whatever the ratio; a stream the camera does not list is absent.
    camera.setSettings(settings("0", "4_3"));
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["CompressionTypes"], xltest::textArray({"MPEG4"}));
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"], xltest::textArray({"VGA", "QVGA"}));
    EXPECT_FALSE(capability[0].isMember("ExtraFormat"));
}

TEST(PanasonicConfig, TitleAndTimeGoOutAsTheCameraTakesThem) {
    RPC::HttpRtsp::initComponentLibrary();
    PanasonicCamera camera("127.0.1.41");
    TComPtr<IClient> client = createClient(ClassID("Panasonic"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Panasonic"), ServerInfo::none);
    int result = 0;
    Json::Value title;
    title["ChannelTitle"][0]["Name"] = "Gate 2/&x";
    Json::Value time;
    time["Date"]["Year"] = "2014";
    time["Date"]["Month"] = "05";
    time["Date"]["Day"] = "21";
    time["Time"]["Hour"] = "09";
    time["Time"]["Minute"] = "07";
    time["Time"]["Second"] = "00";
    Json::Value badTime = time;
    badTime["Date"]["Month"] = "May";
    Json::Value longTitle;
    longTitle["ChannelTitle"][0]["Name"] = std::string(90, '#');
    runTable(camera.http,
             {{"title",
               [&] { return config->setConfig("ChannelTitle", title, result, 0); },
               true,
               {"/cgi-bin/set_basic?camid=Gate%202%2F%26x"}},
              {"too long a title", [&] { return config->setConfig("ChannelTitle", longTitle, result, 0); }, false, {}},
              {"time",
               [&] { return config->setConfig("TimeSync", time, result, 0); },
               true,
               {"/cgi-bin/set_basic?set_year=2014&set_month=5&set_day=21&set_hour=9&set_min=7&set_sec=0&set_time=1"}},
              {"no date", [&] { return config->setConfig("TimeSync", badTime, result, 0); }, false, {}},
              {"base is not written", [&] { return config->setConfig("Base", time, result, 0); }, false, {}}});
    camera.http.on("/cgi-bin/set_basic?*", xlsim::ScriptedReply::text("", 403));
    EXPECT_FALSE(config->setConfig("TimeSync", time, result, 0));
}

TEST(PanasonicConfig, TablesBeforeAModelIsKnownFailAfterTheirRequest) {
    PanasonicCamera camera("127.0.1.42");
    camera.http.on("/cgi-bin/getinfo?FILE=1", xlsim::ScriptedReply::text("", 404));
    CHttpClient http(camera.record());
    RPC::HttpRtsp::CPanasonicConfigOprManager config(http);
    EXPECT_EQ(camera.http.targets(), (Strings{"/cgi-bin/getinfo?FILE=1"}));
    Json::Value table;
    runTable(
        camera.http,
        {{"encode", [&] { return config.getConfig("Encode", table); }, false, {"/cgi-bin/setdata"}},
         {"capability", [&] { return config.getConfig("Capability", table); }, false, {"/cgi-bin/get_capability"}}});

    // A model without "NAME=" is an empty one, and is enough; a reply that names neither ratio nor mode keeps
    // what the cache knew.
    Json::Value known;
    known["IMAGERATIO"] = "4_3";
    known["STREAMMODE"] = "0";
    camera.cache().UpdateAllBaselnfo(known);
    camera.http.on("/cgi-bin/getinfo?FILE=1", xlsim::ScriptedReply::text("SOFT=1.0\r\n"));
    camera.setSettings("OSDNAME=\"Yard\"\r\n");
    ASSERT_TRUE(config.getConfig("Base", table));
    EXPECT_EQ(table["ModelName"], "");
    EXPECT_EQ(table["IMAGERATIO"], "4_3");
    EXPECT_EQ(table["STREAMMODE"], "0");
    ASSERT_TRUE(config.getConfig("ChannelTitle", table));
    EXPECT_EQ(table["ChannelTitle"][0]["Name"], "Yard");
    // An empty information page names no model either.
    camera.http.on("/cgi-bin/getinfo?FILE=1", xlsim::ScriptedReply::text(""));
    table = Json::Value();
    ASSERT_TRUE(config.getConfig("Base", table));
    EXPECT_EQ(table["ModelName"], "");
}

}  // namespace
