// Watchnet's motion pushes and configuration tables through its class IDs, as a host reaches them: the camera
// is told where to push, pushes to the web server on port 8181, and each table is read from replies such as the
// camera gives and written with the exact request, against the scripted camera.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "adapters/brands/watchnet/Watchnet.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"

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
using RPC::HttpRtsp::CWatchnetEventHandle;
using xltest::Call;
using xltest::runTable;
using Strings = std::vector<std::string>;
using Events = std::vector<xltest::Event>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kReportPath = CWatchnetEventHandle::kReportPath;

// A push as the camera sends it, from its own address.
std::optional<std::string> push(const std::string& from, const std::string& uri) {
    return xlsim::pushRaw("127.0.0.1", 8181, "GET " + uri + " HTTP/1.1\r\nHost: 127.0.0.1:8181\r\n\r\n", from);
}

TEST(WatchnetEvents, AMotionPushIsTheFirstMessageReadingMotionAndAComma) {
    const std::pair<std::string, bool> cases[] = {
        {kReportPath + "?Message=motion,Time=1", true},
        {"/WatchnetAlarm.cgi?Message=motion,", true},  // without the asterisks
        {"/WatchnetAlarm.cgiMessage=motion,", true},   // the key may follow the path directly
        {kReportPath + "?Message=motion", false},      // no comma
        {kReportPath + "?Message=Motion,", false},
        {kReportPath + "?Message=io,Message=motion,", false},  // only the first counts
        {kReportPath + "?Message=motion2,", false},
        {kReportPath, false},
    };
    for (const auto& [uri, motion] : cases)
        EXPECT_EQ(CWatchnetEventHandle::isMotionPush(uri), motion) << uri;
}

TEST(WatchnetEvents, TheCameraIsToldWhereToPushAndItsMotionIsAOneSecondPulse) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.151");
    http.on("/GetCameraMode.cgi", xlsim::ScriptedReply::text("CameraMode=IPC-1<br>"));
    http.on("/MotionDetectionHttpNotify.cgi*", xlsim::ScriptedReply::text("OK<br>"));
    TComPtr<IClient> client = createClient(ClassID("Watchnet"), xltest::cameraRecord("127.0.0.151", http.port()));
    auto events = getComponentInstance<IEventManager>(ClassID("Watchnet"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    xltest::EventHost first;
    xltest::EventHost second;
    const size_t before = http.targets().size();
    ASSERT_TRUE(events->attach(first.proc()));
    EXPECT_FALSE(events->attach(first.proc()));
    ASSERT_TRUE(events->attach(second.proc()));  // the camera is told only once
    EXPECT_EQ(xltest::targetsSince(http, before),
              Strings{"/MotionDetectionHttpNotify.cgi?M_NotifyEn=1&HttpUrl=http://127.0.0.1:8181" + kReportPath});

    const auto reply = push("127.0.0.151", kReportPath + "?Message=motion,Channel=0");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->substr(0, 12), "HTTP/1.1 404");
    ASSERT_TRUE(first.waitFor(1, 3s));
    EXPECT_EQ(first.events(), (Events{{"MoveDetection", 0, 0}}));  // the stop comes a second later
    ASSERT_TRUE(first.waitFor(2, 3s));
    EXPECT_EQ(first.events(), (Events{{"MoveDetection", 0, 0}, {"MoveDetection", 0, 1}}));
    EXPECT_TRUE(second.waitFor(2));

    // Another sender, or no motion, reports nothing; a pulse is prolonged by the pushes during it.
    push("127.0.0.152", kReportPath + "?Message=motion,");
    push("127.0.0.151", kReportPath + "?Message=motion");
    push("127.0.0.151", "/WatchnetAlarm.cgi?Message=motion,");
    std::this_thread::sleep_for(500ms);
    push("127.0.0.151", "/WatchnetAlarm.cgi?Message=motion,");
    ASSERT_TRUE(first.waitFor(4, 3s));
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(first.events().size(), 4u);

    // After one procedure is gone the other still hears; the host's own notify reaches it as given.
    ASSERT_TRUE(events->detach(first.proc(), true));
    EXPECT_FALSE(events->detach(first.proc(), true));
    EXPECT_TRUE(events->notify("VideoLoss", 2, IEventManager::kActionStop, nullptr, nullptr));
    EXPECT_EQ(second.events().back(), (xltest::Event{"VideoLoss", 2, 1}));
    push("127.0.0.151", kReportPath + "?Message=motion,");
    ASSERT_TRUE(second.waitFor(7, 3s));
    EXPECT_EQ(first.events().size(), 4u);
    ASSERT_TRUE(events->detach(second.proc(), true));
}

