// Samsung as a host reaches it through its class IDs: the stream each model, stream and codec plays, the exact
// PTZ request of each command in both dialects, alarms polled from the camera, snapshots and device control.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/brands/samsung/Samsung.h"
#include "adapters/core/HttpRtspClient.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Json.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"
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
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using xltest::Call;
using xltest::parsed;
using xltest::runTable;
using Strings = std::vector<std::string>;
using Space = Quelto::Comm::IPtz::Space;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

constexpr const char* kAbout = "/cgi-bin/about.cgi?msubmenu=about&action=view2";

CHttpRtspDeviceBaseInfo& cacheOf(const std::string& address) { return *CHttpRtspDeviceBaseInfo::instance(address); }

// A Samsung camera's CGIs, answering the model it is set to.
struct SamsungCamera {
    SamsungCamera(const char* address, const std::string& model) : http(address) {
        setModel(model);
        http.on("/cgi-bin/ptz.cgi*", xlsim::ScriptedReply::text("OK\r\n"));
        http.on("/public/stw.cgi?function=ptz*", xlsim::ScriptedReply::text("OK\r\n"));
    }
    void setModel(const std::string& model) {
        http.on(kAbout, xlsim::ScriptedReply::text("model=" + model + "\r\nserial=S1\r\nversion=1.20\r\n"));
    }
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port()); }
    size_t count() const { return http.requests().size(); }
    xlsim::ScriptedCamera http;
};

// ---- Live streams

TEST(SamsungStream, PlaysTheModelsPathOverItsTransport) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    struct Case {
        const char* address;
        const char* model;
        const char* path;
        bool udp;
    };
    const Case cases[] = {
        {"127.0.0.31", "SNP-3370", "/h264unicast", true},
        {"127.0.0.32", "SNZ-5200", "/profile2/media.smp", false},
    };
    for (const Case& c : cases) {
        SamsungCamera camera(c.address, c.model);
        xlsim::CameraOptions options;
        options.address = c.address;
        options.port = 554;
        xlsim::RtspCamera rtsp(options);
        rtsp.addStream(xlsim::Stream{.path = c.path, .tracks = {xlsim::h264Track(xltest::h264Content())}});
        rtsp.start();
        ServerInfo record = camera.record();
        record.socketType = 255;  // the brand's transport holds
        TComPtr<IClient> client = createClient(ClassID("Samsung"), record);
        ASSERT_FALSE(client.empty());
        auto live =
            getComponentInstance<Quelto::Stream::IStreamSource>(ClassID("Samsung.MediaRealStream"), ServerInfo::none, 0,
                                                                Quelto::Stream::StreamType::kStreamMain, std::string());
        ASSERT_FALSE(live.empty());
        xltest::FrameCount frames;
        ASSERT_TRUE(live->start(frames.proc())) << c.model;
        EXPECT_TRUE(xltest::waitFor([&] { return frames.frames > 3; }, 8s)) << c.model;
        const auto requests = rtsp.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front().uri, "rtsp://" + std::string(c.address) + ":554" + c.path);
        for (const auto& request : requests) {
            if (request.method == "SETUP") {
                EXPECT_EQ(request.header("Transport").find("RTP/AVP/TCP") == std::string::npos, c.udp) << c.model;
            }
        }
        ASSERT_TRUE(live->stop(frames.proc()));
        EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
    }
}

