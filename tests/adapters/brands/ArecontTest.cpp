// Arecont through its class IDs against the scripted camera: the stream request that the model and the stored
// settings make, the model families' capability tables and default settings, "Encode" kept in the device cache,
// and motion polled from "/get?mdresult".
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/brands/arecont/Arecont.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Json.h"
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
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using xltest::parsed;
using xltest::text;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A password that a query or a path must carry raw, "&" and all.
constexpr const char* kPassword = "se&cret";

// JSON as text, so that a number compares equal whether it is held signed or unsigned.
CHttpRtspDeviceBaseInfo& cacheOf(const std::string& address) { return *CHttpRtspDeviceBaseInfo::instance(address); }

// ---- The stream request

TEST(ArecontStream, TheModelAndTheStoredSettingsMakeTheRequest) {
    struct Case {
        const char* what;
        const char* model;
        int channel;
        int type;
        const char* settings;  // the stored settings as JSON; null for none
        const char* url;       // up to the session number, or whole where the model sends none
        int sessionBase;       // the session number less the clock's part; 0: none in the URL
    };
    const std::string main1600 =
        R"({"MainFormat": {"Width": 1600, "Height": 1200, "FPS": 10, "BitRate": 4096, "BitRateControl": "VBR", "Quality": 20}})";
    const std::string both =
        R"({"MainFormat": {"Width": 1920, "Height": 1080, "FPS": 20, "BitRate": 3000, "BitRateControl": "CBR", "Quality": 30},
            "ExtraFormat": {"Width": 640, "Height": 480, "FPS": 12, "BitRate": 512, "BitRateControl": "VBR", "Quality": 24}})";
    const std::string small =
        R"({"MainFormat": {"Width": 1024, "Height": 768, "FPS": 25, "BitRate": 2048, "BitRateControl": "CBR", "Quality": 16}})";
    const std::string half2805 =
        R"({"MainFormat": {"Width": 960, "Height": 576, "FPS": 25, "BitRate": 2048, "BitRateControl": "VBR", "Quality": 12}})";
    const Case cases[] = {
        {"8185 always asks for half at 1024", "AV8185", 0, 0, main1600.c_str(),
         "/h264.sdp1?res=half&x0=0&y0=0&x1=1600&y1=1200&bitrate=1024&fps=10&qp=20&ssn=", 1},
        {"2815 crops the bottom by 8", "AV2815", 1, 0, both.c_str(),
         "/h264.sdp?res=full&x0=0&y0=0&x1=1920&y1=1088&bitrate=3000&fps=20&qp=16&ssn=", 2},
        {"640x480 extra is half of 1280x960", "AV10005", 0, 1, both.c_str(),
         "/h264.sdp?res=half&x0=0&y0=0&x1=1280&y1=960&bitrate=512&fps=12&qp=24&ssn=", 2},
        {"12186 half by the main size", "AV12186", 0, 1, small.c_str(),
         "/h264.sdp1?res=half&x0=0&y0=0&x1=2048&y1=1536&qp=16", 0},
        {"2805 half by the main size", "AV2805", 0, 0, half2805.c_str(),
         "/h264.sdp?res=half&x0=0&y0=0&x1=1920&y1=1088&qp=12", 0},
        // The extra stream that the host never set plays its default row.
        {"extra without settings", "AV10005", 0, 1, main1600.c_str(),
         "/h264.sdp?res=half&x0=0&y0=0&x1=1280&y1=960&bitrate=1024&fps=25&qp=16&ssn=", 2},
        {"no settings, 1305 main", "AV1305", 2, 0, nullptr,
         "/h264.sdp?res=full&x0=0&y0=0&x1=704&y1=576&bitrate=1024&fps=25&qp=16&ssn=", 3},
        {"no settings, 8360 extra", "AV8360", 0, 1, nullptr,
         "/h264.sdp1?res=half&x0=0&y0=0&x1=1600&y1=1200&bitrate=1024&fps=10&qp=16&ssn=", 2},
        {"no settings, other main", "AV3100", 0, 0, nullptr,
         "/h264.sdp?res=full&x0=0&y0=0&x1=1280&y1=960&bitrate=2048&fps=25&qp=16&ssn=", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string address = "127.0.8." + std::to_string(++n);
        CHttpClient http(xltest::cameraRecord(address, 80, kPassword));
        Json::Value base;
        base["ModelName"] = c.model;
        cacheOf(address).UpdateAllBaselnfo(base);
        if (c.settings != nullptr)
            cacheOf(address).UpdateCurNVREncoderInfo(parsed(c.settings));
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CArecontMediaSession>(
            http, c.channel, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(c.type));
        const auto target = session->target(RPC::HttpRtsp::Kit::Camera(http), 554);
        ASSERT_TRUE(target) << c.what;
        const std::string prefix = "rtsp://" + address + ":554" + c.url;
        ASSERT_EQ(target->url.substr(0, prefix.size()), prefix) << c.what;
        if (c.sessionBase == 0) {
            EXPECT_EQ(target->url, prefix) << c.what;
        } else {
            const long number = std::atol(target->url.c_str() + prefix.size());
            EXPECT_GE(number, c.sessionBase) << c.what;
            EXPECT_LT(number, c.sessionBase + 65536) << c.what;
        }
        EXPECT_EQ(target->keepAlive, RPC::HttpRtsp::Kit::KeepAlive::none);
    }

    // Without settings the defaults of the stream are stored for both streams, once.
    Json::Value stored;
    ASSERT_TRUE(cacheOf("127.0.8.7").GetCurNVREncoderInfo(stored));
    const Json::Value expected =
        parsed(R"({"Width": 704, "Height": 576, "FPS": 25, "BitRate": 1024, "Quality": 16, "BitRateControl": "CBR"})");
    EXPECT_EQ(text(stored["MainFormat"]), text(expected));
    EXPECT_EQ(text(stored["ExtraFormat"]), text(expected));
    // A stream that had settings leaves them as they were.
    ASSERT_TRUE(cacheOf("127.0.8.6").GetCurNVREncoderInfo(stored));
    EXPECT_EQ(text(stored), text(parsed(main1600)));

    // No model, no stream.
    CHttpClient unknown(xltest::cameraRecord("127.0.8.99", 80, kPassword));
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CArecontMediaSession>(
        unknown, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
    EXPECT_FALSE(session->target(RPC::HttpRtsp::Kit::Camera(unknown), 554));
}

// A model that streams one picture serves its extra stream from the main stream's session: one request, and
// the stream ends with the last callback of either.
TEST(ArecontStream, TheExtraStreamOfASingleStreamModelIsTheMainStream) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    const char* address = "127.0.0.96";
    xlsim::ScriptedCamera http(address);
    http.on("/get?model", xlsim::ScriptedReply::text("model=AV2805\r\n"));
    xlsim::CameraOptions options;
    options.address = address;
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    const std::string path = "/h264.sdp?res=full&x0=0&y0=0&x1=1920&y1=1088&qp=16";
    rtsp.addStream(xlsim::Stream{.path = path, .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();

    TComPtr<IClient> client = createClient(ClassID("Arecont"), xltest::cameraRecord(address, http.port(), kPassword));
    ASSERT_FALSE(client.empty());
    const auto source = [](Quelto::Stream::StreamType type) {
        return getComponentInstance<Quelto::Stream::IStreamSource>(ClassID("Arecont.MediaRealStream"), ServerInfo::none,
                                                                   0, type, std::string());
    };
    auto extra = source(Quelto::Stream::StreamType::kStreamExtra);
    auto main = source(Quelto::Stream::StreamType::kStreamMain);
    ASSERT_FALSE(extra.empty());
    ASSERT_FALSE(main.empty());
    xltest::FrameCount extraHost;
    xltest::FrameCount mainHost;
    ASSERT_TRUE(extra->start(extraHost.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return extraHost.frames > 3; }, 8s));
    ASSERT_TRUE(main->start(mainHost.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return mainHost.frames > 3; }, 8s));
    EXPECT_EQ(rtsp.stats().sessions, 1u);
    ASSERT_FALSE(rtsp.requests().empty());
    EXPECT_EQ(rtsp.requests().front().uri, "rtsp://" + std::string(address) + ":554" + path);

    ASSERT_TRUE(main->stop(mainHost.proc()));
    const int before = extraHost.frames;
    EXPECT_TRUE(xltest::waitFor([&] { return extraHost.frames > before + 3; }, 8s));
    ASSERT_TRUE(extra->stop(extraHost.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
}

// ---- Configuration

struct ArecontCamera {
    explicit ArecontCamera(const char* address, const std::string& model = "AV8185") : http(address) {
        setModel(model);
    }
    void setModel(const std::string& model) {
        http.on("/get?model", xlsim::ScriptedReply::text("model=" + model + "\r\n"));
    }
    ServerInfo record() const { return xltest::cameraRecord(http.address(), http.port(), kPassword); }
    xlsim::ScriptedCamera http;
};

TEST(ArecontConfig, AsksOnlyForTheModel) {
    RPC::HttpRtsp::initComponentLibrary();
    ArecontCamera camera("127.0.0.91");
    TComPtr<IClient> client = createClient(ClassID("Arecont"), camera.record());
    ASSERT_FALSE(client.empty());
    EXPECT_EQ(camera.http.targets(), (std::vector<std::string>{"/get?model"}));
    EXPECT_TRUE(client->login());
    auto config = getComponentInstance<IConfigManager>(ClassID("Arecont"), ServerInfo::none);
    ASSERT_FALSE(config.empty());

    Json::Value base;
    ASSERT_TRUE(config->getConfig("ALL", base));
    EXPECT_EQ(base["Manufacturer"].asString(), "Arecont");
    EXPECT_EQ(base["ModelName"].asString(), "AV8185");
    std::string model;
    ASSERT_TRUE(cacheOf("127.0.0.91").GetModelName(model));
    EXPECT_EQ(model, "AV8185");

    // A model at the very end of the body; then a reply without one keeps it.
    camera.http.on("/get?model", xlsim::ScriptedReply::text("model=10005"));
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["ModelName"].asString(), "10005");
    camera.http.on("/get?model", xlsim::ScriptedReply::text("nothing here\r\n"));
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["ModelName"].asString(), "10005");

    int result = 7;
    Json::Value table;
    const size_t before = camera.http.requests().size();
    EXPECT_FALSE(config->setConfig("TimeSync", table, result, 0));
    EXPECT_FALSE(client->setCurrentTime(Quelto::Bascor::CTime::breakTime(1400685328), 0));
    for (const char* refused : {"VideoColor", "VideoWidget", "MotionDetect", "Network", "ChannelTitle"})
        EXPECT_FALSE(config->getConfig(refused, table)) << refused;
    // The refused tables' members are made, and left null.
    EXPECT_EQ(table.getMemberNames(),
              (std::vector<std::string>{"MotionDetect", "Network", "VideoColor", "VideoWidget"}));
    EXPECT_TRUE(table["VideoColor"].isNull());
    EXPECT_EQ(result, 7);
    EXPECT_EQ(camera.http.requests().size(), before);  // nothing else reaches the camera

    // A camera that refuses the model request cannot be logged in to.
    camera.http.on("/get?model", xlsim::ScriptedReply::text("", 401));
    client->logout();
    EXPECT_FALSE(client->login());
}

