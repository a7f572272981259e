// CPKNC as a host reaches it through its class IDs (and Dynacolor's and CPRNC's, which share its stream and PTZ):
// the stream each model plays, each PTZ command's request, and the tables read from the camera's replies and written
// back.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/brands/cpknc/CPKNC.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/IVideoTalkPeer.h"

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
using Quelto::Stream::IStreamSource;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using xltest::Call;
using xltest::runTable;
using Strings = std::vector<std::string>;

// Drives the CPKNC family through its class IDs against scripted HTTP cameras and simulated RTSP
// cameras on loopback. A test scripts the replies first, then creates the client, then gets the
// stream, PTZ, configuration, event or talk component with ServerInfo::none, and compares the
// requests that the camera recorded. Stream and configuration tests also share the device cache,
// which is looked up by address, so what one component stores there steers another. The tests use
// separate addresses for most cases to keep those caches apart. This initializer moves the log
// folder before main runs.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kModel = "/cgi-bin/admin/param.cgi?action=list&group=Brand.ProdNbr";
// A group name is appended to this. The replies are lines of "name=value", ended by LF or CRLF in
// the scripts below, and the line end must not become part of the value.
const std::string kList = "/cgi-bin/admin/param.cgi?action=list&group=";

// Builds the record of chosen sizes in the form that the device cache keeps, both for storing and
// for comparing. JSON equality looks at every member, so an additional member in the cache would
// fail a comparison.
Json::Value sizes(const char* main, const char* extra) {
    Json::Value record(Json::objectValue);
    record["MainResolution"] = main;
    record["ExtraResolution"] = extra;
    return record;
}

// Gives back what the getter put in the record. If it put nothing there the value stays null,
// which equals no result of sizes().
Json::Value nvrRecord(const std::string& address) {
    Json::Value record;
    CHttpRtspDeviceBaseInfo::instance(address)->GetCurNVREncoderInfo(record);
    return record;
}

// One camera of a model, its HTTP side scripted and its RTSP side serving every path under `prefix`.
struct StreamCamera {
    // The replies are scripted and the RTSP camera is started before the client is created,
    // because adding the device can already send requests. The HTTP port is taken from the
    // scripted camera and handed over in the client's record.
    StreamCamera(const char* address, const std::string& modelReply, const std::string& prefix,
                 const std::string& brand = "CPKNC")
        : http(address), brand(brand) {
        // Without a scripted reply the model query is still recorded, but it gives the client no
        // model name.
        if (!modelReply.empty())
            http.on(kModel, xlsim::ScriptedReply::text(modelReply));
        // The codec switch is answered with an error on purpose: the stream has to play even when
        // the camera refuses it.
        http.on("/cgi-bin/videoctrl.cgi*", xlsim::ScriptedReply::text("", 500));
        xlsim::CameraOptions options;
        options.address = address;
        // Neither the record nor the cache is given an RTSP port here, so the client has to arrive
        // at 554 by itself.
        options.port = 554;
        rtsp = std::make_unique<xlsim::RtspCamera>(options);
        // The star lets one entry serve several paths: "/h264" also covers "/h264_2", and "/h264/"
        // covers both media.amp paths. The exact path is checked through asked(), not by what the
        // camera refuses.
        rtsp->addStream(xlsim::Stream{.path = prefix + "*", .tracks = {xlsim::h264Track(xltest::h264Content())}});
        rtsp->start();
        client = createClient(ClassID(brand), xltest::cameraRecord(address, http.port()));
    }
    TComPtr<IStreamSource> stream(int channel, Quelto::Stream::StreamType type) {
        return getComponentInstance<IStreamSource>(ClassID(brand + ".MediaRealStream"), ServerInfo::none, channel, type,
                                                   std::string());
    }
    // Lists the URI of each DESCRIBE in order of arrival. This camera asks for no credentials, so
    // one opening of a stream shows up as one entry, and a reopening as another.
    Strings asked() const {
        Strings uris;
        for (const auto& request : rtsp->requests())
            if (request.method == "DESCRIBE")
                uris.push_back(request.uri);
        return uris;
    }
    xlsim::ScriptedCamera http;
    std::string brand;
    std::unique_ptr<xlsim::RtspCamera> rtsp;
    // Members are destroyed in reverse order, so the client goes first, while both cameras are
    // still there to answer it.
    TComPtr<IClient> client;
};

TEST(CPKNCStream, EachModelPlaysItsPathAfterItsCodecSwitch) {
    XL_REQUIRE_OWN_NETWORK();
    // Each test registers the brands itself so that it can run alone; in a full run this call is
    // repeated within one process.
    RPC::HttpRtsp::initComponentLibrary();
    struct Case {
        const char* what;
        const char* brand;
        const char* address;
        std::string modelReply;  // empty: the camera does not answer the model query
        Quelto::Stream::StreamType type;
        // The requests that starting the stream causes, in order. The model is asked for first
        // because the codec switch depends on it: NH061 gets videoCodec=3, a CP-R model
        // codecType=3, and an unknown model no switch.
        Strings http;
        std::string url;
    };
    const Case cases[] = {
        {"NH061 main",
         "CPKNC",
         "127.0.0.121",
         "Brand.ProdNbr=NH061\r\n",
         Quelto::Media::kStreamMain,
         {kModel, "/cgi-bin/videoctrl.cgi?videoCodec=3"},
         "rtsp://127.0.0.121:554/h264"},
        {"a CP-R model's extra stream, as CPRNC",
         "CPRNC",
         "127.0.0.122",
         "root.Brand.ProdNbr=CP-RNP-12D\n",
         Quelto::Media::kStreamExtra,
         {kModel, "/cgi-bin/videoctrl.cgi?codecType=3"},
         "rtsp://127.0.0.122:554/h264_2"},
        {"no model, as Dynacolor",
         "Dynacolor",
         "127.0.0.123",
         "",
         Quelto::Media::kStreamMain,
         {kModel},
         "rtsp://127.0.0.123:554/h264"},
    };
    for (const Case& c : cases) {
        StreamCamera camera(c.address, c.modelReply, "/h264", c.brand);
        ASSERT_FALSE(camera.client.empty());
        auto live = camera.stream(0, c.type);
        ASSERT_FALSE(live.empty());
        xltest::FrameCount frames;
        // Taken after the client was created, so that requests sent while adding the device are
        // left out of the comparison.
        const size_t before = camera.http.targets().size();
        ASSERT_TRUE(live->start(frames.proc())) << c.what;
        EXPECT_TRUE(xltest::waitFor([&] { return frames.frames > 3; }, 8s)) << c.what;
        // Compared only after frames have arrived, when the model query and the codec switch,
        // which come before playing, have been sent.
        EXPECT_EQ(xltest::targetsSince(camera.http, before), c.http) << c.what;
        EXPECT_EQ(camera.asked(), Strings{c.url}) << c.what;
        EXPECT_TRUE(live->stop(frames.proc()));
    }
}

