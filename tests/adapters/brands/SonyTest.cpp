// Sony as a host reaches it through its class IDs: the stream it asks the simulated RTSP camera for, each PTZ
// call and the exact request it sends (or the Pelco-D frame it writes to the camera's serial port), and the
// alarms that the camera's multipart stream reports.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/brands/sony/Sony.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "adapters/core/HttpRtspUtility.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/LastError.h"
#include "xenolink/Time.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IEventManager;
using xltest::Call;
using xltest::runTable;
using Space = Quelto::Comm::IPtz::Space;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

std::string systemReply(const std::string& model) {
    return "ModelName=" + model + "&Serial=1234&SoftVersion=1.20&TitleBar=Gate&";
}

const std::string kCameraReply =
    "VideoStd=pal&ImageCodecMaxNum=2&ImageCodec1=h264&ImageSize1=1280,720&FrameRate1=25&BitRate1=2048"
    "&AutoRateCtrl1=on&IFrameInterval1=30&Quality1=3&ImageCodec2=mpeg4&ImageSize2=640,368&FrameRate2=15"
    "&BitRate2=512&AutoRateCtrl2=off&IFrameInterval2=15&Quality2=4&Iris=15";

// A Sony camera as its CGIs answer.
struct SonyCamera {
    SonyCamera(const char* address, const std::string& model) : http(address) {
        http.on("/command/inquiry.cgi?inq=system", xlsim::ScriptedReply::text(systemReply(model)));
        http.on("/command/inquiry.cgi?inq=camera", xlsim::ScriptedReply::text(kCameraReply));
        for (const char* cgi : {"/command/ptzf.cgi*", "/command/focuszoom.cgi*", "/command/presetposition.cgi*",
                                "/command/camera.cgi*", "/command/serial.cgi*"})
            http.on(cgi, xlsim::ScriptedReply::text("", 204));
        http.on("/command/inquiry.cgi?inq=System",
                xlsim::ScriptedReply::text("SerialFunc=1&SerialPortNum=1&SerialTransparencyFunc=1"));
    }
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port()); }
    size_t count() const { return http.requests().size(); }
    xlsim::ScriptedCamera http;
};

// A host's command value for start and stop.
Json::Value command(const char* member, const char* cmd, int speed = -1) {
    Json::Value value;
    value[member]["cmd"] = cmd;
    if (speed >= 0)
        value["Speed"] = speed;
    return value;
}

TEST(Sony, TheClientReadsItsTablesAndItsDeviceControlRefusesEverything) {
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.81", "SNC-CH210");
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    ASSERT_FALSE(client.empty());
    EXPECT_EQ(camera.http.targets(), (Strings{"/command/inquiry.cgi?inq=system", "/command/inquiry.cgi?inq=camera",
                                              "/command/inquiry.cgi?inq=system"}));
    std::string model;
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.81")->GetModelName(model));
    EXPECT_EQ(model, "SNC-CH210");
    // The encoder settings just read give the streams their frame rate.
    EXPECT_EQ(RPC::HttpRtsp::GetFrameRate("127.0.0.81", 0), 25);
    EXPECT_EQ(RPC::HttpRtsp::GetFrameRate("127.0.0.81", 1), 15);

    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IMurrel>(ClassID("Sony"), ServerInfo::none).empty());
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    Quelto::Manager::IMurrel* murrel = adapter->getIMurrelManager();
    ASSERT_NE(murrel, nullptr);
    EXPECT_EQ(murrel->getVersion().name, "HttpRtsp::CSonyDeviceCtrlManager");
    const size_t before = camera.count();
    Quelto::Bascor::setLastError(0);
    std::string serial = "kept";
    EXPECT_FALSE(murrel->reboot());
    EXPECT_FALSE(murrel->shutdown());
    EXPECT_FALSE(murrel->restart());
    EXPECT_FALSE(murrel->exit());
    EXPECT_FALSE(murrel->getSerialNo(serial));
    EXPECT_EQ(serial, "kept");
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
    // A slot the class leaves alone keeps the interface's "not supported".
    EXPECT_FALSE(murrel->reserved8(serial));
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0x10030010);
    EXPECT_EQ(camera.count(), before);
}