TEST(SamsungStream, PathsFollowTheModelTheStreamAndTheCachedCodec) {
    using RPC::HttpRtsp::Kit::KeepAlive;
    struct Case {
        const char* what;
        const char* model;  // null: none cached
        int type;
        const char* encode;  // the cached "Encode" read, as JSON; null for none
        const char* path;    // null: refused
        KeepAlive keepAlive;
        int transport;
        std::optional<int> frameRate;
    };
    const char* mpeg4Main = R"({"compressionTypemain": "MPEG4", "compressionTypesub": "H.264"})";
    const char* series = R"({"Encode": [{"MainFormat": [{"Video": {"Compression": "MPEG4", "FPS": 30}}],
                                         "ExtraFormat": [{"Video": {"Compression": "MPEG4", "FPS": 31}}]}]})";
    const Case cases[] = {
        {"3370 MPEG-4 main", "SNP-3370", 0, mpeg4Main, "/mpeg4unicast", KeepAlive::getParameter, 1, {}},
        {"3370 H.264 extra", "SNP-3370", 1, mpeg4Main, "/h264unicast", KeepAlive::getParameter, 1, {}},
        {"3370 nothing cached", "SNP-3370", 0, nullptr, "/h264unicast", KeepAlive::getParameter, 1, {}},
        {"3000 MPEG-4 main", "SNB-3000", 0, mpeg4Main, "/mpeg4/media.smp", KeepAlive::none, 1, {}},
        {"3000 H.264 extra", "SNB-3000", 1, mpeg4Main, "/profile2/media.smp", KeepAlive::none, 1, {}},
        {"3000 second extra", "SNB-3000", 2, mpeg4Main, "/profile4/media.smp", KeepAlive::none, 1, {}},
        {"other main, codec ignored", "SNZ-5200", 0, series, "/profile2/media.smp", KeepAlive::getParameter, 0, 30},
        {"other extra", "SNZ-5200", 1, series, "/profile3/media.smp", KeepAlive::getParameter, 0, {}},
        {"other second extra", "XYZ", 2, nullptr, "/profile4/media.smp", KeepAlive::getParameter, 0, {}},
        {"type 3", "XYZ", 3, nullptr, nullptr, KeepAlive::none, 0, {}},
        {"empty model", "", 0, nullptr, nullptr, KeepAlive::none, 0, {}},
        {"no model", nullptr, 0, nullptr, nullptr, KeepAlive::none, 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string address = "127.0.7." + std::to_string(++n);
        CHttpClient http(xltest::cameraRecord(address, 80));
        if (c.model != nullptr) {
            Json::Value base;
            base["ModelName"] = c.model;
            cacheOf(address).UpdateAllBaselnfo(base);
        }
        if (c.encode != nullptr)
            cacheOf(address).UpdateCurVideoEncInfo(parsed(c.encode));
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CSamsungMediaSession>(
            http, 0, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(c.type));
        const auto target = session->target(RPC::HttpRtsp::Kit::Camera(http), 554);
        Json::Value model("untouched");
        EXPECT_TRUE(RPC::CBaseMediaSessionAccess::model(*session, model));
        EXPECT_EQ(model.asString(), "untouched");
        if (c.path == nullptr) {
            EXPECT_FALSE(target) << c.what;
            continue;
        }
        ASSERT_TRUE(target) << c.what;
        EXPECT_EQ(target->url, "rtsp://" + address + ":554" + c.path) << c.what;
        EXPECT_EQ(target->keepAlive, c.keepAlive) << c.what;
        EXPECT_EQ(target->transport, c.transport) << c.what;
        EXPECT_EQ(target->frameRate, c.frameRate) << c.what;
    }
}

// ---- PTZ