TEST(ArecontConfig, EachModelFamilyHasItsCapabilitiesAndDefaults) {
    RPC::HttpRtsp::initComponentLibrary();
    ArecontCamera camera("127.0.0.92");
    TComPtr<IClient> client = createClient(ClassID("Arecont"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Arecont"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    struct Case {
        const char* model;
        const char* main;    // the main stream's "Video" and "AudioEnable"
        const char* extra;   // the extra stream's, or null for none
        const char* stored;  // the default settings then stored
    };
    const Case cases[] = {
        {"AV12186",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["3M", "XVGA"]}, "AudioEnable": true})",
         nullptr,
         R"({"MainFormat": {"Width": 2048, "Height": 1536, "FPS": 25, "BitRateControl": "CBR", "BitRate": 2048, "Quality": 16}})"},
        {"AV2805",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["1080p", "960H"]}, "AudioEnable": true})",
         nullptr,
         R"({"MainFormat": {"Width": 1920, "Height": 1080, "FPS": 25, "BitRateControl": "CBR", "BitRate": 2048, "Quality": 16}})"},
        {"AV10005",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["1_3M", "WXGA", "2560_1920", "3M", "WSXGA", "SXGA"]}, "AudioEnable": true})",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["VGA", "1_3M", "XVGA"]}, "AudioEnable": true})",
         R"({"MainFormat": {"Width": 1280, "Height": 960, "FPS": 25, "BitRateControl": "CBR", "BitRate": 2048, "Quality": 16},
             "ExtraFormat": {"Width": 640, "Height": 480, "FPS": 25, "BitRateControl": "CBR", "BitRate": 1024, "Quality": 16}})"},
        // "UXGA" has a size of its own, so these models get defaults too.
        {"AV8185",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["UXGA", "WSXGA", "1_3M"]}, "AudioEnable": true})",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["UXGA", "WSXGA"]}, "AudioEnable": true})",
         R"({"MainFormat": {"Width": 1600, "Height": 1200, "FPS": 10, "BitRateControl": "CBR", "BitRate": 2048, "Quality": 16},
             "ExtraFormat": {"Width": 1600, "Height": 1200, "FPS": 10, "BitRateControl": "CBR", "BitRate": 1024, "Quality": 16}})"},
        {"AV3105-2105",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["1_3M", "WXGA", "3M", "WSXGA", "SXGA"]}, "AudioEnable": true})",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["VGA", "1_3M"]}, "AudioEnable": true})",
         nullptr},
        {"AV1305",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["D1", "SXGA", "1_3M", "WXGA"]}, "AudioEnable": true})",
         R"({"Video": {"CompressionTypes": ["H.264"], "FPSMax": 25, "ResolutionTypes": ["VGA", "1_3M", "D1"]}})",
         nullptr},
    };
    Json::Value base;
    for (const Case& c : cases) {
        camera.setModel(c.model);
        ASSERT_TRUE(config->getConfig("Base", base)) << c.model;
        cacheOf("127.0.0.92").UpdateCurNVREncoderInfo(Json::Value());
        Json::Value capability;
        ASSERT_TRUE(config->getConfig("Capability", capability)) << c.model;
        ASSERT_EQ(capability.size(), 1u);
        EXPECT_EQ(capability[0]["VideoFormat"].asString(), "PAL");
        EXPECT_EQ(text(capability[0]["MainFormat"][0]), text(parsed(c.main))) << c.model;
        if (c.extra != nullptr) {
            EXPECT_EQ(text(capability[0]["ExtraFormat"][0]), text(parsed(c.extra))) << c.model;
        } else {
            EXPECT_FALSE(capability[0].isMember("ExtraFormat")) << c.model;
        }
        Json::Value cached;
        cacheOf("127.0.0.92").GetCurCapabilityInfo(cached);
        EXPECT_EQ(text(cached), text(capability)) << c.model;
        Json::Value stored;
        ASSERT_TRUE(cacheOf("127.0.0.92").GetCurNVREncoderInfo(stored)) << c.model;
        if (c.stored != nullptr) {
            EXPECT_EQ(text(stored), text(parsed(c.stored))) << c.model;
        }
    }

    // Stored settings stay as they are.
    const Json::Value mine = parsed(R"({"MainFormat": {"Width": 704, "Height": 576}})");
    cacheOf("127.0.0.92").UpdateCurNVREncoderInfo(mine);
    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    Json::Value stored;
    cacheOf("127.0.0.92").GetCurNVREncoderInfo(stored);
    EXPECT_EQ(text(stored), text(mine));

    // A model of no family.
    camera.setModel("AV9999");
    ASSERT_TRUE(config->getConfig("Base", base));
    Json::Value none;
    EXPECT_FALSE(config->getConfig("Capability", none));
    EXPECT_EQ(text(none), text(parsed(R"([{"VideoFormat": "PAL"}])")));
}