TEST(Sony, StreamsVideo1AndVideo2OnTheCachedPort) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.82", "SNC-DH240");
    xlsim::CameraOptions options;
    options.address = "127.0.0.82";
    options.port = 554;
    options.credentials = {xlsim::Auth::digest, "root", "pa ss"};
    xlsim::RtspCamera rtsp(options);
    for (const char* path : {"/media/video1", "/media/video2"})
        rtsp.addStream(xlsim::Stream{.path = path, .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    struct Case {
        Quelto::Stream::StreamType type;
        const char* url;
    };
    for (const Case& c : {Case{Quelto::Stream::StreamType::kStreamMain, "rtsp://127.0.0.82:554/media/video1"},
                          Case{Quelto::Stream::StreamType::kStreamExtra, "rtsp://127.0.0.82:554/media/video2"}}) {
        SCOPED_TRACE(c.url);
        auto live = getComponentInstance<Quelto::Stream::IStreamSource>(ClassID("Sony.MediaRealStream"),
                                                                        ServerInfo::none, 1, c.type, std::string());
        ASSERT_FALSE(live.empty());
        const size_t before = rtsp.requests().size();
        xltest::FrameCount first;
        xltest::FrameCount second;
        ASSERT_TRUE(live->start(first.proc()));
        EXPECT_TRUE(xltest::waitFor([&] { return first.frames > 3; }, 8s));
        EXPECT_EQ(first.channel, 1);
        const auto requests = rtsp.requests();
        ASSERT_GT(requests.size(), before);
        EXPECT_EQ(requests[before].uri, c.url);
        // A second receiver shares the stream, which stays open until the last one leaves.
        ASSERT_TRUE(live->start(second.proc()));
        ASSERT_TRUE(live->stop(first.proc()));
        const int frames = second.frames;
        EXPECT_TRUE(xltest::waitFor([&] { return second.frames > frames + 3; }, 8s));
        ASSERT_TRUE(live->stop(second.proc()));
        EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
    }
}

TEST(Sony, EachModelKeepsItsStreamAliveItsOwnWay) {
    SonyCamera camera("127.0.0.83", "SNC-CH210");
    CHttpClient http(camera.record());
    auto* cache = RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.83");
    using RPC::HttpRtsp::Kit::KeepAlive;
    const RPC::HttpRtsp::Kit::Camera sony(http);
    const auto main = RPC::makeClosed<RPC::HttpRtsp::CSonyMediaSession>(http, 0, Quelto::Media::VideoGroupMode{},
                                                                        Quelto::Media::kStreamMain);
    // Nothing is played while the model is unknown.
    EXPECT_FALSE(main->target(sony, 554));

    struct Case {
        const char* model;
        KeepAlive keepAlive;
    };
    for (const Case& c : {Case{"SNC-DH240", KeepAlive::getParameter}, Case{"SNC-CH135", KeepAlive::getParameter},
                          Case{"SNC-CH240", KeepAlive::getParameter}, Case{"SNC-DH110", KeepAlive::none},
                          Case{"SNC-DH240T", KeepAlive::options}, Case{"", KeepAlive::options}}) {
        Json::Value base;
        base["ModelName"] = c.model;
        cache->UpdateAllBaselnfo(base);
        const auto target = main->target(sony, 8554);
        ASSERT_TRUE(target) << c.model;
        EXPECT_EQ(target->keepAlive, c.keepAlive) << c.model;
        EXPECT_EQ(target->url, "rtsp://127.0.0.83:8554/media/video1");
    }
    // A stream type beyond the extra stream is refused.
    const auto third = RPC::makeClosed<RPC::HttpRtsp::CSonyMediaSession>(http, 0, Quelto::Media::VideoGroupMode{},
                                                                         static_cast<Quelto::Media::StreamType>(2));
    EXPECT_FALSE(third->target(sony, 554));

    // The frame rate of the last "Encode" read goes to the stream when it lies within 1 to 30.
    for (const auto& [fps, applied] : std::vector<std::pair<int, std::optional<int>>>{
             {30, 30}, {1, 1}, {0, std::nullopt}, {-5, std::nullopt}, {31, std::nullopt}}) {
        Json::Value encode;
        encode["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = fps;
        cache->UpdateCurVideoEncInfo(encode);
        EXPECT_EQ(main->target(sony, 554)->frameRate, applied) << fps;
    }
}

TEST(Sony, EachPtzCallSendsItsCgiRequest) {
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.84", "SNC-CH240");
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Sony"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* sony = dynamic_cast<RPC::HttpRtsp::CSonyPtzCtrl*>(ptz.get());
    ASSERT_NE(sony, nullptr);
    const auto start = [&](Json::Value value) { return [=]() mutable { return sony->start(0, value); }; };
    const auto stop = [&](Json::Value value) { return [=]() mutable { return sony->stop(0, value); }; };
    const std::string rel = "/command/ptzf.cgi?relative=";
    const std::string fz = "/command/focuszoom.cgi?FzMove=";
    const std::string preset = "/command/presetposition.cgi?";
    const std::string inquiry = "/command/inquiry.cgi?inq=camera";
    runTable(camera.http,
             {
                 // Before any command the camera may move at what another object started.
                 {"stop before any move",
                  [&] { return ptz->stopMove(); },
                  true,
                  {"/command/ptzf.cgi?Move=stop,pantilt", fz + "stop,zoom"}},
                 // The larger of |8x| and |8y|, truncated, within 1 to 8, then the camera's speed code.
                 {"right down", [&] { return ptz->moveContinuously(Space(0.5f, -0.25f, 0), 0); }, true, {rel + "0306"}},
                 {"up 3", [&] { return ptz->moveContinuously(Space(0, 0.4f, 0), 0); }, true, {rel + "0805"}},
                 {"left 0.9 moves faster than 0.1",
                  [&] { return ptz->moveContinuously(Space(-0.9f, 0, 0), 0); },
                  true,
                  {rel + "0409"}},
                 {"pan 0.05 at speed 1",
                  [&] { return ptz->moveContinuously(Space(0.05f, 0.05f, 0), 0); },
                  true,
                  {rel + "0901"}},
                 // A pan too slow for speed 1 takes the zoom's speed; a faster one ignores zoom.
                 {"slow pan with zoom",
                  [&] { return ptz->moveContinuously(Space(-0.05f, 0.1f, 0.9f), 0); },
                  true,
                  {rel + "0709"}},
                 {"pan with zoom", [&] { return ptz->moveContinuously(Space(0.5f, 0, -1), 0); }, true, {rel + "0606"}},
                 {"beyond 1", [&] { return ptz->moveContinuously(Space(-3, -2, 0), 0); }, true, {rel + "0110"}},
                 {"stop the pan", [&] { return ptz->stopMove(); }, true, {"/command/ptzf.cgi?Move=stop,pantilt"}},
                 {"wide", [&] { return ptz->moveContinuously(Space(0, 0, -1), 0); }, true, {fz + "wide,8"}},
                 {"tele", [&] { return ptz->moveContinuously(Space(0, 0, 0.3f), 0); }, true, {fz + "tele,2"}},
                 {"zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); }, false, {}},
                 // The zero vector left the zoom as the last command.
                 {"stop the zoom", [&] { return ptz->stopMove(); }, true, {fz + "stop,zoom"}},
                 {"focus far", [&] { return ptz->focusManually(-0.3f); }, true, {fz + "far,2"}},
                 {"stop the focus", [&] { return ptz->stopMove(); }, true, {fz + "stop,focus"}},
                 {"focus near held to 8", [&] { return ptz->focusManually(5); }, true, {fz + "near,8"}},
                 {"focus 0", [&] { return ptz->focusManually(0); }, false, {}},
                 {"nothing to stop after focus 0", [&] { return ptz->stopMove(); }, true, {}},
                 // The iris moves from the camera's value: 15 + 4, held to 17; 15 - 8, not below 0.
                 {"iris larger", [&] { return ptz->adjustIris(0.5f); }, true, {inquiry, "/command/camera.cgi?Iris=17"}},
                 {"iris smaller", [&] { return ptz->adjustIris(-1); }, true, {inquiry, "/command/camera.cgi?Iris=7"}},
                 {"iris 0", [&] { return ptz->adjustIris(0); }, false, {}},
                 // After an iris step stopMove has nothing to stop.
                 {"stop after iris",
                  [&] { return ptz->adjustIris(-3) && ptz->stopMove(); },
                  true,
                  {inquiry, "/command/camera.cgi?Iris=0"}},
                 {"preset set", [&] { return ptz->setPreset(5, "door"); }, true, {preset + "PresetSet=5,1,on"}},
                 {"preset go", [&] { return ptz->gotoPreset(16); }, true, {preset + "PresetCall=16,0"}},
                 {"preset clear", [&] { return ptz->removePreset(3); }, true, {preset + "PresetClear=3"}},
                 {"preset 17", [&] { return ptz->setPreset(17, "x"); }, false, {}},
                 {"preset below 0", [&] { return ptz->gotoPreset(-1); }, false, {}},
                 {"stop after a preset", [&] { return ptz->stopMove(); }, true, {}},
                 // The host's command values.
                 {"pan down 3", start(command("Pan", "Down", 3)), true, {rel + "0205"}},
                 {"zoom tele 5", start(command("Zoom", "Tele", 5)), true, {fz + "tele,5"}},
                 {"focus near 1", start(command("Focus", "Near", 1)), true, {fz + "near,1"}},
                 {"speed outside 1 to 8", start(command("Pan", "Left", 9)), false, {}},
                 {"no speed", start(command("Zoom", "Wide")), false, {}},
                 {"pan stop has no CGI word", start(command("Pan", "Stop", 2)), false, {}},
                 {"unknown word", start(command("Pan", "Sideways", 2)), false, {}},
                 {"no member", start(Json::Value(Json::objectValue)), false, {}},
                 // stop follows the member, whatever its word.
                 {"stop pan", stop(command("Pan", "Anything")), true, {"/command/ptzf.cgi?Move=stop,pantilt"}},
                 {"stop zoom", stop(command("Zoom", "Tele")), true, {fz + "stop,zoom"}},
                 {"stop focus", stop(command("Focus", "Far")), true, {fz + "stop,focus"}},
                 {"stop iris", stop(command("Iris", "Large")), true, {}},
                 {"not offered", [&] { return ptz->gotoHomePosition(); }, false, {}},
             });

    // A camera that refuses a command, or has no iris value to start from, answers false.
    camera.http.on("/command/ptzf.cgi*", xlsim::ScriptedReply::text("no", 403));
    EXPECT_FALSE(ptz->moveContinuously(Space(1, 0, 0), 0));
    EXPECT_FALSE(ptz->stopMove());
    camera.http.on(inquiry, xlsim::ScriptedReply::text("Iris=&Zoom=3"));
    EXPECT_FALSE(ptz->adjustIris(1));
    // The iris value is read also as the reply's last pair.
    camera.http.on(inquiry, xlsim::ScriptedReply::text("Zoom=3&Iris=2"));
    const size_t before = camera.count();
    EXPECT_TRUE(ptz->adjustIris(0.25f));
    EXPECT_EQ(xltest::targetsSince(camera.http, before), (Strings{inquiry, "/command/camera.cgi?Iris=4"}));
}

TEST(Sony, ClearsAPresetOfTheEP550WithItsForm) {
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.85", "SNC-EP550");
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Sony"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    const size_t before = camera.count();
    ASSERT_TRUE(ptz->removePreset(3));
    const auto requests = camera.http.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().target, "/command/presetposition.cgi");
    EXPECT_EQ(requests.back().body, "PresetName=3&GroupMake=&PresetClear=3&PresetThumbnailClear=3");
    EXPECT_EQ(requests.back().header("Content-Type"), "application/x-www-form-urlencoded");
    // Setting one goes as on the other models.
    ASSERT_TRUE(ptz->setPreset(2, "x"));
    EXPECT_EQ(camera.http.targets().back(), "/command/presetposition.cgi?PresetSet=2,1,on");
}

// The frames the camera's serial port receives: each on a connection of its own.
struct SerialPort {
    explicit SerialPort(const char* address) : port(address, RPC::HttpRtsp::CSonyPtzCtrl::kSerialPort) {}
    Strings frames() const {
        Strings all;
        for (const auto& request : port.requests()) {
            std::string hex;
            for (const unsigned char c : request.raw) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                hex += kHex[c >> 4];
                hex += kHex[c & 15];
            }
            all.push_back(hex);
        }
        return all;
    }
    xlsim::ScriptedCamera port;
};

TEST(Sony, TheVB635MovesThroughItsSerialPortChosenAtEachCommand) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.86", "SNC-VB635");
    // Offline at creation: no model is cached.
    camera.http.on("/command/inquiry.cgi?inq=system", xlsim::ScriptedReply::text("busy", 503));
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Sony"), ServerInfo::none, 0);
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("Sony"), ServerInfo::none);
    ASSERT_FALSE(ptz.empty());
    ASSERT_FALSE(config.empty());
    SerialPort serial("127.0.0.86");
    size_t before = camera.count();
    EXPECT_FALSE(ptz->moveContinuously(Space(-1, 0, 0), 0));  // which dialect is unknown: nothing is sent
    EXPECT_EQ(camera.count(), before);

    // The model arrives later; the next command takes the serial path.
    camera.http.on("/command/inquiry.cgi?inq=system", xlsim::ScriptedReply::text(systemReply("SNC-VB635")));
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    before = camera.count();
    ASSERT_TRUE(ptz->moveContinuously(Space(-1, 0, 0), 0));
    ASSERT_TRUE(serial.port.waitForRequests(1));
    const auto setUp = xltest::targetsSince(camera.http, before);
    EXPECT_EQ(setUp, (Strings{"/command/inquiry.cgi?inq=System",
                              "/command/serial.cgi?SerBaudRate=5&SerCharLen=8"
                              "&SerParityBit=none&SerStopBit=1&SerTcpPort=5000"}));
    EXPECT_EQ(camera.http.requests().back().header("Connection"), "Keep-Alive");
    // PanLeft at speed 8 / 8.0 = 1.0.
    EXPECT_EQ(serial.frames(), (Strings{"FF0100043F3F83"}));

    // Set up once: the next frames go without asking again. No preset limit; stopMove sends Pelco's stop.
    before = camera.count();
    // Each frame goes on a connection of its own, which the simulated port serves apart: wait for each before
    // the next, so that the record keeps the order they were sent in.
    EXPECT_TRUE(ptz->setPreset(17, "x"));
    ASSERT_TRUE(serial.port.waitForRequests(2));
    EXPECT_TRUE(ptz->gotoPreset(3));
    ASSERT_TRUE(serial.port.waitForRequests(3));
    EXPECT_TRUE(ptz->stopMove());
    ASSERT_TRUE(serial.port.waitForRequests(4));
    // Clearing has no frame here: nothing is sent, and the answer says so.
    EXPECT_FALSE(ptz->removePreset(3));
    Json::Value zoom = command("Zoom", "Tele", 1);
    auto* sony = dynamic_cast<RPC::HttpRtsp::CSonyPtzCtrl*>(ptz.get());
    ASSERT_NE(sony, nullptr);
    EXPECT_TRUE(sony->start(0, zoom));
    ASSERT_TRUE(serial.port.waitForRequests(5));
    EXPECT_EQ(serial.frames(),
              (Strings{"FF0100043F3F83", "FF010003001115", "FF01000700030B", "FF010000000001", "FF010020000021"}));
    EXPECT_EQ(camera.count(), before);
}