TEST(SamsungPtz, BothDialectsSendTheirExactRequests) {
    RPC::HttpRtsp::initComponentLibrary();
    SamsungCamera camera("127.0.0.33", "SNP-3370");
    camera.http.on("/cgi-bin/ptz.cgi?movepresetno=9", xlsim::ScriptedReply::text("", 500));
    TComPtr<IClient> client = createClient(ClassID("Samsung"), camera.record());
    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("Samsung"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* control = dynamic_cast<RPC::HttpRtsp::CSamsungPtzCtrl*>(ptz.get());
    ASSERT_NE(control, nullptr);
    const std::string s = "/public/stw.cgi?function=ptz&";
    runTable(
        camera.http,
        {
            {"up right", [&] { return ptz->moveContinuously(Space(1, 1, 0), 0); }, true, {s + "move=uright&ptspeed=6"}},
            {"half right",
             [&] { return ptz->moveContinuously(Space(0.5f, 0, 0), 0); },
             true,
             {s + "move=right&ptspeed=4"}},
            {"stop", [&] { return ptz->stopMove(); }, true, {s + "stop=1"}},
            {"slow zoom in",
             [&] { return ptz->moveContinuously(Space(0, 0, 0.1f), 0); },
             true,
             {s + "zoom=1&zfspeed=1"}},
            {"focus far", [&] { return ptz->focusManually(-1); }, true, {s + "focus=1&zfspeed=3"}},
            {"set preset", [&] { return ptz->setPreset(7, "door"); }, true, {s + "setpreset=7&zfspeed=0"}},
            {"goto preset", [&] { return ptz->gotoPreset(7); }, true, {s + "preset=7&zfspeed=0"}},
            {"stop after a preset", [&] { return ptz->stopMove(); }, true, {s + "stop=1"}},
            {"stop again", [&] { return ptz->stopMove(); }, true, {s + "stop=1"}},
        });

    // The model changes; the next command takes its dialect.
    camera.setModel("SNZ-5200");
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("Samsung"), ServerInfo::none);
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    const std::string p = "/cgi-bin/ptz.cgi?";
    Json::Value focusStop = parsed(R"({"Focus": {"cmd": "Near"}})");
    Json::Value bogus = parsed(R"({"Pan": {"cmd": "Sideways"}, "Speed": 3})");
    runTable(camera.http,
             {
                 {"down left",
                  [&] { return ptz->moveContinuously(Space(-1, -1, 0), 0); },
                  true,
                  {p + "mode=ptz&move=leftdown&speed=6"}},
                 {"stop the pan", [&] { return ptz->stopMove(); }, true, {p + "mode=ptz&move=stop"}},
                 // What runs may have been started by another object, or before the host restarted.
                 {"nothing known to run", [&] { return ptz->stopMove(); }, true, {p + "mode=ptz&move=stop"}},
                 {"0.3 right",
                  [&] { return ptz->moveContinuously(Space(0.3f, 0, 0), 0); },
                  true,
                  {p + "mode=ptz&move=right&speed=2"}},
                 {"right, zoom ignored",
                  [&] { return ptz->moveContinuously(Space(0.5f, 0, 1), 0); },
                  true,
                  {p + "mode=ptz&move=right&speed=6"}},
                 {"zoom in", [&] { return ptz->moveContinuously(Space(0, 0, 2), 0); }, true, {p + "zoom=in"}},
                 {"zero vector stops the zoom",
                  [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); },
                  true,
                  {p + "zoom=stop"}},
                 {"focus near", [&] { return ptz->focusManually(0.3f); }, true, {p + "focus=near"}},
                 {"focus stop", [&] { return control->stop(0, focusStop); }, true, {p + "focus=stop"}},
                 {"goto preset", [&] { return ptz->gotoPreset(7); }, true, {p + "movepresetno=7"}},
                 {"set preset", [&] { return ptz->setPreset(12, ""); }, true, {p + "savepresetno=12"}},
                 {"refused preset", [&] { return ptz->gotoPreset(9); }, false, {p + "movepresetno=9"}},
                 {"unknown word", [&] { return control->start(0, bogus); }, false, {}},
                 {"remove preset", [&] { return ptz->removePreset(1); }, false, {}},
                 {"absolute", [&] { return ptz->moveAbsolutely(Space(0, 0, 0)); }, false, {}},
                 {"iris", [&] { return ptz->adjustIris(1); }, false, {}},
             });
}

// ---- Alarms