TEST(ArecontConfig, EncodeSettingsStayInTheCacheAndReadBackAsWritten) {
    RPC::HttpRtsp::initComponentLibrary();
    ArecontCamera camera("127.0.0.93", "AV3100");
    TComPtr<IClient> client = createClient(ClassID("Arecont"), camera.record());
    auto config = getComponentInstance<IConfigManager>(ClassID("Arecont"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value encode;
    EXPECT_FALSE(config->getConfig("Encode", encode));  // nothing stored yet

    const Json::Value written = parsed(R"({"Encode": [{
        "MainFormat": [{"VideoEnable": true, "Video": {"Compression": "H.264", "Width": 1280, "Height": 960, "FPS": 15,
                        "BitRate": 2048, "BitRateControl": "CBR", "Quality": 6}}],
        "ExtraFormat": [{"VideoEnable": true, "Video": {"Compression": "H.264", "Width": 640, "Height": 480, "FPS": 10,
                        "BitRate": 512, "BitRateControl": "VBR", "Quality": 4}}]}]})");
    int result = 0;
    const size_t before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("Encode", written, result, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(camera.http.requests().size(), before);  // the camera is not told: the stream asks for it
    Json::Value stored;
    ASSERT_TRUE(cacheOf("127.0.0.93").GetCurNVREncoderInfo(stored));
    EXPECT_EQ(text(stored), text(parsed(R"({
        "MainFormat": {"Width": 1280, "Height": 960, "FPS": 15, "BitRate": 2048, "BitRateControl": "CBR", "Quality": 16},
        "ExtraFormat": {"Width": 640, "Height": 480, "FPS": 10, "BitRate": 512, "BitRateControl": "VBR", "Quality": 24}})")));

    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(text(encode), text(written));  // read back as it was written

    // A table that carries the main stream alone leaves the extra stream's settings alone.
    Json::Value mainOnly = written;
    mainOnly["Encode"][0].removeMember("ExtraFormat");
    mainOnly["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = 25;
    ASSERT_TRUE(config->setConfig("Encode", mainOnly, result, 0));
    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["FPS"].asInt(), 25);
    EXPECT_EQ(text(encode["Encode"][0]["ExtraFormat"]), text(written["Encode"][0]["ExtraFormat"]));
    EXPECT_FALSE(config->setConfig("Encode", Json::Value("no table"), result, 0));
    // Settings that are not numbers are refused, and what was stored stays.
    Json::Value stale;
    ASSERT_TRUE(cacheOf("127.0.0.93").GetCurNVREncoderInfo(stale));
    for (const Json::Value& bad : {Json::Value("wide"), Json::Value(-1), Json::Value(true)}) {
        Json::Value odd = mainOnly;
        odd["Encode"][0]["MainFormat"][0]["Video"]["Width"] = bad;
        EXPECT_FALSE(config->setConfig("Encode", odd, result, 0)) << bad.toStyledString();
    }
    ASSERT_TRUE(cacheOf("127.0.0.93").GetCurNVREncoderInfo(stored));
    EXPECT_EQ(text(stored), text(stale));

    // The single-stream models keep the main stream's settings only.
    camera.setModel("AV2805");
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    cacheOf("127.0.0.93").UpdateCurNVREncoderInfo(Json::Value());
    ASSERT_TRUE(config->setConfig("Encode", written, result, 0));
    ASSERT_TRUE(cacheOf("127.0.0.93").GetCurNVREncoderInfo(stored));
    EXPECT_FALSE(stored.isMember("ExtraFormat"));
    Json::Value single;
    ASSERT_TRUE(config->getConfig("Encode", single));
    EXPECT_FALSE(single["Encode"][0].isMember("ExtraFormat"));
}

TEST(ArecontConfig, EncodeNeedsAModel) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.94");
    http.on("/get?model", xlsim::ScriptedReply::text("version=1\r\n"));
    TComPtr<IClient> client =
        createClient(ClassID("Arecont"), xltest::cameraRecord("127.0.0.94", http.port(), kPassword));
    auto config = getComponentInstance<IConfigManager>(ClassID("Arecont"), ServerInfo::none);
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["ModelName"].asString(), "");
    Json::Value table;
    int result = 0;
    EXPECT_FALSE(config->getConfig("Encode", table));
    EXPECT_FALSE(config->getConfig("Capability", table));
    EXPECT_FALSE(config->setConfig("Encode", table, result, 0));
}