TEST(Sony, TheSerialPortIsSetUpOnlyWhenTheCameraOffersIt) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.87", "SNC-VB635");
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Sony"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    const std::string inquiry = "/command/inquiry.cgi?inq=System";
    const std::string setUp =
        "/command/serial.cgi?SerBaudRate=5&SerCharLen=8&SerParityBit=none&SerStopBit=1&SerTcpPort=5000";
    struct Case {
        const char* reply;
        Strings wire;
    };
    for (const Case& c : {Case{"SerialFunc=0&SerialTransparencyFunc=1&", {inquiry}},
                          Case{"SerialFunc=1&SerialTransparencyFunc=0&", {inquiry}}, Case{"SerialFunc=1&", {inquiry}},
                          Case{"SerialFuncs=1&SerialTransparencyFunc=1&", {inquiry}}}) {
        camera.http.on(inquiry, xlsim::ScriptedReply::text(c.reply));
        const size_t before = camera.count();
        EXPECT_FALSE(ptz->gotoPreset(1)) << c.reply;
        EXPECT_EQ(xltest::targetsSince(camera.http, before), c.wire) << c.reply;
    }

    // Offered, but nothing listens on the serial port: the next command sets it up again.
    camera.http.on(inquiry, xlsim::ScriptedReply::text("SerialFunc=1&SerialTransparencyFunc=1"));
    size_t before = camera.count();
    EXPECT_FALSE(ptz->gotoPreset(1));
    EXPECT_EQ(xltest::targetsSince(camera.http, before), (Strings{inquiry, setUp}));
    SerialPort serial("127.0.0.87");
    before = camera.count();
    EXPECT_TRUE(ptz->gotoPreset(1));
    EXPECT_EQ(xltest::targetsSince(camera.http, before), (Strings{inquiry, setUp}));
    ASSERT_TRUE(serial.port.waitForRequests(1));
    EXPECT_EQ(serial.frames(), (Strings{"FF010007000109"}));
}