TEST(CPKNCStream, PlaysTheCachedRtspPort) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    // Nothing is scripted on this camera, so the model stays unknown and the plain "/h264" path is
    // expected.
    xlsim::ScriptedCamera http("127.0.0.124");
    xlsim::CameraOptions options;
    options.address = "127.0.0.124";
    options.port = 8554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = "/h264", .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    Json::Value service(Json::objectValue);
    // The simulated camera listens on 8554 alone. A client that kept to 554 would receive no
    // frames.
    service["RtspPort"] = 8554;
    CHttpRtspDeviceBaseInfo::instance("127.0.0.124")->UpdateStreamServiceInfo(service);
    auto client = createClient(ClassID("CPKNC"), xltest::cameraRecord("127.0.0.124", http.port()));
    auto live = getComponentInstance<IStreamSource>(ClassID("CPKNC.MediaRealStream"), ServerInfo::none, 0,
                                                    Quelto::Media::kStreamMain, std::string());
    xltest::FrameCount frames;
    ASSERT_TRUE(live->start(frames.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return frames.frames > 3; }, 8s));
    ASSERT_FALSE(rtsp.requests().empty());
    EXPECT_EQ(rtsp.requests().front().uri, "rtsp://127.0.0.124:8554/h264");
    EXPECT_TRUE(live->stop(frames.proc()));
}

TEST(CPKNCStream, DynacolorPlaysTheRtspPortItsSettingsGive) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.134");
    // The settings read when the device is added hold the RTSP port.
    http.on(kModel, xlsim::ScriptedReply::text("root.Brand.ProdNbr=M1234\n"));
    // This has to be scripted before createClient, which is when the settings are read. The test
    // itself puts no port in the cache, so the 7554 in the URL below can come only from this
    // reply.
    http.on(kList + "Network.RTSP",
            xlsim::ScriptedReply::text("root.Network.RTSP.Enabled=yes\nroot.Network.RTSP.Port=7554\n"));
    xlsim::CameraOptions options;
    options.address = "127.0.0.134";
    options.port = 7554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = "/h264_2", .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    auto client = createClient(ClassID("Dynacolor"), xltest::cameraRecord("127.0.0.134", http.port()));
    ASSERT_FALSE(client.empty());
    auto live = getComponentInstance<IStreamSource>(ClassID("Dynacolor.MediaRealStream"), ServerInfo::none, 0,
                                                    Quelto::Media::kStreamExtra, std::string());
    ASSERT_FALSE(live.empty());
    xltest::FrameCount frames;
    ASSERT_TRUE(live->start(frames.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return frames.frames > 3; }, 8s));
    ASSERT_FALSE(rtsp.requests().empty());
    EXPECT_EQ(rtsp.requests().front().uri, "rtsp://127.0.0.134:7554/h264_2");
    EXPECT_TRUE(live->stop(frames.proc()));
}

TEST(CPKNCStream, AResolutionModelPlaysTheHostsSizesAndFollowsAChange) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    StreamCamera camera("127.0.0.125", "Brand.ProdNbr=CP-NC9-K\n", "/h264/");
    ASSERT_FALSE(camera.client.empty());
    // The defaults depend on the channel: 6 gives 640x360 and 320x180, while channel 0 in the next
    // test opens its main stream at 1280x720.
    EXPECT_EQ(RPC::HttpRtsp::CCPKNCMediaSession::defaultResolutions(6),
              std::make_pair(std::string("640x360"), std::string("320x180")));
    auto main = camera.stream(6, Quelto::Media::kStreamMain);
    auto extra = camera.stream(6, Quelto::Media::kStreamExtra);
    xltest::FrameCount first;
    xltest::FrameCount second;
    xltest::FrameCount onExtra;
    ASSERT_TRUE(main->start(first.proc()));
    // The second callback joins the stream already started, so the list below still holds a single
    // main URL.
    ASSERT_TRUE(main->start(second.proc()));
    // The stream is asked for after start returns: the main one plays before the extra one is started, so
    // that the camera sees them in this order.
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > 3; }, 8s));
    ASSERT_TRUE(extra->start(onExtra.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return onExtra.frames > 3; }, 8s));
    EXPECT_EQ(camera.asked(), (Strings{"rtsp://127.0.0.125:554/h264/media.amp?resolution=640x360",
                                       "rtsp://127.0.0.125:554/h264/1/media.amp?resolution=320x180"}));
    // With no record the channel's default was stored.
    EXPECT_EQ(nvrRecord("127.0.0.125"), sizes("640x360", "320x180"));

    // The host stops the extra stream, then chooses other sizes: only the running main stream opens again,
    // and both its callbacks go on receiving.
    ASSERT_TRUE(extra->stop(onExtra.proc()));
    // The two sizes change places. If the stopped extra stream were opened again too, its URL with
    // resolution=640x360 would show up in the final list.
    CHttpRtspDeviceBaseInfo::instance("127.0.0.125")->UpdateCurNVREncoderInfo(sizes("320x180", "640x360"));
    // The host calls nothing but the cache update: the running session has to notice the change by
    // itself within this time.
    EXPECT_TRUE(xltest::waitFor([&] { return camera.asked().size() >= 3; }, 4s));
    const int before = first.frames;
    const int beforeSecond = second.frames;
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > before + 3 && second.frames > beforeSecond + 3; }, 8s));
    // Leaves time for an unwanted fourth request to show before the list is compared.
    xltest::waitToSeeNothingHappen(1500ms);
    EXPECT_EQ(camera.asked(), (Strings{"rtsp://127.0.0.125:554/h264/media.amp?resolution=640x360",
                                       "rtsp://127.0.0.125:554/h264/1/media.amp?resolution=320x180",
                                       "rtsp://127.0.0.125:554/h264/media.amp?resolution=320x180"}));
    EXPECT_TRUE(main->stop(first.proc()));
    EXPECT_TRUE(main->stop(second.proc()));
}