TEST(WatchnetEvents, AttachFailsWhileThePortOfTheWebServerIsTaken) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(8181);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    xlsim::ScriptedCamera http("127.0.0.153");
    http.on("/MotionDetectionHttpNotify.cgi*", xlsim::ScriptedReply::text("OK<br>"));
    TComPtr<IClient> client = createClient(ClassID("Watchnet"), xltest::cameraRecord("127.0.0.153", http.port()));
    auto events = getComponentInstance<IEventManager>(ClassID("Watchnet"), ServerInfo::none);
    xltest::EventHost host;
    const size_t before = http.targets().size();
    EXPECT_FALSE(events->attach(host.proc()));
    EXPECT_FALSE(events->detach(host.proc(), true));  // nothing stayed attached
    EXPECT_EQ(http.targets().size(), before);         // and the camera was not told

    // Once the port is free, the next attach listens and the pushes arrive.
    ::close(holder);
    ASSERT_TRUE(events->attach(host.proc()));
    ASSERT_TRUE(push("127.0.0.153", kReportPath + "?Message=motion,"));
    EXPECT_TRUE(host.waitFor(2, 3s));
}

// ---- Configuration

const std::string kType = "/GetCameraType.cgi";
const std::string kMain = "/GetMultimedia.cgi?CH=0";
const std::string kExtra = "/GetMultimedia.cgi?CH=1";

struct WatchnetCamera {
    explicit WatchnetCamera(const char* address) : address(address), http(address) {
        http.on("/GetCameraMode.cgi", xlsim::ScriptedReply::text("CameraMode=WNIP-2MP<br>"));
        http.on(kType, xlsim::ScriptedReply::text("CodecType1=h264,mpeg4<br>CodecType2=mjpeg,h264<br>"
                                                  "Resolution1=1920x1080,1280x720,704x576<br>"
                                                  "Resolution2=640x480,1080p,1024x576<br>"));
        http.on(kMain, xlsim::ScriptedReply::text("Format=PAL<br>FpsMax=25<br>Compression_Type=0<br>Mode=mpeg4<br>"
                                                  "Video_Size=1280x720<br>Bitrate=2048<br>Fps=25<br>"));
        http.on(kExtra, xlsim::ScriptedReply::text("StreamMode=1<br>FpsMax=15<br>Compression_Type=1<br>Mode=h264<br>"
                                                   "Video_Size=640x480<br>Bitrate=512<br>Fps=15<br>"));
        http.on("/SetMultimedia.cgi?*", xlsim::ScriptedReply::text("OK<br>"));
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("Watchnet"), xltest::cameraRecord(address, http.port()));
        config = getComponentInstance<IConfigManager>(ClassID("Watchnet"), ServerInfo::none);
    }
    bool set(const char* name, const Json::Value& table) {
        int result = 0;
        return config->setConfig(name, table, result, 0);
    }
    std::string address;
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
    TComPtr<IConfigManager> config;
};