std::string alarmPart(const std::string& states) {
    return "--myboundary\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(states.size() + 2) +
           "\r\n\r\n" + states + "\r\n";
}

// Sensor 1, the four motion windows, tampering and audio, each 0 or 1.
std::string states(const char* bits) {
    static const char* const kNames[] = {"Sensor1", "OdWin1", "OdWin2", "OdWin3", "OdWin4", "Tampering", "Audio"};
    std::string text;
    for (size_t i = 0; i < 7; ++i)
        text += std::string(i ? "&" : "") + kNames[i] + "=" + bits[i];
    return text;
}

// A part of exactly `size` bytes holding `text`, blanks after it.
std::string sized(const std::string& text, size_t size) {
    const std::string part = "--myboundary\r\n\r\n" + text;
    return part + std::string(size - part.size() - 2, ' ') + "\r\n";
}

TEST(Sony, TheAlarmStreamIsCutIntoPartsAtEachBoundary) {
    const std::string motion = alarmPart(states("0100000"));
    const std::string quiet = alarmPart(states("0000000"));
    const auto cut = [](const std::string& part) { return part.substr(0, part.size() - 1); };
    struct Case {
        const char* what;
        Strings reads;
        size_t beforeTheEnd;  // parts complete before the data ends
        Strings parts;
    };
    const Case cases[] = {
        {"the set-up replies, then two parts in one read",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK", motion + quiet},
         1,
         {cut(motion), cut(quiet)}},
        {"a part and the boundaries split over reads",
         {motion.substr(0, 5), motion.substr(5, 50), motion.substr(55) + quiet.substr(0, 7), quiet.substr(7)},
         1,
         {cut(motion), cut(quiet)}},
        // A part counts without its last character: 83 and 501 bytes are dropped, 84 and 500 read.
        {"the length limits hold for each part",
         {sized(states("0000010"), 83) + sized(states("0000000"), 84) + sized(states("0000001"), 500) +
          sized(states("0000010"), 501)},
         2,
         {cut(sized(states("0000000"), 84)), cut(sized(states("0000001"), 500))}},
        {"a part too long to hold is dropped, the next one read",
         {"--myboundary\r\n\r\n" + std::string(9000, 'x'), std::string(9000, 'x'), quiet},
         0,
         {cut(quiet)}},
        {"data without a boundary", {"HTTP/1.1 200 OK\r\n\r\nOdWin1=1&Sensor1=1&Tampering=1&Audio=1"}, 0, {}},
    };
    for (const Case& c : cases) {
        Strings parts;
        RPC::HttpRtsp::SonyAlarmParts reader([&](std::string_view part) { parts.emplace_back(part); });
        for (const std::string& read : c.reads)
            reader.feed(read);
        EXPECT_EQ(parts.size(), c.beforeTheEnd) << c.what;
        reader.end();
        EXPECT_EQ(parts, c.parts) << c.what;
    }
}