// Sizes that no URL can carry: the stream cannot open again, and each callback hears that it ended, as when a
// camera ends a stream; the host's next start plays it again once the sizes are readable.
TEST(CPKNCStream, AResolutionChangeThatCannotOpenAgainEndsTheStreamForEveryCallback) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    StreamCamera camera("127.0.0.135", "Brand.ProdNbr=CP-KNC-CV10\n", "/h264/");
    ASSERT_FALSE(camera.client.empty());
    // The same per-address record that the session takes its sizes from, so an update here reaches
    // the running stream.
    CHttpRtspDeviceBaseInfo& cache = *CHttpRtspDeviceBaseInfo::instance("127.0.0.135");
    auto main = camera.stream(0, Quelto::Media::kStreamMain);
    xltest::FrameCount first;
    xltest::FrameCount second;
    ASSERT_TRUE(main->start(first.proc()));
    ASSERT_TRUE(main->start(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > 3 && second.frames > 3; }, 8s));

    // The space makes the main size unreadable, while the extra size is well formed. Only the main
    // stream is running, and it is the one that must end.
    cache.UpdateCurNVREncoderInfo(sizes("1280 x720", "1280x720"));
    EXPECT_TRUE(xltest::waitFor([&] { return first.marks > 0 && second.marks > 0; }, 8s));
    // Gives a second end mark time to arrive, since each callback must hear of the end just once.
    xltest::waitToSeeNothingHappen(200ms);
    EXPECT_EQ(first.marks, 1);
    EXPECT_EQ(second.marks, 1);
    // The one entry is the first opening. The unreadable size must not reach the camera in any
    // URL.
    EXPECT_EQ(camera.asked().size(), 1u);

    // The host stops and starts again, as on any end of a stream.
    EXPECT_TRUE(main->stop(first.proc()));
    EXPECT_TRUE(main->stop(second.proc()));
    cache.UpdateCurNVREncoderInfo(sizes("640x360", "1280x720"));
    // The counter still holds the frames of the first playing, so new ones are counted from here.
    const int before = first.frames;
    // Only the first callback is started again; the second was stopped above and stays out.
    ASSERT_TRUE(main->start(first.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > before + 3; }, 8s));
    EXPECT_EQ(camera.asked(), (Strings{"rtsp://127.0.0.135:554/h264/media.amp?resolution=1280x720",
                                       "rtsp://127.0.0.135:554/h264/media.amp?resolution=640x360"}));
    EXPECT_TRUE(main->stop(first.proc()));
}

// Builds a PTZ command, with the speed beside the kind and not inside it: ("Pan", "LeftDown", 3)
// gives {"Pan": {"cmd": "LeftDown"}, "Speed": 3}. A negative speed leaves the member out, as for
// Zoom. For presets the same member carries the preset's number, so ("Preset", "Goto", 5) ends up
// as num=5.
Json::Value command(const char* kind, const char* word, int speed = -1) {
    Json::Value value(Json::objectValue);
    value[kind]["cmd"] = word;
    if (speed >= 0)
        value["Speed"] = speed;
    return value;
}