TEST(SamsungEvents, RepliesGiveLevels) {
    using RPC::HttpRtsp::CSamsungEventHandle;
    EXPECT_EQ(CSamsungEventHandle::motionLevel("motion=H\r\n"), true);
    EXPECT_EQ(CSamsungEventHandle::motionLevel("motion=H\r\nLast=1\r\n"), false);  // any "L" wins
    EXPECT_EQ(CSamsungEventHandle::motionLevel("motion=0\r\n"), std::nullopt);
    EXPECT_EQ(CSamsungEventHandle::motionLevel("status=H\r\n"), std::nullopt);

    using Levels = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(CSamsungEventHandle::inputLevels("IO00 = H\r\nIO01=L\r\n"), (Levels{{0, true}, {1, false}}));
    EXPECT_EQ(CSamsungEventHandle::inputLevels("IO04=H\r\nIO02=H"), (Levels{{2, true}, {4, true}}));
    EXPECT_EQ(CSamsungEventHandle::inputLevels("IO000=H\r\nIO01=X\r\n"), Levels{});
}

TEST(SamsungEvents, PollsMotionAndInputsAndReportsEachInputsLevel) {
    RPC::HttpRtsp::initComponentLibrary();
    SamsungCamera camera("127.0.0.34", "SNZ-5200");
    std::atomic<int> motionPolls{0};
    std::atomic<int> inputPolls{0};
    const char* motion[] = {"motion=H\r\n", "motion=L\r\n", "motion=L\r\n"};
    const char* inputs[] = {"IO00 = H\r\nIO01=L\r\n", "IO00=L\r\nIO02=H\r\n", "IO00=L\r\nIO02=H\r\n"};
    camera.http.on("/cgi-bin/control.cgi?msubmenu=motion&action=check", [&](const xlsim::ScriptedRequest&) {
        const int poll = motionPolls++;
        return poll == 1 ? xlsim::ScriptedReply::text("NG")  // the second path is asked
                         : xlsim::ScriptedReply::text(motion[std::min(poll, 2)]);
    });
    camera.http.on("/cgi-bin/motion?submenu=motion&action=check", xlsim::ScriptedReply::text(motion[1]));
    camera.http.on("/cgi-bin/control.cgi?msubmenu=input&action=check", xlsim::ScriptedReply::text("", 404));
    camera.http.on("/cgi-bin/io?submenu=input&action=check", [&](const xlsim::ScriptedRequest&) {
        return xlsim::ScriptedReply::text(inputs[std::min(inputPolls++, 2)]);
    });
    TComPtr<IClient> client = createClient(ClassID("Samsung"), camera.record());
    auto events = getComponentInstance<Quelto::Manager::IEventManager>(ClassID("Samsung"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    xltest::EventHost other;
    EXPECT_FALSE(events->detach(host.proc(), true));
    ASSERT_TRUE(events->attach(host.proc()));
    EXPECT_FALSE(events->attach(host.proc()));
    ASSERT_TRUE(events->attach(other.proc()));

    const auto poll = [&](int n) {
        Quelto::Bascor::Testing::advanceClock(n == 1 ? 1000 : 3000);
        return xltest::waitFor([&] { return inputPolls >= n; }, 5s);
    };
    ASSERT_TRUE(poll(1));
    ASSERT_TRUE(poll(2));
    ASSERT_TRUE(poll(3));
    ASSERT_TRUE(host.waitFor(6, 5s));
    using E = xltest::Event;
    EXPECT_EQ(host.events(), (std::vector<E>{{"MotionDetect", 0, 0},
                                             {"AlarmLocal", 0, 0},  // IO00
                                             {"MotionDetect", 0, 1},
                                             {"AlarmLocal", 0, 1},  // IO00 ends
                                             {"AlarmLocal", 0, 0},  // IO02, again at every poll
                                             {"AlarmLocal", 0, 0}}));
    ASSERT_TRUE(other.waitFor(6));  // each attached procedure is told in its turn
    EXPECT_EQ(other.events(), host.events());

    // Polling goes on while a procedure is attached, and ends with the last.
    ASSERT_TRUE(events->detach(host.proc(), true));
    const int before = inputPolls;
    ASSERT_TRUE(poll(before + 1));
    ASSERT_TRUE(events->detach(other.proc(), true));
    const size_t requests = camera.count();
    Quelto::Bascor::Testing::advanceClock(6000);
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(camera.count(), requests);
}

// ---- Snapshots

std::string jpeg(int width, int height, size_t padding = 100) {
    std::string picture = "\xFF\xD8";
    picture += std::string("\xFF\xC0\x00\x11\x08", 5);
    picture += static_cast<char>(height >> 8);
    picture += static_cast<char>(height & 0xFF);
    picture += static_cast<char>(width >> 8);
    picture += static_cast<char>(width & 0xFF);
    picture += std::string(20, '\x01');
    // The picture's data, which nothing reads.
    picture += "\xFF\xDA" + std::string(padding, 'j') + "\xFF\xD9";
    return picture;
}

struct PictureHost {
    std::vector<Quelto::Stream::CMediaFrame> frames;
    void onPicture(const Json::Value&, const Quelto::Stream::CMediaFrame& frame) { frames.push_back(frame); }
    Quelto::Snapshot::ISnapManager::PictureProc proc() { return {&PictureHost::onPicture, this}; }
};

TEST(SamsungSnapshots, DeliverEachPictureAsAFrameAndCountWhatIsNoPicture) {
    RPC::HttpRtsp::initComponentLibrary();
    SamsungCamera camera("127.0.0.35", "SNZ-5200");
    const std::string picture = jpeg(640, 480);
    std::atomic<int> replies{0};
    std::vector<std::string> bodies = {picture, picture, picture};
    std::atomic<int> refusedAt{-1};  // the reply that comes with a 503
    camera.http.on("/cgi-bin/video.cgi?msubmenu=jpg", [&](const xlsim::ScriptedRequest&) {
        const size_t at = static_cast<size_t>(replies++);
        return xlsim::ScriptedReply::text(at < bodies.size() ? bodies[at] : picture,
                                          static_cast<int>(at) == refusedAt ? 503 : 200);
    });
    TComPtr<IClient> client = createClient(ClassID("Samsung"), camera.record());
    auto snaps = getComponentInstance<Quelto::Snapshot::ISnapManager>(ClassID("Samsung"), ServerInfo::none);
    ASSERT_FALSE(snaps.empty());
    PictureHost host;
    ASSERT_TRUE(snaps->attach(Json::Value(), host.proc()));

    ASSERT_TRUE(snaps->snapshot(2, 3));
    ASSERT_EQ(host.frames.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto& frame = host.frames[i];
        EXPECT_EQ(frame.size(), picture.size() + 52);
        EXPECT_EQ(frame.getSequence(), i);
        EXPECT_EQ(frame.getType(), 74);
        EXPECT_EQ(frame.getChannel(), 2);
        EXPECT_EQ(frame.getStreamType(), 4);
        const auto bytes = frame.bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QLAV");
        EXPECT_EQ(bytes[4], 0xFB);
        EXPECT_EQ(std::string(bytes.begin() + 44, bytes.begin() + 44 + static_cast<long>(picture.size())), picture);
    }
    const size_t before = camera.count();
    EXPECT_TRUE(snaps->snapshot(0, 0));
    EXPECT_EQ(camera.count(), before);

    // An error page and a picture too large are not delivered; the pictures beside them are.
    replies = 0;
    bodies = {"<html>404</html>", jpeg(320, 240, RPC::HttpRtsp::CSamsungSnapManager::kMaxPicture), picture};
    host.frames.clear();
    EXPECT_FALSE(snaps->snapshot(0, 3));
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0].getSequence(), 4u);  // numbering goes on across calls

    // A picture that comes with an error status is not the camera's picture.
    replies = 0;
    refusedAt = 0;
    bodies = {picture, picture};
    host.frames.clear();
    EXPECT_FALSE(snaps->snapshot(0, 2));
    EXPECT_EQ(host.frames.size(), 1u);
    refusedAt = -1;

    // A camera that refuses the request ends the call at once.
    ASSERT_TRUE(snaps->detach(Json::Value(), host.proc()));
    host.frames.clear();
    replies = 0;
    bodies = {picture};
    camera.http.on("/cgi-bin/video.cgi?msubmenu=jpg", [&](const xlsim::ScriptedRequest&) {
        return xlsim::ScriptedReply::rawBytes("not a reply\r\n\r\n");  // no HTTP at all
    });
    const size_t asked = camera.count();
    EXPECT_FALSE(snaps->snapshot(0, 2));
    EXPECT_TRUE(host.frames.empty());
    EXPECT_EQ(camera.count(), asked + 1);
}