using Events = std::vector<xltest::Event>;
constexpr int kStart = IEventManager::kActionStart;
constexpr int kStop = IEventManager::kActionStop;

TEST(Sony, EachPartBecomesStartsAndStopsByPriority) {
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.88", "SNC-CH210");
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Sony"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    auto* sony = dynamic_cast<RPC::HttpRtsp::CSonyEventHandle*>(events.get());
    ASSERT_NE(sony, nullptr);
    xltest::EventHost host;
    ASSERT_TRUE(events->attach(host.proc()));

    struct Case {
        const char* what;
        std::string part;
        Events events;
    };
    const Case cases[] = {
        {"the first alarm starts alone", states("0100000"), {{"MotionDetect", 0, kStart}}},
        {"repeated while it lasts", states("0000100"), {{"MotionDetect", 0, kStart}}},
        {"motion wins over the sensor", states("1010000"), {{"MotionDetect", 0, kStart}}},
        {"ended", states("0000000"), {{"MotionDetect", 0, kStop}}},
        {"nothing more", states("0000000"), {}},
        {"the sensor", states("1000001"), {{"AlarmLocal", 0, kStart}}},
        // Another alarm stops the one before it.
        {"tampering over audio", states("0000011"), {{"AlarmLocal", 0, kStop}, {"Tampering", 0, kStart}}},
        {"audio", states("0000001"), {{"Tampering", 0, kStop}, {"Audio", 0, kStart}}},
        {"audio ends", states("0000000"), {{"Audio", 0, kStop}}},
        // The state is the lowest bit of its character; a word inside a longer one is no alarm word, but the
        // sensor is found anywhere, its number behind it.
        {"odd state", "OdWin3=3&Audio=0", {{"MotionDetect", 0, kStart}}},
        {"even state", "OdWin3=2&Audio=0", {{"MotionDetect", 0, kStop}}},
        {"longer words", "XOdWin1=1&Audio1=1&Tampering_=1", {}},
        {"a dotted name is another key", "OdWin1.1=1&Audio.1=1", {}},
        {"sensor anywhere", "MySensor2=1&", {{"AlarmLocal", 0, kStart}}},
        {"state beyond the end", "OdWin1=", {{"AlarmLocal", 0, kStop}}},
    };
    for (const Case& c : cases) {
        const size_t before = host.events().size();
        sony->onPart(c.part);
        const Events all = host.events();
        EXPECT_EQ(Events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.events) << c.what;
    }
    EXPECT_TRUE(events->detach(host.proc(), false));
}