TEST(CPKNCPtz, EachCommandSendsItsRequest) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera camera("127.0.0.126");
    // Every request is accepted, so a false answer in the table comes from the PTZ code itself,
    // which then must send nothing.
    camera.on("/cgi-bin/*", xlsim::ScriptedReply::text("OK\n"));
    auto client = createClient(ClassID("Dynacolor"), xltest::cameraRecord("127.0.0.126", camera.port()));
    ASSERT_FALSE(client.empty());
    auto ptz = getComponentInstance<IPtz>(ClassID("Dynacolor"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    // JSON commands go in through the base class, whereas the moves and stopMove are called
    // through IPtz. Both pointers refer to one object and hence to the same state.
    auto* base = dynamic_cast<RPC::HttpRtsp::CHttpRtspPtzCtrlBase*>(ptz.get());
    ASSERT_NE(base, nullptr);
    const std::string p = "/cgi-bin/com/ptz.cgi?";
    // The value is taken by copy so that a temporary from command() becomes a named object that
    // start can be given.
    const auto start = [&](Json::Value value) { return base->start(0, value); };
    const auto stop = [&](Json::Value value) { return base->stop(0, value); };
    using Space = IPtz::Space;
    // The order of rows matters, because a stop depends on what was moved before. With nothing
    // moved it sends the bare address; after a move it sends 0,0, and again if repeated. Left and
    // down are negative. Speeds go in steps: 0.3 and 0.2 both give 8, 0.5 gives 30, and 2.5 is
    // held at 100. A vector without pan and tilt is refused even with a zoom part of 0.5. A speed
    // index is looked up differently: 3 gives 15 for a pan, 2 gives 45 for auto pan.
    runTable(
        camera,
        {
            {"stop with nothing moved", [&] { return ptz->stopMove(); }, true, {p}},
            {"zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0.5f), 0); }, false, {}},
            {"right down slowly",
             [&] { return ptz->moveContinuously(Space(0.3f, -0.2f, 0), 0); },
             true,
             {p + "continuouspantiltmove=8,-8"}},
            {"left up at half",
             [&] { return ptz->moveContinuously(Space(-0.5f, 0.5f, 0), 0); },
             true,
             {p + "continuouspantiltmove=-30,30"}},
            {"right past full",
             [&] { return ptz->moveContinuously(Space(2.5f, 0, 0), 0); },
             true,
             {p + "continuouspantiltmove=100,0"}},
            {"up", [&] { return ptz->moveContinuously(Space(0, 1, 0), 0); }, true, {p + "continuouspantiltmove=0,100"}},
            {"down",
             [&] { return ptz->moveContinuously(Space(0, -1, 0), 0); },
             true,
             {p + "continuouspantiltmove=0,-100"}},
            {"zero vector keeps the last move", [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); }, false, {}},
            {"stop", [&] { return ptz->stopMove(); }, true, {p + "continuouspantiltmove=0,0"}},
            {"stop again", [&] { return ptz->stopMove(); }, true, {p + "continuouspantiltmove=0,0"}},
            {"tele", [&] { return start(command("Zoom", "Tele")); }, true, {p + "continuouszoommove=1"}},
            {"wide", [&] { return start(command("Zoom", "Wide")); }, true, {p + "continuouszoommove=-1"}},
            {"stop zoom", [&] { return stop(command("Zoom", "Tele")); }, true, {p + "continuouszoommove=0"}},
            {"focus far", [&] { return start(command("Focus", "Far")); }, true, {p + "continuousfocusmove=-1"}},
            {"focus near", [&] { return start(command("Focus", "Near")); }, true, {p + "continuousfocusmove=1"}},
            {"stop focus", [&] { return stop(command("Focus", "Near")); }, true, {p + "continuousfocusmove=0"}},
            {"pan at index 3",
             [&] { return start(command("Pan", "LeftDown", 3)); },
             true,
             {p + "continuouspantiltmove=-15,-15"}},
            {"pan at an index past 8", [&] { return start(command("Pan", "Left", 9)); }, false, {}},
            {"auto pan on",
             [&] { return start(command("Pan", "AutoPanOn", 2)); },
             true,
             {p + "continuouspantiltmove=45,0"}},
            {"auto pan off",
             [&] { return start(command("Pan", "AutoPanOff")); },
             true,
             {p + "continuouspantiltmove=0,0"}},
            {"stop auto pan", [&] { return stop(command("Pan", "AutoPanOn")); }, true, {p}},
            {"preset set",
             [&] { return start(command("Preset", "Set", 5)); },
             true,
             {"/cgi-bin/setpre.cgi?index=5&name=8"}},
            {"preset goto", [&] { return start(command("Preset", "Goto", 5)); }, true, {"/cgi-bin/gopreset.cgi?num=5"}},
            {"preset clean",
             [&] { return start(command("Preset", "Clean", 5)); },
             true,
             {"/cgi-bin/deletepreset.cgi?num=5"}},
            {"a command without a member", [&] { return start(Json::Value(Json::objectValue)); }, false, {}},
            {"gotoPreset is not offered", [&] { return ptz->gotoPreset(1); }, false, {}},
            {"setPreset is not offered", [&] { return ptz->setPreset(1, "a"); }, false, {}},
            {"absolute moves are not offered", [&] { return ptz->moveAbsolutely(Space(0, 0, 0)); }, false, {}},
        });

    // A refusal is false, and the move stays the one to stop.
    camera.on(p + "continuouspantiltmove=-100,0", xlsim::ScriptedReply::text("", 404));
    // Only this exact target is refused. The stop that follows is still answered by the wildcard
    // reply, so it succeeds.
    runTable(camera, {
                         {"refused move",
                          [&] { return ptz->moveContinuously(Space(-1, 0, 0), 0); },
                          false,
                          {p + "continuouspantiltmove=-100,0"}},
                         {"its stop", [&] { return ptz->stopMove(); }, true, {p + "continuouspantiltmove=0,0"}},
                     });
}

// A CPKNC camera as its parameter CGI answers.
struct ConfigCamera {
    // Scripts the replies that the configuration tests start from, then creates the client and
    // takes its configuration manager. A test changes single replies later by calling on() again
    // for the same target, which takes the place of the earlier reply.
    explicit ConfigCamera(const char* address) : http(address) {
        http.on(kList + "Brand.ProdShortName", xlsim::ScriptedReply::text("root.Brand.ProdShortName=CP-XYZ\r\n"));
        // Accepts every write, whatever parameters it carries; what was written is checked from
        // the recorded targets.
        http.on("/cgi-bin/admin/config.cgi?*", xlsim::ScriptedReply::text("OK\n"));
        http.on(kList + "Properties.Image.Format",
                xlsim::ScriptedReply::text("root.Properties.Image.Format=mjpeg,h264,mpeg4\n"));
        http.on(kList + "Image.I0.RateControl.MaxFPS",
                xlsim::ScriptedReply::text("root.Image.I0.RateControl.MaxFPS=30\n"));
        http.on(kList + "Properties.Image.Resolution",
                xlsim::ScriptedReply::text("root.Properties.Image.Resolution=1920x1080,2048x1536,1280x720,640x480\n"));
        // Profiles count from 0 and rate controls from 1: S0 belongs to RateControl1, and S3 below
        // to RateControl4. A read that mixed the two would ask for a target that is not scripted.
        http.on(kList + "StreamProfile.S0.Default.Parameters",
                xlsim::ScriptedReply::text("root.StreamProfile.S0.Default.Parameters=videocodec=h264&resolution="
                                           "1280x720&fps=25&videobitrate=4096\n"));
        http.on(kList + "StreamProfile.S3.Default.Parameters",
                xlsim::ScriptedReply::text("root.StreamProfile.S3.Default.Parameters=videocodec=mpeg4&resolution="
                                           "640x360&fps=15&videobitrate=512\r\n"));
        // EVBR and the lower-case cbr below are the camera's words; the table has to show them as
        // VBR and CBR.
        http.on(kList + "Image.I0.RateControl1.Mode",
                xlsim::ScriptedReply::text("root.Image.I0.RateControl1.Mode=EVBR\n"));
        http.on(kList + "Image.I0.RateControl4.Mode",
                xlsim::ScriptedReply::text("root.Image.I0.RateControl4.Mode=cbr\r\n"));
        http.on("/cgi-bin/admin/param.cgi?action=list&&group=Audio.A0.Enabled",
                xlsim::ScriptedReply::text("root.Audio.A0.Enabled=yes\n"));
        // Comes after the scripts because creating the client may already send requests. The
        // manager is fetched after it, for the class ID alone.
        client = createClient(ClassID("CPKNC"), xltest::cameraRecord(address, http.port()));
        config = getComponentInstance<IConfigManager>(ClassID("CPKNC"), ServerInfo::none);
    }
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
    TComPtr<IConfigManager> config;
};

TEST(CPKNCConfig, ReadsBaseAndLogsInOnlyWhenTheCameraAnswers) {
    RPC::HttpRtsp::initComponentLibrary();
    ConfigCamera camera("127.0.0.127");
    ASSERT_FALSE(camera.config.empty());
    Json::Value base;
    ASSERT_TRUE(camera.config->getConfig("Base", base));
    EXPECT_EQ(base["Manufacturer"], "CPKNC");
    EXPECT_EQ(base["ModelName"], "CP-XYZ");
    // The login depends on the model query too, as the 401 further down shows.
    EXPECT_TRUE(camera.client->login());

    // Another status gives an empty model; a 401 fails the login and stores nothing.
    camera.http.on(kList + "Brand.ProdShortName", xlsim::ScriptedReply::text("", 500));
    Json::Value empty;
    ASSERT_TRUE(camera.config->getConfig("Base", empty));
    EXPECT_EQ(empty["ModelName"], "");
    // Puts CP-XYZ in the device cache, so that the check after the 401 can tell a kept model from
    // one that was overwritten with nothing.
    CHttpRtspDeviceBaseInfo::instance("127.0.0.127")->UpdateAllBaselnfo(base);
    camera.http.on(kList + "Brand.ProdShortName", xlsim::ScriptedReply::text("", 401));
    Json::Value refused;
    EXPECT_FALSE(camera.config->getConfig("Base", refused));
    std::string model;
    ASSERT_TRUE(CHttpRtspDeviceBaseInfo::instance("127.0.0.127")->GetModelName(model));
    EXPECT_EQ(model, "CP-XYZ");

    // A new address has an empty cache, so here a refused login can be seen to store no model at
    // all.
    ConfigCamera wrongPassword("127.0.0.130");
    wrongPassword.http.on(kList + "Brand.ProdShortName", xlsim::ScriptedReply::text("", 401));
    EXPECT_FALSE(wrongPassword.client->login());
    EXPECT_FALSE(CHttpRtspDeviceBaseInfo::instance("127.0.0.130")->GetModelName(model));
}

TEST(CPKNCConfig, ReadsCapabilityAfterForcingH264) {
    RPC::HttpRtsp::initComponentLibrary();
    ConfigCamera camera("127.0.0.128");
    // Leaves out what creating the client sent, so the list below holds the requests of one table
    // read.
    const size_t before = camera.http.targets().size();
    Json::Value table;
    ASSERT_TRUE(camera.config->getConfig("ALL", table));
    // The write that sets all eight formats to h264 must come first, and the three reads follow in
    // this order. Main and extra format are filled from the same reads, so nothing is asked twice.
    EXPECT_EQ(xltest::targetsSince(camera.http, before),
              (Strings{"/cgi-bin/admin/config.cgi?Image.I0.Appearance1.Format=h264&Image.I0.Appearance2.Format=h264"
                       "&Image.I0.Appearance3.Format=h264&Image.I0.Appearance4.Format=h264&Image.I0.Appearance5.Format="
                       "h264&Image.I0.Appearance6.Format=h264&Image.I0.Appearance7.Format=h264&Image.I0.Appearance8."
                       "Format=h264&action=update",
                       kList + "Properties.Image.Format", kList + "Image.I0.RateControl.MaxFPS",
                       kList + "Properties.Image.Resolution"}));
    ASSERT_TRUE(table.isArray());
    for (const char* format : {"MainFormat", "ExtraFormat"}) {
        const Json::Value& video = table[0][format][0]["Video"];
        // The camera said mjpeg, h264 and mpeg4; mjpeg is left out and the other two get the
        // table's spelling.
        EXPECT_EQ(video["CompressionTypes"], xltest::textArray({"H.264", "MPEG4"})) << format;
        // Of the four sizes in the reply, 2048x1536 has no name in this table and is dropped,
        // while the others keep their order.
        EXPECT_EQ(video["ResolutionTypes"], xltest::textArray({"1080p", "720p", "VGA"})) << format;
        EXPECT_EQ(video["FPSMax"], 30) << format;
        // No audio request is in the list above, so this value does not come from the camera.
        EXPECT_EQ(table[0][format][0]["AudioEnable"], true) << format;
    }
    EXPECT_EQ(table[0]["VideoFormat"], "PAL");
    // A table of another shape is filled all the same.
    Json::Value odd(Json::arrayValue);
    // A text stands where an array of formats belongs, and below a number where an object belongs.
    // JsonCpp fails when a value of such a type is indexed like a container, so the read has to
    // replace both.
    odd[0]["MainFormat"] = "x";
    odd[0]["ExtraFormat"][0] = 3;
    ASSERT_TRUE(camera.config->getConfig("Capability", odd));
    EXPECT_EQ(odd, table);

    // Only mjpeg, no frame rate: no compression and 0; a failed format read fails the table.
    camera.http.on(kList + "Properties.Image.Format",
                   xlsim::ScriptedReply::text("root.Properties.Image.Format=mjpeg\n"));
    // The reply succeeds but names another parameter, so the frame rate is missing rather than
    // refused. That gives 0, unlike the failed format read below.
    camera.http.on(kList + "Image.I0.RateControl.MaxFPS", xlsim::ScriptedReply::text("root.Image.I0.Other=3\n"));
    ASSERT_TRUE(camera.config->getConfig("Capability", table));
    EXPECT_EQ(table[0]["MainFormat"][0]["Video"]["CompressionTypes"], Json::Value(Json::arrayValue));
    EXPECT_EQ(table[0]["MainFormat"][0]["Video"]["FPSMax"], 0);
    camera.http.on(kList + "Properties.Image.Format", xlsim::ScriptedReply::text("", 404));
    EXPECT_FALSE(camera.config->getConfig("Capability", table));
    // A table name that the manager does not serve is refused, for reading here and for writing
    // below.
    EXPECT_FALSE(camera.config->getConfig("Network", table));
    int result = 0;
    EXPECT_FALSE(camera.config->setConfig("TimeSync", table, result, 0));
}

// Builds an Encode table with one main and one extra format. The sizes vary by caller because they
// decide which camera profile is written; frame rate and bit rate are alike in both formats.
Json::Value encodeTable(unsigned mainW, unsigned mainH, unsigned extraW, unsigned extraH) {
    Json::Value table;
    Json::Value& main = table["Encode"][0]["MainFormat"][0];
    main["VideoEnable"] = true;
    main["Video"]["Compression"] = "H.264";
    main["Video"]["Width"] = mainW;
    main["Video"]["Height"] = mainH;
    main["Video"]["FPS"] = 25;
    main["Video"]["BitRate"] = 2048;
    main["Video"]["BitRateControl"] = "CBR";
    Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    // Copies the finished main format, so whatever is not overwritten below stays equal:
    // VideoEnable, 25 frames and 2048 of bit rate. The reference to main stays valid although
    // ExtraFormat was just added, because JsonCpp keeps members in a std::map.
    extra = main;
    extra["Video"]["Width"] = extraW;
    extra["Video"]["Height"] = extraH;
    extra["Video"]["BitRateControl"] = "VBR";
    extra["Video"]["Compression"] = "MJPEG";
    return table;
}

TEST(CPKNCConfig, EncodeIsWrittenForTheChosenProfilesAndReadBack) {
    RPC::HttpRtsp::initComponentLibrary();
    ConfigCamera camera("127.0.0.129");
    Json::Value table;
    // Nothing chosen yet: nothing to read.
    EXPECT_FALSE(camera.config->getConfig("Encode", table));

    int result = 0;
    const std::string w = "/cgi-bin/admin/config.cgi?";
    // The size alone picks the profile, and both formats go out in one request. 1920x1080 has none
    // here, so the call fails before anything is sent, although 160x90 would have had one. In the
    // second row main 640x360 goes to profile 3 and extra 160x90 to profile 8; further down the
    // same 640x360 as an extra size goes to profile 4. The name "EncodeX" is accepted like
    // "Encode".
    runTable(
        camera.http,
        {
            {"a size without a profile",
             [&] { return camera.config->setConfig("Encode", encodeTable(1920, 1080, 160, 90), result, 0); },
             false,
             {}},
            {"two profiles",
             [&] { return camera.config->setConfig("EncodeX", encodeTable(640, 360, 160, 90), result, 0); },
             true,
             {w + "Image.I0.Appearance3.Format=h264&Image.I0.Stream3.FPS=25&Image.I0.RateControl3.Mode=cbr"
                  "&Image.I0.RateControl3.TargetBitrate=2048&Image.I0.Appearance8.Format=mjpeg&Image.I0.Stream8.FPS=25"
                  "&Image.I0.RateControl8.Mode=vbr&Image.I0.RateControl8.TargetBitrate=2048&action=update"}},
        });
    // An accepted write also stores its sizes in the device cache, where later reads and the
    // stream look for them.
    EXPECT_EQ(nvrRecord("127.0.0.129"), sizes("640x360", "160x90"));

    // A refused write keeps the sizes that the camera took.
    camera.http.on("/cgi-bin/admin/config.cgi?*", xlsim::ScriptedReply::text("", 500));
    // The sizes differ from the stored ones, so that a cache wrongly updated by the refused write
    // would show. With both formats switched off no parameter is written, which leaves only the
    // action in the request.
    Json::Value off = encodeTable(1280, 720, 640, 360);
    off["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
    off["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    runTable(camera.http, {{"both off, refused",
                            [&] { return camera.config->setConfig("Encode", off, result, 0); },
                            false,
                            {w + "action=update"}}});
    EXPECT_EQ(nvrRecord("127.0.0.129"), sizes("640x360", "160x90"));

    // The profiles of 1280x720 and 640x360: S0 and S3, their rate control 1 and 4.
    CHttpRtspDeviceBaseInfo::instance("127.0.0.129")->UpdateCurNVREncoderInfo(sizes("1280x720", "640x360"));
    const size_t before = camera.http.targets().size();
    // A member that the read knows nothing of, to show that the table is filled in place and not
    // replaced.
    table["Other"] = 1;
    ASSERT_TRUE(camera.config->getConfig("Encode", table));
    // For each format the profile is read first and then its rate control mode, main before extra.
    // The audio switch is read once, at the end, for both.
    EXPECT_EQ(xltest::targetsSince(camera.http, before),
              (Strings{kList + "StreamProfile.S0.Default.Parameters", kList + "Image.I0.RateControl1.Mode",
                       kList + "StreamProfile.S3.Default.Parameters", kList + "Image.I0.RateControl4.Mode",
                       "/cgi-bin/admin/param.cgi?action=list&&group=Audio.A0.Enabled"}));
    EXPECT_EQ(table["Other"], 1);
    const Json::Value& main = table["Encode"][0]["MainFormat"][0];
    const Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    EXPECT_EQ(main["Video"]["Compression"], "H.264");
    EXPECT_EQ(main["Video"]["Width"].asUInt(), 1280u);
    EXPECT_EQ(main["Video"]["Height"].asUInt(), 720u);
    EXPECT_EQ(main["Video"]["FPS"].asInt(), 25);
    EXPECT_EQ(main["Video"]["BitRate"].asInt(), 4096);
    // The camera's EVBR becomes plain VBR here, so a write of this table sends vbr and not the
    // original word.
    EXPECT_EQ(main["Video"]["BitRateControl"], "VBR");
    // None of the scripted replies mentions a quality, so this value is filled in by the reading
    // code.
    EXPECT_EQ(main["Video"]["Quality"].asInt(), 6);
    EXPECT_EQ(main["AudioEnable"], true);
    EXPECT_EQ(main["VideoEnable"], true);
    EXPECT_EQ(extra["Video"]["Compression"], "MPEG4");
    EXPECT_EQ(extra["Video"]["BitRateControl"], "CBR");
    // The reply ends in CRLF right after 512, and the carriage return must not spoil the number.
    EXPECT_EQ(extra["Video"]["BitRate"].asInt(), 512);
    // A table of another shape is filled all the same.
    Json::Value shapes[3];
    // The three shapes go wrong one level deeper each time: the Encode member, its first entry,
    // and the entry's main format.
    shapes[0]["Encode"] = "x";
    shapes[1]["Encode"][0] = "x";
    shapes[2]["Encode"][0]["MainFormat"] = 3;
    for (Json::Value& odd : shapes) {
        // Taken before the read, which overwrites the odd shape that a failure message should
        // show.
        const std::string shape = odd.toStyledString();
        ASSERT_TRUE(camera.config->getConfig("Encode", odd)) << shape;
        EXPECT_EQ(odd["Encode"], table["Encode"]) << shape;
    }

    // What was read is written back as it was: EVBR as vbr, MPEG4 as mpeg4.
    camera.http.on("/cgi-bin/admin/config.cgi?*", xlsim::ScriptedReply::text("OK\n"));
    // Completes the circle: sizes 1280x720 and 640x360 lead back to profiles 1 and 4, with the
    // frame rates 25 and 15 and the bit rates 4096 and 512 that were read from S0 and S3.
    runTable(
        camera.http,
        {
            {"read and written back",
             [&] { return camera.config->setConfig("Encode", table, result, 0); },
             true,
             {w + "Image.I0.Appearance1.Format=h264&Image.I0.Stream1.FPS=25&Image.I0.RateControl1.Mode=vbr"
                  "&Image.I0.RateControl1.TargetBitrate=4096&Image.I0.Appearance4.Format=mpeg4&Image.I0.Stream4.FPS=15"
                  "&Image.I0.RateControl4.Mode=cbr&Image.I0.RateControl4.TargetBitrate=512&action=update"}},
        });

    // A mode the table does not know leaves the control out; a profile without a size fails the read.
    camera.http.on(kList + "Image.I0.RateControl1.Mode",
                   xlsim::ScriptedReply::text("root.Image.I0.RateControl1.Mode=abr\n"));
    ASSERT_TRUE(camera.config->getConfig("Encode", table));
    // The table still held VBR from the earlier read. The member must be removed, or the old mode
    // would pass for the camera's answer and be written back.
    EXPECT_FALSE(table["Encode"][0]["MainFormat"][0]["Video"].isMember("BitRateControl"));
    camera.http.on(kList + "StreamProfile.S0.Default.Parameters",
                   xlsim::ScriptedReply::text("root.StreamProfile.S0.Default.Parameters=videocodec=h264&fps=25\n"));
    EXPECT_FALSE(camera.config->getConfig("Encode", table));
}

