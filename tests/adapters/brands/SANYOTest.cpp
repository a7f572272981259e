// SANYO through its class IDs against the scripted camera: the one H.264 stream on port 554, the lens commands
// behind the session cookie, and the VCC-HD4000's tables, whose stream layout follows its aspect ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/brands/sanyo/SANYO.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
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
using Quelto::Stream::IStreamSource;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using xltest::Call;
using xltest::command;
using xltest::parsed;
using xltest::runTable;
using xltest::text;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A command target without the time the control appends ("&" and the milliseconds).
std::string withoutTime(const std::string& target) {
    const size_t amp = target.rfind('&');
    if (amp == std::string::npos || amp + 1 == target.size() ||
        target.find_first_not_of("0123456789", amp + 1) != std::string::npos)
        return target + " (no time)";
    return target.substr(0, amp);
}

Strings commandsSince(const xlsim::ScriptedCamera& camera, size_t from) {
    Strings wire;
    for (const std::string& target : xltest::targetsSince(camera, from))
        wire.push_back(target.starts_with("/cgi-bin/opecmd.cgi") ? withoutTime(target) : target);
    return wire;
}

TEST(SANYOStream, PlaysTheChannelPathOn554) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    const std::string address = "127.0.4.1";
    xlsim::ScriptedCamera http(address);
    xlsim::CameraOptions options;
    options.address = address;
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(
        xlsim::Stream{.path = "/VideoInput/1/h264/1/ch_2", .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    // The cached port is not the camera's.
    Json::Value service;
    service["RtspPort"] = 8554;
    CHttpRtspDeviceBaseInfo::instance(address)->UpdateStreamServiceInfo(service);

    TComPtr<IClient> client = createClient(ClassID("SANYO"), xltest::cameraRecord(address, http.port()));
    ASSERT_FALSE(client.empty());
    auto live = getComponentInstance<IStreamSource>(ClassID("SANYO.MediaRealStream"), ServerInfo::none, 1,
                                                    Quelto::Stream::StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    xltest::FrameCount host;
    ASSERT_TRUE(live->start(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }, 8s));
    ASSERT_FALSE(rtsp.requests().empty());
    EXPECT_EQ(rtsp.requests().front().uri, "rtsp://" + address + ":554/VideoInput/1/h264/1/ch_2");
    ASSERT_TRUE(live->stop(host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] {
        const auto all = rtsp.requests();
        return std::any_of(all.begin(), all.end(), [](const auto& r) { return r.method == "TEARDOWN"; });
    }));

    // The camera has no extra stream here: nothing is asked for.
    auto extra = getComponentInstance<IStreamSource>(ClassID("SANYO.MediaRealStream"), ServerInfo::none, 0,
                                                     Quelto::Stream::StreamType::kStreamExtra, std::string());
    ASSERT_FALSE(extra.empty());
    const size_t asked = rtsp.requests().size();
    xltest::FrameCount other;
    EXPECT_FALSE(extra->start(other.proc()));
    EXPECT_EQ(rtsp.requests().size(), asked);
}

TEST(SANYOStream, ChannelZeroHasNoSuffix) {
    CHttpClient http(xltest::cameraRecord("127.0.4.2", 80));
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CSANYOMediaSession>(http, 0, Quelto::Media::kVideoGroupDefault,
                                                                            Quelto::Media::kStreamMain);
    const auto target = session->target(RPC::HttpRtsp::Kit::Camera(http), 8554);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->url, "rtsp://127.0.4.2:554/VideoInput/1/h264/1");
    EXPECT_EQ(target->keepAlive, RPC::HttpRtsp::Kit::KeepAlive::options);
}

TEST(SANYOStream, TheModelIsTheCachedBaseInformationsAndTheUrlStaysInside) {
    CHttpClient http(xltest::cameraRecord("127.0.4.9", 80));
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CSANYOMediaSession>(http, 0, Quelto::Media::kVideoGroupDefault,
                                                                            Quelto::Media::kStreamMain);
    std::string model = "unchanged";
    EXPECT_FALSE(session->GetManuFactoryModel(model));
    Json::Value base;
    base["Manufacturer"] = "SANYO";
    CHttpRtspDeviceBaseInfo::instance("127.0.4.9")->UpdateAllBaselnfo(base);
    EXPECT_FALSE(session->GetManuFactoryModel(model));  // no "ModelName" yet
    EXPECT_EQ(model, "unchanged");
    base["ModelName"] = "VCC-HD4000";
    CHttpRtspDeviceBaseInfo::instance("127.0.4.9")->UpdateAllBaselnfo(base);
    ASSERT_TRUE(session->GetManuFactoryModel(model));
    EXPECT_EQ(model, "VCC-HD4000");
    Json::Value url;
    ASSERT_TRUE(RPC::CBaseMediaSessionAccess::createUrl(*session, 554));
    EXPECT_FALSE(session->GetStreamUrl(url));
    EXPECT_TRUE(url.isNull());
}