TEST(WatchnetConfig, ConstructionReadsBaseAndOnlyEncodeIsWritten) {
    WatchnetCamera camera("127.0.0.154");
    ASSERT_FALSE(camera.config.empty());
    EXPECT_EQ(camera.http.targets(), Strings{"/GetCameraMode.cgi"});
    std::string model;
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.154")->GetModelName(model));
    EXPECT_EQ(model, "WNIP-2MP");

    Json::Value base;
    base["Description"] = "kept";
    ASSERT_TRUE(camera.config->getConfig("ALL", base));
    EXPECT_EQ(base["Manufacturer"], "Watchnet");
    EXPECT_EQ(base["ModelName"], "WNIP-2MP");
    EXPECT_EQ(base["Description"], "kept");
    camera.http.on("/GetCameraMode.cgi", xlsim::ScriptedReply::text("Model=x<br>"));
    ASSERT_TRUE(camera.config->getConfig("Base", base));
    EXPECT_EQ(base["ModelName"], "");

    Json::Value table;
    runTable(camera.http,
             {
                 {"Network", [&] { return camera.config->getConfig("Network", table); }, false, {}},
                 {"an unknown name", [&] { return camera.config->getConfig("Nothing", table); }, false, {}},
                 {"Base is not written", [&] { return camera.set("Base", table); }, false, {}},
                 {"a name that begins with Encode, with nothing enabled",
                  [&] { return camera.set("EncodeMain", table); },
                  false,
                  {}},
                 {"Base refused by the camera",
                  [&] {
                      camera.http.on("/GetCameraMode.cgi", xlsim::ScriptedReply::text("", 401));
                      return camera.config->getConfig("Base", table);
                  },
                  false,
                  {"/GetCameraMode.cgi"}},
             });
}

TEST(WatchnetConfig, CapabilityListsTheCodecsInOrderAndMapsTheResolutions) {
    WatchnetCamera camera("127.0.0.155");
    Json::Value table;
    camera.http.clearRequests();
    ASSERT_TRUE(camera.config->getConfig("Capability", table));
    EXPECT_EQ(camera.http.targets(), (Strings{kType, kMain, kExtra}));
    const Json::Value& record = table[0];
    EXPECT_EQ(record["VideoFormat"], "PAL");
    const Json::Value& main = record["MainFormat"][0]["Video"];
    EXPECT_EQ(main["FPSMax"], 25);
    EXPECT_EQ(main["CompressionTypes"], xltest::textArray({"H.264", "MPEG4"}));
    EXPECT_EQ(main["ResolutionTypes"], xltest::textArray({"1080p", "720p", "D1"}));
    const Json::Value& extra = record["ExtraFormat"][0]["Video"];
    EXPECT_EQ(extra["FPSMax"], 15);
    EXPECT_EQ(extra["CompressionTypes"], xltest::textArray({"H.264", "MJPEG"}));
    EXPECT_EQ(extra["ResolutionTypes"], xltest::textArray({"VGA", "1080p", "XVGA"}));
    Json::Value cached;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.155")->GetCurCapabilityInfo(cached);
    EXPECT_EQ(cached, table);

    // An NTSC camera whose extra stream is off: no extra stream, whatever the type reply lists.
    camera.http.on(kMain, xlsim::ScriptedReply::text("Format=NTSC<br>FpsMax=30<br>"));
    camera.http.on(kExtra, xlsim::ScriptedReply::text("StreamMode=3<br>FpsMax=30<br>"));
    Json::Value ntsc;
    ASSERT_TRUE(camera.config->getConfig("Capability", ntsc));
    EXPECT_EQ(ntsc[0]["VideoFormat"], "NTSC");
    EXPECT_FALSE(ntsc[0].isMember("ExtraFormat"));

    // A text outside the table fails the read and leaves the cache as it was; so does a missing format or
    // a failed request.
    camera.http.on(kExtra, xlsim::ScriptedReply::text("StreamMode=1<br>FpsMax=30<br>"));
    camera.http.on(kType, xlsim::ScriptedReply::text("CodecType1=h264<br>Resolution1=1280x720<br>"
                                                     "CodecType2=h264<br>Resolution2=720x480<br>"));
    Json::Value failed;
    EXPECT_FALSE(camera.config->getConfig("Capability", failed));
    EXPECT_EQ(failed[0]["ExtraFormat"][0]["Video"]["CompressionTypes"], xltest::textArray({"H.264"}));
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.155")->GetCurCapabilityInfo(cached);
    EXPECT_EQ(cached, ntsc);
    camera.http.on(kMain, xlsim::ScriptedReply::text("FpsMax=30<br>"));
    EXPECT_FALSE(camera.config->getConfig("Capability", failed));
    camera.http.on(kMain, xlsim::ScriptedReply::text("", 500));
    Json::Value untouched;
    EXPECT_FALSE(camera.config->getConfig("Capability", untouched));
    EXPECT_TRUE(untouched.isNull());
}