TEST(CPKNCEvents, ALevelAbove25IsOneSecondOfMotion) {
    using Motion = RPC::HttpRtsp::CCPKNCEventHandle;
    // One level above 25 anywhere in the report is enough, as in "level=10;level=40;", and 25
    // itself is not above. The name must be exactly "level": "nolevel=90" and "x_level=90" contain
    // the word but do not count.
    const std::pair<const char*, bool> reports[] = {
        {"level=30;", true},          {"level=25;", false},
        {"level=10;level=40;", true}, {"group=0;threshold=90;", false},
        {"nolevel=90;", false},       {"level=9;x_level=90;", false},
    };
    for (const auto& [text, motion] : reports)
        EXPECT_EQ(Motion::isMotionAlarm(text), motion) << text;
}

TEST(CPKNCEvents, SetsUpTheWindowOnceAndReadsTheReportsOnPort80) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    // The port is fixed because the reports are read on port 80, as the client's record says too.
    xlsim::ScriptedCamera camera("127.0.0.131", 80);
    // The camera refuses both set-up requests; the reports still come.
    xlsim::ScriptedReply held = xlsim::ScriptedReply::text("");
    // The reply stays open, so the test can push reports down the connection later and close it
    // when it wants.
    held.hold = true;
    camera.on("/motion/motion.cgi?group=0", held);
    auto client = createClient(ClassID("CPKNC"), xltest::cameraRecord("127.0.0.131", 80));
    auto events = getComponentInstance<Quelto::Manager::IEventManager>(ClassID("CPKNC"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    ASSERT_TRUE(events->attach(host.proc()));
    // Attaching the same procedure twice is refused here, unlike starting a stream twice with one
    // callback, which succeeds.
    EXPECT_FALSE(events->attach(host.proc()));
    // Once the report request is held, the two set-up requests before it have been recorded as
    // well.
    ASSERT_TRUE(camera.waitForHeld(1));
    const Strings setUp = {"/asp/config.cgi?action=add&group=Motion&template=Motion&random=0.06259255226011251",
                           "/config.cgi?action=update&random=0.7510622034581034&Motion.M0.Left=1&Motion.M0.Top=1"
                           "&Motion.M0.Right=8750&Motion.M0.Bottom=8666&Motion.M0.Name=DefaultWindow"
                           "&Motion.M0.Sensitivity=90&Motion.M0.ObjectSize=15&Motion.M0.WindowType=include",
                           "/motion/motion.cgi?group=0"};
    EXPECT_EQ(camera.targets(), setUp);
    const auto requests = camera.requests();
    // Compares the request as raw text: Host is its only header, so it carries no credentials.
    EXPECT_EQ(requests.back().raw, "GET /motion/motion.cgi?group=0 HTTP/1.1\r\nHost: " + camera.address() + "\r\n\r\n");

    // The first level is too low and the second counts. That one report makes two events, action 0
    // and later action 1, without the camera sending anything more.
    camera.sendHeld("group=0;level=10;level=40;");
    ASSERT_TRUE(host.waitFor(2, 8s));
    EXPECT_EQ(host.events(), (std::vector<xltest::Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));
    // The host's own notify reaches no procedure.
    EXPECT_TRUE(events->notify("MoveDetection", 0, Quelto::Manager::IEventManager::kActionStart, nullptr, nullptr));

    // The camera drops the stream: the next tick asks for the reports again, without a new window.
    camera.closeHeld();
    // Exactly one more target than the three of the set-up: the report request is repeated and the
    // window is not.
    ASSERT_TRUE(xltest::waitFor([&] { return camera.targets().size() == setUp.size() + 1; }, 8s));
    EXPECT_EQ(camera.targets().back(), "/motion/motion.cgi?group=0");
    // The new connection has to be held before the next report is sent, or there would be nothing
    // to send it on.
    ASSERT_TRUE(camera.waitForHeld(1));
    camera.sendHeld("level=25;");
    xltest::waitToSeeNothingHappen(3500ms);
    // Still the two from before: 25 is not above the limit, and the notify call above added no
    // event either.
    EXPECT_EQ(host.events().size(), 2u);

    // An empty procedure was never attached, so detaching it fails and leaves the host's own
    // attached.
    Quelto::Manager::IEventManager::EventProc stranger;
    EXPECT_FALSE(events->detach(stranger, true));
    EXPECT_TRUE(events->detach(host.proc(), true));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.heldConnections() == 0; }, 5s));
}