// ---- Motion

TEST(ArecontEvents, AReportOfMotionIsLongAndNoMotionEndsIt) {
    using RPC::HttpRtsp::CArecontEventHandle;
    const std::string grid(190, 'F');
    struct Case {
        std::string body;
        std::optional<bool> verdict;
    };
    const Case cases[] = {
        {"mdresult=" + grid + "\r\n", true},  // 192 with its line end
        {"mdresult=" + grid + "F", std::nullopt},
        {"mdresult=no motion\r\n", false},
        {"mdresult=no motion", false},
        {"mdresult=some motion\r\n", std::nullopt},
        {"result=" + grid + grid, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CArecontEventHandle::judge(c.body), c.verdict) << c.body;
}

TEST(ArecontEvents, PollsTheCameraAndReportsStartsUntilNoMotion) {
    RPC::HttpRtsp::initComponentLibrary();
    ArecontCamera camera("127.0.0.95");
    std::atomic<int> polls{0};
    camera.http.on("/get?mdresult", [&](const xlsim::ScriptedRequest&) {
        const int poll = polls++;
        if (poll == 0)
            return xlsim::ScriptedReply::text("", 404);  // logged; the next poll tries again
        if (poll <= 2)
            return xlsim::ScriptedReply::text("mdresult=" + std::string(200, '0') + "\r\n");
        return xlsim::ScriptedReply::text("mdresult=no motion\r\n");
    });
    TComPtr<IClient> client = createClient(ClassID("Arecont"), camera.record());
    auto events = getComponentInstance<Quelto::Manager::IEventManager>(ClassID("Arecont"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost host;
    ASSERT_TRUE(events->attach(host.proc()));
    EXPECT_FALSE(events->attach(host.proc()));
    ASSERT_TRUE(host.waitFor(3, 25s));
    EXPECT_EQ(host.events(),
              (std::vector<xltest::Event>{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));
    EXPECT_GE(polls.load(), 4);
    ASSERT_TRUE(events->detach(host.proc(), true));
    EXPECT_FALSE(events->detach(host.proc(), true));
    const int after = polls.load();
    xltest::waitToSeeNothingHappen(5500ms);
    EXPECT_EQ(polls.load(), after);  // the polling stopped with the last procedure
}

}  // namespace