// The alarm stream's pauses, between its set-up requests and before it connects again, follow the runtime's
// clock: it is moved on while the condition is awaited.
bool advancingUntil(const std::function<bool()>& condition) {
    return xltest::waitFor(
        [&] {
            Quelto::Bascor::Testing::advanceClock(100);
            return condition();
        },
        8s);
}

TEST(Sony, ReadsEveryPartOfTheAlarmStreamAndReconnects) {
    RPC::HttpRtsp::initComponentLibrary();
    SonyCamera camera("127.0.0.89", "SNC-CH210");
    camera.http.on("/command/system.cgi?AlarmData=on", xlsim::ScriptedReply::text("OK"));
    camera.http.on("/command/motiondetection.cgi?MdAlarmData=on", xlsim::ScriptedReply::text("OK"));
    xlsim::ScriptedReply stream;
    stream.hold = true;
    stream.contentType = "multipart/x-mixed-replace;boundary=myboundary";
    camera.http.on("/command/alarmdata.cgi?interval=5", stream);
    TComPtr<IClient> client = createClient(ClassID("Sony"), camera.record());
    auto events = getComponentInstance<IEventManager>(ClassID("Sony"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    xltest::EventHost other;
    const size_t before = camera.count();
    ASSERT_TRUE(events->attach(host.proc()));
    EXPECT_FALSE(events->attach(host.proc()));
    ASSERT_TRUE(events->attach(other.proc()));
    ASSERT_TRUE(advancingUntil([&] { return camera.http.heldConnections() == 1; }));
    const Strings setUp{"/command/system.cgi?AlarmData=on", "/command/motiondetection.cgi?MdAlarmData=on",
                        "/command/alarmdata.cgi?interval=5"};
    EXPECT_EQ(xltest::targetsSince(camera.http, before), setUp);
    // The Host header names the camera, not this host (RFC 9112, 3.2).
    const std::string authority = camera.http.address() + ":" + std::to_string(camera.http.port());
    for (const auto& request : camera.http.requests()) {
        if (request.path() == "/command/inquiry.cgi")
            continue;
        EXPECT_EQ(request.header("Authorization"), "Basic cm9vdDpwYSBzcw==");  // root:pa ss
        EXPECT_EQ(request.header("Connection"), "Keep-Alive");
        EXPECT_EQ(request.header("Host"), authority);
    }

    // Two parts in one write are both read; a part split over two writes is read whole.
    camera.http.sendHeld(alarmPart(states("0100000")) + alarmPart(states("0000000")));
    ASSERT_TRUE(host.waitFor(2, 5s));
    const std::string sensor = alarmPart(states("1000000"));
    camera.http.sendHeld(sensor.substr(0, 40));
    camera.http.sendHeld(sensor.substr(40));
    ASSERT_TRUE(host.waitFor(3, 5s));
    // A part counts without its last character: parts of 83 and 501 bytes are dropped, of 84 and 500 read.
    // Tampering in the dropped parts would show in the events below.
    camera.http.sendHeld(sized(states("0000010"), 83) + sized(states("0000010"), 501));
    camera.http.sendHeld(sized(states("0000000"), 84));
    ASSERT_TRUE(host.waitFor(4, 5s));
    camera.http.sendHeld(sized(states("0000001"), 500));
    ASSERT_TRUE(host.waitFor(5, 5s));

    // The camera drops the stream: the connection is made and set up again.
    const size_t dropped = camera.count();
    camera.http.closeHeld();
    ASSERT_TRUE(advancingUntil([&] { return camera.count() >= dropped + 3 && camera.http.heldConnections() == 1; }));
    EXPECT_EQ(xltest::targetsSince(camera.http, dropped), setUp);
    camera.http.sendHeld(alarmPart(states("0000000")));
    ASSERT_TRUE(host.waitFor(6, 5s));
    EXPECT_EQ(host.events(), (Events{{"MotionDetect", 0, kStart},
                                     {"MotionDetect", 0, kStop},
                                     {"AlarmLocal", 0, kStart},
                                     {"AlarmLocal", 0, kStop},
                                     {"Audio", 0, kStart},
                                     {"Audio", 0, kStop}}));
    ASSERT_TRUE(other.waitFor(6));  // each attached procedure is told in its turn
    EXPECT_EQ(other.events(), host.events());

    // One procedure leaves, the stream stays for the other; the last one closes it.
    ASSERT_TRUE(events->detach(host.proc(), false));
    camera.http.sendHeld(alarmPart(states("0000010")));
    ASSERT_TRUE(other.waitFor(7, 5s));
    EXPECT_EQ(host.events().size(), 6u);
    ASSERT_TRUE(events->detach(other.proc(), false));
    EXPECT_FALSE(events->detach(other.proc(), false));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }));

    // A procedure that detaches itself, on the stream's own thread, ends the stream without waiting on itself.
    struct Leaving {
        IEventManager* events = nullptr;
        std::atomic<int> calls{0};
        std::atomic<bool> detached{false};
        void onEvent(std::string, int, IEventManager::Action, const Json::Value*, const Json::Value*) {
            if (++calls == 1)
                detached = events->detach(proc(), false);
        }
        IEventManager::EventProc proc() { return {&Leaving::onEvent, this}; }
    } leaving;
    leaving.events = events.get();
    ASSERT_TRUE(events->attach(leaving.proc()));
    ASSERT_TRUE(advancingUntil([&] { return camera.http.heldConnections() == 1; }));
    camera.http.sendHeld(alarmPart(states("0000000")));  // stops the tampering left started
    ASSERT_TRUE(xltest::waitFor([&] { return leaving.detached.load(); }));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }));
    EXPECT_EQ(leaving.calls, 1);
}

}  // namespace