// A host's audio procedure that keeps the frames it is given.
struct AudioHost {
    // Guards frames, which grow during reception while the test polls count() from its own thread.
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        std::lock_guard lock(mutex);
        // Copies the bytes out of the frame so that the test can examine them after the call has
        // returned.
        frames.emplace_back(frame.bytes().begin(), frame.bytes().end());
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    Quelto::VideoTalk::IVideoTalkPeer::AudioProc proc() { return {&AudioHost::onFrame, this}; }
};

// Reads four bytes, lowest first: 204, 0, 0, 0 gives 204. The caller must make sure that four
// bytes exist from `at` on. The top byte is widened to unsigned before its shift, since 128 or
// more shifted by 24 would not fit a signed int.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The part gives no length, so the receiver knows where the audio ends only when the next boundary
// arrives. That is why the tests send a bare "--myboundary" after the last part.
std::string audioPart(size_t length, char fill) {
    return "--myboundary\r\nContent-Type: audio/basic\r\n\r\n" + std::string(length, fill);
}

// A camera whose microphone answers "/audio/receive.cgi" with a multipart reply that it holds open, and the
// talk peer of a client of it.
struct Microphone {
    explicit Microphone(const char* address) : camera(address) {
        RPC::HttpRtsp::initComponentLibrary();
        // The boundary ends at its line end; the header after it is not part of it.
        camera.on("/audio/receive.cgi",
                  xlsim::ScriptedReply::rawBytes("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;"
                                                 "boundary=myboundary\r\nServer: camera\r\n\r\n",
                                                 true));
        client = createClient(ClassID("CPKNC"), xltest::cameraRecord(address, camera.port()));
        peer =
            getComponentInstance<Quelto::VideoTalk::IVideoTalkPeer>(ClassID("CPKNC.VideoTalkPeer"), ServerInfo::none);
    }
    // Declared first and so destroyed last: the peer and the client are released while the camera
    // still exists.
    xlsim::ScriptedCamera camera;
    TComPtr<IClient> client;
    TComPtr<Quelto::VideoTalk::IVideoTalkPeer> peer;
};