TEST(WatchnetConfig, EncodeIsReadWithTheMappedSizesAndWrittenBackAsItWas) {
    WatchnetCamera camera("127.0.0.156");
    Json::Value capability;
    ASSERT_TRUE(camera.config->getConfig("Capability", capability));
    Json::Value table;
    ASSERT_TRUE(camera.config->getConfig("Encode", table));
    const Json::Value& main = table["Encode"][0]["MainFormat"][0];
    EXPECT_TRUE(main["VideoEnable"].asBool());
    EXPECT_EQ(main["Video"]["BitRateControl"], "CBR");
    EXPECT_EQ(main["Video"]["Compression"], "MPEG4");
    EXPECT_EQ(main["Video"]["Width"].asUInt(), 1280u);
    EXPECT_EQ(main["Video"]["Height"].asUInt(), 720u);
    EXPECT_EQ(main["Video"]["BitRate"], 2048);
    EXPECT_EQ(main["Video"]["FPS"], 25);
    EXPECT_EQ(main["Video"]["Quality"], 6);
    const Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    EXPECT_TRUE(extra["VideoEnable"].asBool());
    EXPECT_EQ(extra["Video"]["BitRateControl"], "VBR");
    EXPECT_EQ(extra["Video"]["Compression"], "H.264");
    EXPECT_EQ(extra["Video"]["Width"].asUInt(), 640u);
    EXPECT_EQ(extra["Video"]["Height"].asUInt(), 480u);
    Json::Value cached;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.156")->GetCurVideoEncInfo(cached);
    EXPECT_EQ(cached, table);

    camera.http.clearRequests();
    ASSERT_TRUE(camera.set("Encode", table));
    EXPECT_EQ(camera.http.targets(),
              (Strings{"/SetMultimedia.cgi?CH=0&Fps=25&Bitrate=2048&Video_Size=1280x720&Compression_Type=0",
                       "/SetMultimedia.cgi?CH=1&Fps=15&Bitrate=512&Mode=h264&Video_Size=640x480&Compression_Type=1"}));
}

TEST(WatchnetConfig, EncodeReadsTheCamerasWordsAndSizesAsItsTableHasThem) {
    WatchnetCamera camera("127.0.0.157");
    // No "Capability" read yet: a size comes from the table's row; a text outside it leaves the size out.
    camera.http.on(kMain, xlsim::ScriptedReply::text("Mode=jpeg<br>Video_Size=1024x576<br>Fps=x<br>"));
    camera.http.on(kExtra, xlsim::ScriptedReply::text("StreamMode=3<br>Mode=jpeg<br>Video_Size=999x9<br>"));
    Json::Value table;
    ASSERT_TRUE(camera.config->getConfig("Encode", table));
    const Json::Value& main = table["Encode"][0]["MainFormat"][0]["Video"];
    EXPECT_EQ(main["Compression"], "H.264");
    EXPECT_EQ(main["BitRateControl"], "VBR");
    EXPECT_EQ(main["Width"].asUInt(), 1024u);
    EXPECT_EQ(main["Height"].asUInt(), 768u);  // the camera's 1024x576 is its XVGA
    EXPECT_EQ(main["FPS"], 0);
    EXPECT_FALSE(main.isMember("BitRate"));
    const Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    EXPECT_FALSE(extra["VideoEnable"].asBool());
    EXPECT_EQ(extra["Video"]["Compression"], "MJPEG");
    EXPECT_FALSE(extra["Video"].isMember("Width"));
    EXPECT_FALSE(extra["Video"].isMember("Height"));

    camera.http.on(kExtra, xlsim::ScriptedReply::text("", 404));
    Json::Value kept = table;
    EXPECT_FALSE(camera.config->getConfig("Encode", kept));
    EXPECT_EQ(kept, table);
}