// A callback that waits to be let go, or detaches itself.
struct HeldHost {
    RPC::HttpRtsp::CSamsungSnapManager* snaps = nullptr;
    bool detachInside = false;
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    void onPicture(const Json::Value&, const Quelto::Stream::CMediaFrame&) {
        ++calls;
        if (detachInside) {
            snaps->detach(Json::Value(), proc());
            return;
        }
        while (!release)
            std::this_thread::sleep_for(5ms);
    }
    Quelto::Snapshot::ISnapManager::PictureProc proc() { return {&HeldHost::onPicture, this}; }
};

TEST(SamsungSnapshots, ADetachFromElsewhereWaitsForTheCallbackThatRuns) {
    SamsungCamera camera("127.0.0.37", "SNZ-5200");
    camera.http.on("/cgi-bin/video.cgi?msubmenu=jpg", xlsim::ScriptedReply::text(jpeg(640, 480)));
    CHttpClient http(camera.record());
    RPC::HttpRtsp::CSamsungSnapManager snaps(http);
    HeldHost host;
    host.snaps = &snaps;
    ASSERT_TRUE(snaps.attach(Json::Value(), host.proc()));
    std::thread taking([&] { snaps.snapshot(0, 1); });
    ASSERT_TRUE(xltest::waitFor([&] { return host.calls == 1; }));
    std::atomic<bool> detached{false};
    std::thread detaching([&] {
        snaps.detach(Json::Value(), host.proc());
        detached = true;
    });
    xltest::waitToSeeNothingHappen(100ms);
    EXPECT_FALSE(detached);
    host.release = true;
    taking.join();
    detaching.join();
    EXPECT_TRUE(detached);
    EXPECT_TRUE(snaps.snapshot(0, 1));
    EXPECT_EQ(host.calls, 1);

    // From inside the callback the detach is taken at once: the second picture has no receiver.
    host.detachInside = true;
    ASSERT_TRUE(snaps.attach(Json::Value(), host.proc()));
    EXPECT_TRUE(snaps.snapshot(0, 2));
    EXPECT_EQ(host.calls, 2);
}