class CPKNCTalk : public ::testing::Test {
protected:
    // Placed in SetUp, the requirement covers every test of the fixture before any camera is
    // created.
    void SetUp() override { XL_REQUIRE_OWN_NETWORK(); }
    // The talk peer of a microphone camera at `address`, or null.
    Quelto::VideoTalk::IVideoTalkPeer* listenTo(const char* address) {
        // Builds the camera, client and peer in place. The pointer returned is only borrowed: it
        // is good as long as the fixture keeps this microphone, and another call would replace it.
        microphone.emplace(address);
        return microphone->peer.get();
    }
    // Stays empty until listenTo is called, so a test that sets up its own camera does not get a
    // second one.
    std::optional<Microphone> microphone;
};

TEST_F(CPKNCTalk, ReceivesEveryPartAsAnAudioFrameAndConnectsAgainAfterTheCameraCloses) {
    Quelto::VideoTalk::IVideoTalkPeer* peer = listenTo("127.0.0.132");
    ASSERT_NE(peer, nullptr);
    xlsim::ScriptedCamera& camera = microphone->camera;
    // No talk has been invited yet, so there is nothing to send the packet to.
    EXPECT_FALSE(peer->put(Quelto::Memory::CPacket(4)));
    AudioHost first;
    AudioHost second;
    // Stopping a procedure that was never attached counts as done, not as an error.
    EXPECT_TRUE(peer->stop(second.proc()));  // never attached
    ASSERT_TRUE(peer->startRecv(first.proc()));
    ASSERT_TRUE(camera.waitForHeld(1));
    EXPECT_EQ(camera.requests().front().raw, RPC::HttpRtsp::CCPKNCVideoTalkPeer::kReceiveRequest);
    // Joins the reception that is already running. The target list further down shows that no
    // request was added for it.
    EXPECT_TRUE(peer->startRecv(second.proc()));

    // Two parts in one write: two frames, in order.
    camera.sendHeld(audioPart(160, 'a') + audioPart(100, 'b') + "--myboundary");
    ASSERT_TRUE(xltest::waitFor([&] { return first.count() == 2 && second.count() == 2; }, 5s));
    const std::vector<uint8_t> frame = first.frames[0];
    // The 160 bytes of audio are wrapped in 44 more: 36 in front and 8 behind. The second frame
    // follows the same sum, 100 + 44 = 144.
    ASSERT_EQ(frame.size(), 204u);
    EXPECT_EQ(std::string(frame.begin(), frame.begin() + 4), "QLAV");
    EXPECT_EQ(frame[4], 240);
    // Counts the frames from 0; the second frame has 1 in the same place.
    EXPECT_EQ(le32(frame, 8), 0u);
    // The length stored in the frame is that of the whole frame with its head and tail, not of the
    // audio alone.
    EXPECT_EQ(le32(frame, 12), 204u);
    EXPECT_EQ(frame[22], 12);
    EXPECT_EQ(frame[24], 136);
    EXPECT_EQ((std::vector<uint8_t>(frame.begin() + 32, frame.begin() + 36)), (std::vector<uint8_t>{131, 1, 10, 2}));
    EXPECT_EQ(std::string(frame.begin() + 36, frame.begin() + 196), std::string(160, 'a'));
    EXPECT_EQ(std::string(frame.begin() + 196, frame.begin() + 200), "qlav");
    EXPECT_EQ(first.frames[1].size(), 144u);
    EXPECT_EQ(le32(first.frames[1], 8), 1u);

    // The camera ends the stream: reception ends, and the next start connects again.
    camera.closeHeld();
    // The peer must have noticed the close before the next start, and the test has no event to
    // wait for that would show it.
    std::this_thread::sleep_for(500ms);
    // The procedure was not stopped in between. Starting it again still succeeds and, as the
    // reception has ended, opens a new connection.
    ASSERT_TRUE(peer->startRecv(first.proc()));
    ASSERT_TRUE(camera.waitForHeld(1));
    EXPECT_EQ(camera.targets(), (Strings{"/audio/receive.cgi", "/audio/receive.cgi"}));

    // The last stop closes the connection.
    EXPECT_TRUE(peer->stop(first.proc()));
    // The second procedure was not started again after the close, yet it still counts as attached
    // and keeps the new connection open.
    EXPECT_EQ(camera.heldConnections(), 1u);
    EXPECT_TRUE(peer->stop(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.heldConnections() == 0; }, 5s));
}