// ---- PTZ

TEST(SANYOPtz, EachCommandFetchesACookieAndSendsItsOperation) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera camera("127.0.4.3");
    std::mutex mutex;
    std::string cookie = "NOBSESS=5a1b; path=/";
    camera.on("/cgi-bin/lang.cgi?", [&](const xlsim::ScriptedRequest&) {
        std::lock_guard lock(mutex);
        xlsim::ScriptedReply reply = xlsim::ScriptedReply::text("ok");
        reply.headers.emplace_back("Set-Cookie", cookie);
        return reply;
    });
    camera.on("/cgi-bin/opecmd.cgi?ope=*", xlsim::ScriptedReply::text("ok"));
    TComPtr<IClient> client = createClient(ClassID("SANYO"), xltest::cameraRecord("127.0.4.3", camera.port()));
    ASSERT_FALSE(client.empty());
    // Building the control opened the iris one step.
    const std::string ope = "/cgi-bin/opecmd.cgi?ope=";
    const std::string lang = "/cgi-bin/lang.cgi?";
    EXPECT_EQ(commandsSince(camera, 0), (Strings{lang, ope + "56&num=41"}));
    ASSERT_EQ(camera.requests().size(), 2u);
    EXPECT_EQ(camera.requests()[1].header("Cookie"), "LANGUAGE=5;  NOBSESS=5a1b");

    auto ptz = getComponentInstance<Quelto::Comm::IPtz>(ClassID("SANYO"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* sanyo = dynamic_cast<RPC::HttpRtsp::CSANYOPtzCtrl*>(ptz.get());
    ASSERT_NE(sanyo, nullptr);
    const auto start = [&](Json::Value value) { return sanyo->start(0, value); };
    const auto stop = [&](Json::Value value) { return sanyo->stop(0, value); };
    const std::vector<Call> calls = {
        {"zoom in",
         [&] {
             return start(command({{"Zoom", "Tele"}}));
         },
         true,
         {lang, ope + "51&cmd=9"}},
        {"zoom stop",
         [&] {
             return stop(command({{"Zoom", "Tele"}}));
         },
         true,
         {lang, ope + "51&cmd=11"}},
        {"iris before zoom",
         [&] {
             return start(command({{"Iris", "Large"}, {"Zoom", "Wide"}}));
         },
         true,
         {lang, ope + "56&num=42"}},
        {"a focus step after a step",
         [&] {
             return start(command({{"Focus", "Far"}}));
         },
         true,
         {}},
        {"a zoom always goes",
         [&] {
             return start(command({{"Zoom", "Wide"}}));
         },
         true,
         {lang, ope + "51&cmd=10"}},
        {"stopping a focus stops nothing",
         [&] {
             return stop(command({{"Focus", "Far"}}));
         },
         false,
         {}},
        {"focus far",
         [&] {
             return start(command({{"Focus", "Far"}}));
         },
         true,
         {lang, ope + "49&action=1"}},
        {"stop",
         [&] {
             return stop(command({{"Iris", "Small"}}));
         },
         false,
         {}},
        {"the word decides the row",
         [&] {
             return start(command({{"Zoom", "Near"}}));
         },
         true,
         {lang, ope + "49&action=0"}},
        {"stop", [&] { return stop(Json::Value()); }, false, {}},
        {"pan has no operation",
         [&] {
             return start(command({{"Pan", "Left"}}));
         },
         false,
         {}},
        {"letter case counts",
         [&] {
             return start(command({{"Zoom", "tele"}}));
         },
         false,
         {}},
        {"iris closes",
         [&] {
             return start(command({{"Iris", "Small"}}));
         },
         true,
         {lang, ope + "56&num=41"}},
        {"the moves are not offered",
         [&] { return ptz->moveContinuously(Quelto::Comm::IPtz::Space(0.5f, 0, 0), 0); },
         false,
         {}},
        {"nor presets", [&] { return ptz->gotoPreset(1); }, false, {}},
    };
    runTable(camera, calls, [&](size_t from) { return commandsSince(camera, from); });

    // The iris value stays within 0 to 100.
    for (int i = 0; i < 60; ++i) {
        stop(Json::Value());
        start(command({{"Iris", "Large"}}));
    }
    EXPECT_EQ(sanyo->irisValue(), 100);
    EXPECT_EQ(withoutTime(camera.targets().back()), ope + "56&num=100");

    // A cookie without "NOBSESS=" goes as a whole; a camera that hands out none gets no command.
    {
        std::lock_guard lock(mutex);
        cookie = "SESSION77";
    }
    stop(Json::Value());
    ASSERT_TRUE(start(command({{"Zoom", "Tele"}})));
    EXPECT_EQ(camera.requests().back().header("Cookie"), "LANGUAGE=5;  NOBSESS=SESSION77");
    {
        std::lock_guard lock(mutex);
        cookie.clear();
    }
    size_t before = camera.targets().size();
    EXPECT_FALSE(start(command({{"Zoom", "Tele"}})));
    EXPECT_EQ(commandsSince(camera, before), Strings{lang});

    // A command that the camera refuses is false.
    {
        std::lock_guard lock(mutex);
        cookie = "NOBSESS=5a1b;";
    }
    camera.on("/cgi-bin/opecmd.cgi?ope=*", xlsim::ScriptedReply::text("denied", 403));
    before = camera.targets().size();
    EXPECT_FALSE(start(command({{"Zoom", "Wide"}})));
    EXPECT_EQ(commandsSince(camera, before), (Strings{lang, ope + "51&cmd=10"}));

    // The lens goes on its own connections: a slow reply to the camera's shared client holds up no command.
    camera.on("/cgi-bin/opecmd.cgi?ope=*", xlsim::ScriptedReply::text("ok"));
    xlsim::ScriptedReply slow = xlsim::ScriptedReply::text("model_name:VCC-HD4000\r\n");
    slow.delay = 3s;
    camera.on("/cgi-bin/cam_set.cgi?status=1", slow);
    auto config = getComponentInstance<IConfigManager>(ClassID("SANYO"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    before = camera.targets().size();
    std::thread reader([&] {
        Json::Value table;
        config->getConfig("Base", table);
    });
    ASSERT_TRUE(camera.waitForRequests(before + 1));
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(start(command({{"Zoom", "Tele"}})));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    reader.join();
}

// ---- Configuration

const char* const kCameraStatus = "/cgi-bin/cam_set.cgi?status=1";
const char* const kCodecStatus = "/cgi-bin/codec_stream.cgi?status=1";

std::string codecPage(const std::string& ratio, bool whole = true) {
    std::string page = "aspect_ratio:(" + ratio +
                       ")\r\njpeg_resol:(1)\r\njpeg_quality:(4)\r\njframe_rate_admin:(11)\r\nh264_resol:(3)\r\n"
                       "h264_quality:(3)\r\nh264_frame_rate:(11)\r\njpeg_width:(1024)\r\njpeg_height:(576)\r\n"
                       "h264_width:(1280)\r\n";
    if (whole)
        page += "h264_height:(720)\r\n";
    return page;
}

struct SanyoCamera {
    explicit SanyoCamera(const std::string& address) : http(address) {
        http.on("/cgi-bin/lang.cgi?", xlsim::ScriptedReply::text("ok"));
        http.on("/cgi-bin/opecmd.cgi?*", xlsim::ScriptedReply::text("ok"));
        http.on(kCameraStatus, xlsim::ScriptedReply::text("model_name:VCC-HD4000\r\ntv_format:(1)\r\n"));
        setCodec(codecPage("0"));
        http.on("/cgi-bin/codec_stream.cgi?j*", xlsim::ScriptedReply::text(""));
        http.on("/cgi-bin/codec_stream.cgi?h*", xlsim::ScriptedReply::text(""));
    }
    void setCodec(const std::string& page) { http.on(kCodecStatus, xlsim::ScriptedReply::text(page)); }
    xlsim::ScriptedCamera http;
};

struct SanyoHost {
    explicit SanyoHost(SanyoCamera& camera) {
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("SANYO"), xltest::cameraRecord(camera.http.address(), camera.http.port()));
        config = getComponentInstance<IConfigManager>(ClassID("SANYO"), ServerInfo::none);
        manager = dynamic_cast<RPC::HttpRtsp::CSANYOConfigOprManager*>(config.get());
    }
    TComPtr<IClient> client;
    TComPtr<IConfigManager> config;
    RPC::HttpRtsp::CSANYOConfigOprManager* manager = nullptr;
};

TEST(SANYOConfig, BaseReplacesTheTableAndCapabilityNeedsIt) {
    SanyoCamera camera("127.0.4.4");
    SanyoHost host(camera);
    ASSERT_NE(host.manager, nullptr);
    IConfigManager& config = *host.config;
    EXPECT_EQ(config.getVersion().name, "HttpRtsp::CSANYOConfigOprManager");
    // Building the manager asks the camera nothing.
    for (const std::string& target : camera.http.targets())
        EXPECT_FALSE(target.starts_with(kCameraStatus) || target.starts_with(kCodecStatus)) << target;
    camera.http.clearRequests();

    Json::Value capability;
    EXPECT_FALSE(config.getConfig("Capability", capability));  // no model stored yet
    EXPECT_TRUE(camera.http.targets().empty());

    Json::Value base = parsed(R"({"Description": "kept by nobody"})");
    ASSERT_TRUE(config.getConfig("ALL", base));
    EXPECT_EQ(text(base), text(parsed(R"({"Manufacturer": "SANYO", "ModelName": "VCC-HD4000", "VideoStd": "1"})")));
    std::string model;
    EXPECT_TRUE(CHttpRtspDeviceBaseInfo::instance("127.0.4.4")->GetModelName(model));
    EXPECT_EQ(model, "VCC-HD4000");

    // Tables the camera has none of, and writes of anything but "Encode", send nothing.
    camera.http.clearRequests();
    Json::Value other;
    int result = 0;
    EXPECT_FALSE(config.getConfig("VideoColor", other));
    EXPECT_FALSE(config.setConfig("Base", base, result, 0));
    EXPECT_TRUE(camera.http.targets().empty());

    ASSERT_TRUE(config.getConfig("Capability", capability));
    EXPECT_EQ(text(capability), text(parsed(R"([{"VideoFormat": "PAL",
        "MainFormat": [{"Video": {"FPSMax": 25, "CompressionTypes": ["H.264"],
                                  "ResolutionTypes": ["1280x720", "960x540", "640x360", "320x180"]}}],
        "ExtraFormat": [{"Video": {"FPSMax": 25, "CompressionTypes": ["MJPEG"],
                                   "ResolutionTypes": ["1280x720", "1024x576", "640x360"]}}]}])")));

    // A table of another layout is refused and stays as it was.
    Json::Value odd = parsed(R"([{"MainFormat": "x"}])");
    EXPECT_FALSE(config.getConfig("Capability", odd));
    EXPECT_EQ(text(odd), text(parsed(R"([{"MainFormat": "x"}])")));

    // Ratio 1: the 5:4 H.264 and the 4:3 MJPEG lists; ratio 2: an MJPEG main stream alone. A camera that names
    // no TV format, and no model, is an NTSC VCC-HD4000.
    camera.http.on(kCameraStatus, xlsim::ScriptedReply::text("tv_format:(2)\r\n"));
    ASSERT_TRUE(config.getConfig("Base", base));
    EXPECT_EQ(base["ModelName"].asString(), "VCC-HD4000");
    camera.setCodec(codecPage("1"));
    capability = Json::Value();
    ASSERT_TRUE(config.getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["VideoFormat"].asString(), "NTSC");
    EXPECT_EQ(text(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"]),
              text(parsed(R"(["1080x864", "720x576", "360x288"])")));
    EXPECT_EQ(text(capability[0]["ExtraFormat"][0]["Video"]["ResolutionTypes"]),
              text(parsed(R"(["1024x768", "800x600", "640x480", "320x240"])")));
    camera.setCodec(codecPage("2"));
    capability = Json::Value();
    ASSERT_TRUE(config.getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["CompressionTypes"][0].asString(), "MJPEG");
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"].size(), 7u);
    EXPECT_FALSE(capability[0].isMember("ExtraFormat"));

    // Another model gets its video format and no more.
    camera.http.on(kCameraStatus, xlsim::ScriptedReply::text("model_name:VCC-XZ600\r\n"));
    ASSERT_TRUE(config.getConfig("Base", base));
    capability = Json::Value();
    EXPECT_FALSE(config.getConfig("Capability", capability));
    EXPECT_EQ(text(capability), text(parsed(R"([{"VideoFormat": "NTSC"}])")));

    // A refusal or an empty page leaves the table as it was.
    const Json::Value before = base;
    camera.http.on(kCameraStatus, xlsim::ScriptedReply::text("no", 401));
    EXPECT_FALSE(config.getConfig("Base", base));
    camera.http.on(kCameraStatus, xlsim::ScriptedReply::text("", 204));
    EXPECT_FALSE(config.getConfig("Base", base));
    EXPECT_EQ(text(base), text(before));
}

TEST(SANYOConfig, ResolutionCodesMatchByPixelCountInTheRatiosList) {
    SanyoCamera camera("127.0.4.5");
    SanyoHost host(camera);
    ASSERT_NE(host.manager, nullptr);
    EXPECT_FALSE(host.manager->ResolutionToSANYO(1280, 720, true));  // no ratio learned yet
    Json::Value base, capability;
    ASSERT_TRUE(host.config->getConfig("Base", base));
    struct Case {
        const char* ratio;
        int width;
        int height;
        bool h264;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"0", 480, 480, true, 1},  // the pixels of 640x360
        {"0", 1920, 1080, true, std::nullopt},
        {"0", 1024, 576, false, 1},
        {"0", 1280, 720, false, 2},
        {"1", 1080, 864, true, 2},
        {"1", 800, 600, false, 2},
        {"2", 2288, 1712, true, 6},
        {"2", 1024, 576, false, std::nullopt},
        {"3", 1920, 1080, false, 4},
    };
    for (const Case& c : cases) {
        camera.setCodec(codecPage(c.ratio));
        capability = Json::Value();
        ASSERT_TRUE(host.config->getConfig("Capability", capability)) << c.ratio;
        EXPECT_EQ(host.manager->ResolutionToSANYO(c.width, c.height, c.h264), c.code)
            << c.ratio << " " << c.width << "x" << c.height;
    }
}

TEST(SANYOConfig, EncodeReadIsWrittenBackAsItWasAndFollowsTheRatio) {
    SanyoCamera camera("127.0.4.6");
    SanyoHost host(camera);
    IConfigManager& config = *host.config;
    Json::Value base, capability, encode;
    int result = 0;
    // Before a "Capability" read no layout is known: nothing is asked for or sent.
    ASSERT_TRUE(config.getConfig("Base", base));
    camera.http.clearRequests();
    EXPECT_FALSE(config.getConfig("Encode", encode));
    EXPECT_TRUE(encode.isNull());
    EXPECT_FALSE(config.setConfig("Encode", parsed(R"({"Encode": [{"MainFormat": [{"Video": {"Width": 1280,
        "Height": 720}}]}]})"),
                                  result, 0));
    EXPECT_TRUE(camera.http.targets().empty());

    ASSERT_TRUE(config.getConfig("Capability", capability));
    // A table of another shape is refused before anything is asked, and stays.
    Json::Value odd = parsed(R"({"Encode": [{"MainFormat": 3}]})");
    camera.http.clearRequests();
    EXPECT_FALSE(config.getConfig("Encode", odd));
    EXPECT_EQ(text(odd), text(parsed(R"({"Encode": [{"MainFormat": 3}]})")));
    EXPECT_TRUE(camera.http.targets().empty());
    encode = parsed(R"({"Other": 1})");
    ASSERT_TRUE(config.getConfig("Encode", encode));
    EXPECT_EQ(text(encode), text(parsed(R"({"Other": 1, "Encode": [{
        "MainFormat": [{"VideoEnable": true, "Video": {"FPSMax": 25, "BitRateControl": "VBR", "BitRate": 2048,
            "Compression": "H.264", "Width": 1280, "Height": 720, "CustomResolutionName": "720P", "Quality": 3,
            "FPS": 25}}],
        "ExtraFormat": [{"VideoEnable": true, "Video": {"Compression": "MJPEG", "Width": 1024, "Height": 576,
            "CustomResolutionName": "1024x576", "Quality": 4, "FPS": 25, "BitRateControl": "VBR",
            "BitRate": 2048}}]}]})")));
    Json::Value cached;
    EXPECT_TRUE(CHttpRtspDeviceBaseInfo::instance("127.0.4.6")->GetCurVideoEncInfo(cached));
    EXPECT_EQ(text(cached), text(encode));

    const std::string write = "/cgi-bin/codec_stream.cgi?";
    struct WriteCase {
        const char* what;
        std::string table;
        bool answer;
        Strings wire;
    };
    const WriteCase writes[] = {
        {"as read",
         text(encode),
         true,
         {write + "jpeg_resol=1&jframe_rate_admin=11&jpeg_quality=4&h264_resol=3&h264_frame_rate=11&h264_quality=3"}},
        {"qualities above 5 and below 0 go as 5",
         R"({"Encode": [{"MainFormat": [{"Video": {"Width": 640, "Height": 360, "Quality": -1}}],
                         "ExtraFormat": [{"Video": {"Width": 640, "Height": 360, "Quality": 9}}]}]})",
         true,
         {write + "jpeg_resol=0&jframe_rate_admin=11&jpeg_quality=5&h264_resol=1&h264_frame_rate=11&h264_quality=5"}},
        {"no extra stream is code -1",
         R"({"Encode": [{"MainFormat": [{"Video": {"Width": 320, "Height": 180, "Quality": 0}}]}]})",
         true,
         {write + "jpeg_resol=-1&jframe_rate_admin=11&jpeg_quality=0&h264_resol=0&h264_frame_rate=11&h264_quality=0"}},
        {"a size the list lacks is refused",
         R"({"Encode": [{"MainFormat": [{"Video": {"Width": 1920, "Height": 1080}}]}]})",
         false,
         {}},
        {"an extra size the list lacks too",
         R"({"Encode": [{"MainFormat": [{"Video": {"Width": 1280, "Height": 720}}],
                         "ExtraFormat": [{"Video": {"Width": 320, "Height": 180}}]}]})",
         false,
         {}},
    };
    for (const WriteCase& c : writes) {
        camera.http.clearRequests();
        EXPECT_EQ(config.setConfig("Encode", parsed(c.table), result, 0), c.answer) << c.what;
        EXPECT_EQ(camera.http.targets(), c.wire) << c.what;
    }

    // Ratio 3: an H.264 main stream alone; ratio 2: an MJPEG one.
    camera.setCodec(codecPage("3"));
    ASSERT_TRUE(config.getConfig("Capability", capability));
    encode = Json::Value();
    ASSERT_TRUE(config.getConfig("Encode", encode));
    EXPECT_EQ(text(encode["Encode"][0]["ExtraFormat"][0]), text(parsed(R"({"VideoEnable": false})")));
    camera.http.clearRequests();
    EXPECT_TRUE(config.setConfig("Encode", parsed(R"({"Encode": [{"MainFormat": [{"Video": {"Width": 1920,
        "Height": 1080, "Quality": 2}}]}]})"),
                                 result, 0));
    EXPECT_EQ(camera.http.targets(), Strings{write + "h264_resol=4&h264_frame_rate=11&h264_quality=2"});
    camera.setCodec(codecPage("2"));
    ASSERT_TRUE(config.getConfig("Capability", capability));
    encode = Json::Value();
    ASSERT_TRUE(config.getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["Compression"].asString(), "MJPEG");
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["Width"].asInt(), 1024);
    camera.http.clearRequests();
    EXPECT_TRUE(config.setConfig("Encode", parsed(R"({"Encode": [{"MainFormat": [{"Video": {"Width": 2288,
        "Height": 1712, "Quality": 4}}]}]})"),
                                 result, 0));
    EXPECT_EQ(camera.http.targets(), Strings{write + "jpeg_resol=6&jframe_rate_admin=11&jpeg_quality=4"});

    // A page without one of the settings, or with a ratio outside 0 to 3, is read as nothing: the table and the
    // cache stay as they were, and the write sends nothing.
    const Json::Value kept = encode;
    camera.setCodec(codecPage("2", false));
    EXPECT_FALSE(config.getConfig("Encode", encode));
    camera.setCodec(codecPage("4"));
    ASSERT_TRUE(config.getConfig("Capability", capability));
    EXPECT_FALSE(config.getConfig("Encode", encode));
    EXPECT_EQ(text(encode), text(kept));
    EXPECT_TRUE(CHttpRtspDeviceBaseInfo::instance("127.0.4.6")->GetCurVideoEncInfo(cached));
    EXPECT_EQ(text(cached), text(kept));
    camera.http.clearRequests();
    EXPECT_FALSE(config.setConfig("Encode", kept, result, 0));
    EXPECT_TRUE(camera.http.targets().empty());
}

}  // namespace