TEST(SamsungSnapshots, AHostNameIsNoCameraAddress) {
    CHttpClient http(xltest::cameraRecord("camera.local", 80));
    RPC::HttpRtsp::CSamsungSnapManager snaps(http);
    EXPECT_FALSE(snaps.snapshot(0, 1));
    EXPECT_TRUE(snaps.snapshot(0, 0));  // no picture asked, none missing
}

// ---- Device control

TEST(SamsungDeviceControl, RefusesEverythingWithoutALastError) {
    RPC::HttpRtsp::initComponentLibrary();
    SamsungCamera camera("127.0.0.36", "SNZ-5200");
    TComPtr<IClient> client = createClient(ClassID("Samsung"), camera.record());
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IMurrel>(ClassID("Samsung"), ServerInfo::none).empty());
    auto* adapter = dynamic_cast<RPC::HttpRtsp::CHttpRtspClient*>(client.get());
    ASSERT_NE(adapter, nullptr);
    Quelto::Manager::IMurrel* murrel = adapter->getIMurrelManager();
    ASSERT_NE(murrel, nullptr);
    const size_t before = camera.count();
    Quelto::Bascor::setLastError(0);
    std::string serial = "unchanged";
    EXPECT_FALSE(murrel->reboot());
    EXPECT_FALSE(murrel->shutdown());
    EXPECT_FALSE(murrel->restart());
    EXPECT_FALSE(murrel->exit());
    EXPECT_FALSE(murrel->getSerialNo(serial));
    EXPECT_EQ(serial, "unchanged");
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
    EXPECT_EQ(camera.count(), before);
}

}  // namespace