// A procedure that stops and starts again from inside the reception keeps it: no second request, and the
// parts go on coming on the one connection.
TEST_F(CPKNCTalk, AProcedureThatRestartsFromInsideKeepsTheReception) {
    Quelto::VideoTalk::IVideoTalkPeer* peer = listenTo("127.0.0.134");
    ASSERT_NE(peer, nullptr);
    xlsim::ScriptedCamera& camera = microphone->camera;
    struct Restarter : AudioHost {
        Quelto::VideoTalk::IVideoTalkPeer* peer = nullptr;
        std::atomic<bool> restarted{false};
        // This hides the base's method rather than overriding it, so proc() is declared again
        // below. The base's proc() would bind AudioHost::onFrame, and the restart would not
        // happen.
        void onFrame(const Quelto::Stream::CMediaFrame& frame) {
            AudioHost::onFrame(frame);
            // The flag is raised before the restart, so that a frame arriving meanwhile does not
            // start another. It then takes the result: if the stop or the start fails it falls
            // back to false, and the wait below runs out.
            if (!restarted.exchange(true))
                restarted = peer->stop(proc()) && peer->startRecv(proc());
        }
        Quelto::VideoTalk::IVideoTalkPeer::AudioProc proc() { return {&Restarter::onFrame, this}; }
    } host;
    // Must be set before startRecv, because the first frame already uses it.
    host.peer = peer;
    ASSERT_TRUE(peer->startRecv(host.proc()));
    ASSERT_TRUE(camera.waitForHeld(1));
    camera.sendHeld(audioPart(160, 'a') + "--myboundary");
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() == 1 && host.restarted.load(); }, 5s));
    // Sent only once the restart has succeeded, so the second frame proves that the procedure is
    // attached again.
    camera.sendHeld(audioPart(100, 'b') + "--myboundary");
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() == 2; }, 5s));
    // One request in total. Had the stop from inside ended the reception, the start after it would
    // have had to send a second.
    EXPECT_EQ(camera.targets(), (Strings{"/audio/receive.cgi"}));
    EXPECT_EQ(camera.heldConnections(), 1u);
    EXPECT_TRUE(peer->stop(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.heldConnections() == 0; }, 5s));
}

TEST_F(CPKNCTalk, InviteSendsTheTransmitHeadAndHangupCloses) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera camera("127.0.0.133");
    xlsim::ScriptedReply held = xlsim::ScriptedReply::text("");
    // Holding the reply keeps the talk connection open, so that the end of it can be put down to
    // hangup.
    held.hold = true;
    camera.on("/audio/transmit.cgi", held);
    auto client = createClient(ClassID("CPKNC"), xltest::cameraRecord("127.0.0.133", camera.port()));
    auto peer =
        getComponentInstance<Quelto::VideoTalk::IVideoTalkPeer>(ClassID("CPKNC.VideoTalkPeer"), ServerInfo::none);
    ASSERT_FALSE(peer.empty());
    ASSERT_TRUE(peer->invite("0", Json::Value()));
    // The request may reach the camera after invite has returned, so the test waits before it
    // reads the list.
    ASSERT_TRUE(camera.waitForRequests(1));
    EXPECT_EQ(camera.requests().front().raw, RPC::HttpRtsp::CCPKNCVideoTalkPeer::kTransmitRequest);
    EXPECT_TRUE(peer->hangup());
    EXPECT_TRUE(xltest::waitFor([&] { return camera.heldConnections() == 0; }, 5s));
}

}  // namespace