Json::Value encodeTable(bool mainOn, unsigned width, unsigned height, bool extraOn, const char* compression = "H.264") {
    Json::Value table;
    Json::Value& main = table["Encode"][0]["MainFormat"][0];
    main["VideoEnable"] = mainOn;
    main["Video"]["Width"] = width;
    main["Video"]["Height"] = height;
    main["Video"]["FPS"] = 25;
    main["Video"]["BitRate"] = 4096;
    main["Video"]["BitRateControl"] = "CBR";
    Json::Value& extra = table["Encode"][0]["ExtraFormat"][0];
    extra["VideoEnable"] = extraOn;
    extra["Video"]["Width"] = 640u;
    extra["Video"]["Height"] = 480u;
    extra["Video"]["FPS"] = 15;
    extra["Video"]["BitRate"] = 512;
    extra["Video"]["BitRateControl"] = "VBR";
    extra["Video"]["Compression"] = compression;
    return table;
}

TEST(WatchnetConfig, EncodeWritesEachEnabledStreamInTheCamerasOwnText) {
    WatchnetCamera camera("127.0.0.158");
    // Before any "Capability" read the camera's texts are unknown.
    EXPECT_FALSE(camera.set("Encode", encodeTable(true, 1920, 1080, false)));
    camera.http.on(kType, xlsim::ScriptedReply::text("CodecType1=h264<br>Resolution1=1920x1080,1080p,640x480<br>"
                                                     "CodecType2=h264<br>Resolution2=1024x576<br>"));
    Json::Value capability;
    ASSERT_TRUE(camera.config->getConfig("Capability", capability));

    const std::string main = "/SetMultimedia.cgi?CH=0&Fps=25&Bitrate=4096&Video_Size=";
    const std::string extra = "/SetMultimedia.cgi?CH=1&Fps=15&Bitrate=512&Mode=";
    const auto set = [&](const Json::Value& table) { return [&camera, table] { return camera.set("Encode", table); }; };
    runTable(camera.http,
             {
                 {"both streams",
                  set(encodeTable(true, 1920, 1080, true)),
                  true,
                  {main + "1080p&Compression_Type=0", extra + "h264&Video_Size=640x480&Compression_Type=1"}},
                 {"the extra stream alone, as MPEG4",
                  set(encodeTable(false, 0, 0, true, "MPEG4")),
                  true,
                  {extra + "mpeg4&Video_Size=640x480&Compression_Type=1"}},
                 {"1024x768 is the camera's 1024x576",
                  set(encodeTable(true, 1024, 768, false)),
                  true,
                  {main + "1024x576&Compression_Type=0"}},
                 {"a size the camera did not list", set(encodeTable(true, 1280, 720, true)), false, {}},
                 {"an extra codec it cannot name, after the main stream",
                  set(encodeTable(true, 640, 480, true, "H265")),
                  false,
                  {main + "640x480&Compression_Type=0"}},
                 {"both streams off", set(encodeTable(false, 0, 0, false)), false, {}},
             });
    // A stream the camera refuses fails the write, and the other is still sent.
    camera.http.on("/SetMultimedia.cgi?CH=0*", xlsim::ScriptedReply::text("", 500));
    camera.http.clearRequests();
    EXPECT_FALSE(camera.set("Encode", encodeTable(true, 1920, 1080, true)));
    EXPECT_EQ(camera.http.targets().size(), 2u);
}

}  // namespace
