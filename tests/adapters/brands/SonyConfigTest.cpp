// Sony's configuration tables as a host reads and writes them through the class ID: each table read from a reply
// as the camera gives it, the capability of each model's row, and each write's exact request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "ScriptedCamera.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/LastError.h"
#include "xenolink/Time.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kSystem = "/command/inquiry.cgi?inq=system";
const std::string kCamera = "/command/inquiry.cgi?inq=camera";
const std::string kCameraReply =
    "VideoStd=pal&ImageCodecMaxNum=2&ImageCodec1=h264&ImageSize1=1280,720&FrameRate1=25&BitRate1=2048"
    "&AutoRateCtrl1=on&IFrameInterval1=30&Quality1=3&ImageCodec2=mpeg4&ImageSize2=640,368&FrameRate2=15"
    "&BitRate2=512&AutoRateCtrl2=off&IFrameInterval2=15&Quality2=4";

// A Sony camera and the configuration manager a host gets for it.
struct Fixture {
    Fixture(const char* address, const std::string& model) : http(address) {
        // The last pair has no "&" behind it: it is read all the same.
        http.on(kSystem,
                xlsim::ScriptedReply::text("ModelName=" + model + "&Serial=1234&SoftVersion=1.20&TitleBar=Gate"));
        http.on(kCamera, xlsim::ScriptedReply::text(kCameraReply));
        for (const char* cgi : {"/command/camera.cgi*", "/command/system.cgi*", "/command/etc.cgi*"})
            http.on(cgi, xlsim::ScriptedReply::text("", 204));
        RPC::HttpRtsp::initComponentLibrary();
        client = createClient(ClassID("Sony"), xltest::cameraRecord(address, http.port()));
        config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("Sony"), ServerInfo::none);
    }
    // Another model in the device cache, as a later "Base" read would leave it.
    void setModel(const char* model) {
        Json::Value base;
        base["ModelName"] = model;
        RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance(http.address())->UpdateAllBaselnfo(base);
    }
    Json::Value read(const char* name) {
        Json::Value table;
        EXPECT_TRUE(config->getConfig(name, table)) << name;
        return table;
    }
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
    TComPtr<Quelto::Manager::IConfigManager> config;
};

Json::Value texts(std::initializer_list<const char*> items) { return xltest::textArray(items); }

TEST(SonyConfig, ReadsItsTablesAsTheCameraHasThem) {
    Fixture camera("127.0.0.91", "SNC-CH210");
    ASSERT_FALSE(camera.config.empty());
    EXPECT_EQ(camera.config->getVersion().name, "HttpRtsp::CSonyConfigOprManager");

    const Json::Value base = camera.read("Base");
    EXPECT_EQ(base["Manufacturer"], "Sony");
    EXPECT_EQ(base["ModelName"], "SNC-CH210");
    EXPECT_EQ(base["ProductClass"], "SNC-CH210");
    EXPECT_EQ(base["Description"], "Gate");
    EXPECT_EQ(base["SerialNumber"], "1234");
    EXPECT_EQ(base["HardwareVersion"], "1.0.0");
    EXPECT_EQ(base["SoftwareVersion"], "1.20");
    EXPECT_EQ(camera.read("ALL"), base);
    EXPECT_EQ(camera.read("ChannelTitle")["ChannelTitle"][0]["Name"], "Gate");

    const Json::Value encode = camera.read("Encode");
    struct Expected {
        const char* format;
        bool enabled;
        const char* compression;
        int width, height, bitRate, fps, gop, quality;
        const char* control;
    };
    for (const Expected& e : {Expected{"MainFormat", true, "H.264", 1280, 720, 2048, 25, 30, 3, "VBR"},
                              Expected{"ExtraFormat", true, "MPEG4", 640, 368, 512, 15, 15, 4, "CBR"}}) {
        const Json::Value& stream = encode["Encode"][0][e.format][0];
        const Json::Value& video = stream["Video"];
        EXPECT_EQ(stream["VideoEnable"].asBool(), e.enabled) << e.format;
        EXPECT_EQ(video["Compression"], e.compression) << e.format;
        EXPECT_EQ(video["Width"], e.width) << e.format;
        EXPECT_EQ(video["Height"], e.height) << e.format;
        EXPECT_EQ(video["BitRate"], e.bitRate) << e.format;
        EXPECT_EQ(video["FPS"], e.fps) << e.format;
        EXPECT_EQ(video["GOP"], e.gop) << e.format;
        EXPECT_EQ(video["Quality"], e.quality) << e.format;
        EXPECT_EQ(video["BitRateControl"], e.control) << e.format;
    }
    Json::Value cached;
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.91")->GetCurVideoEncInfo(cached));
    EXPECT_EQ(cached, encode);

    // A JPEG main stream reads as "OFF" but on; a second image switched off reads as off.
    camera.http.on(kCamera, xlsim::ScriptedReply::text("ImageCodec1=jpeg&ImageSize1=640,480&ImageCodec2=off&"
                                                       "ImageSize2=320,240&FrameRate2=x"));
    const Json::Value jpeg = camera.read("Encode");
    EXPECT_TRUE(jpeg["Encode"][0]["MainFormat"][0]["VideoEnable"].asBool());
    EXPECT_EQ(jpeg["Encode"][0]["MainFormat"][0]["Video"]["Compression"], "OFF");
    EXPECT_FALSE(jpeg["Encode"][0]["ExtraFormat"][0]["VideoEnable"].asBool());
    EXPECT_EQ(jpeg["Encode"][0]["ExtraFormat"][0]["Video"]["Compression"], "OFF");
    EXPECT_EQ(jpeg["Encode"][0]["ExtraFormat"][0]["Video"]["Width"], 320);
    EXPECT_EQ(jpeg["Encode"][0]["ExtraFormat"][0]["Video"]["FPS"], 0);  // no digits

    // The four tables these cameras do not give fail, leaving an empty member; unknown names fail untouched.
    for (const char* name : {"VideoWidget", "VideoColor", "MotionDetect", "Network"}) {
        Json::Value table;
        EXPECT_FALSE(camera.config->getConfig(name, table)) << name;
        EXPECT_TRUE(table.isMember(name)) << name;
        EXPECT_TRUE(table[name].isNull()) << name;
    }
    const size_t before = camera.http.requests().size();
    for (const char* name : {"TimeSync", "Other"}) {
        Json::Value table(Json::objectValue);
        EXPECT_FALSE(camera.config->getConfig(name, table)) << name;
        EXPECT_TRUE(table.empty()) << name;
    }
    Quelto::Bascor::setLastError(0);
    Json::Value none;
    int result = 0;
    EXPECT_FALSE(camera.config->setConfig("Base", none, result, 0));
    EXPECT_FALSE(camera.config->getDefault("Base", none));
    EXPECT_FALSE(camera.config->saveFile());
    EXPECT_EQ(Quelto::Bascor::getLastError(), 0);
    EXPECT_EQ(camera.http.requests().size(), before);

    // An empty body, or a reply that is no success, fails the read.
    camera.http.on(kSystem, xlsim::ScriptedReply::text(""));
    EXPECT_FALSE(camera.config->getConfig("Base", none));
    EXPECT_FALSE(camera.config->getConfig("ChannelTitle", none));
    camera.http.on(kCamera, xlsim::ScriptedReply::text("gone", 404));
    EXPECT_FALSE(camera.config->getConfig("Encode", none));
    EXPECT_FALSE(camera.config->getConfig("Capability", none));
}

TEST(SonyConfig, EachModelHasItsCapabilityRow) {
    Fixture camera("127.0.0.92", "SNC-CH240");
    const auto video = [](const Json::Value& t, const char* format) -> const Json::Value& {
        return t[0][format][0]["Video"];
    };
    Json::Value capability = camera.read("Capability");
    EXPECT_EQ(capability[0]["VideoFormat"], "PAL");
    EXPECT_EQ(video(capability, "MainFormat")["CompressionTypes"], texts({"H.264", "MPEG4"}));
    EXPECT_EQ(video(capability, "MainFormat")["ResolutionTypes"],
              texts({"1080p", "720p", "XVGA", "SVGA", "VGA", "QVGA"}));
    EXPECT_EQ(video(capability, "ExtraFormat")["CompressionTypes"], texts({"JPEG"}));
    EXPECT_EQ(video(capability, "ExtraFormat")["ResolutionTypes"], texts({"720p", "VGA", "CIF", "QVGA", "QCIF"}));
    EXPECT_EQ(video(capability, "MainFormat")["FPSMax"], 30);
    Json::Value cached;
    ASSERT_TRUE(RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.0.92")->GetCurCapabilityInfo(cached));
    EXPECT_EQ(cached, capability);

    struct Case {
        const char* model;
        int fpsMax;
        Json::Value mainCodecs;
        Json::Value mainNames;
        Json::Value extraNames;
    };
    const Case cases[] = {
        // Sizes without a name keep their position.
        {"SNC-DH240", 30, texts({"H.264", "MPEG4"}),
         texts({"1080p", "", "", "", "SXGA", "1_3M", "",    "720p", "XVGA", "XVGA", "SVGA",
                "SVGA",  "", "", "", "D1",   "VGA",  "VGA", "CIF",  "QVGA", "QVGA"}),
         texts({"VGA", "VGA", "CIF", "QVGA", "QVGA"})},
        {"SNC-VM601", 30, texts({"H.264"}),
         texts({"SXGA", "1_3M", "720p", "XVGA", "SVGA", "", "D1", "", "VGA", "CIF", "QVGA"}),
         texts({"720p", "XVGA", "SVGA", "", "D1", "", "VGA", "CIF", "QVGA"})},
        {"SNC-VM631", 30, texts({"H.264"}), texts({"1080p", "720p", "XVGA", "", "D1", "", "VGA", "", "CIF", ""}),
         texts({"720p", "XVGA", "", "D1", "", "VGA", "", "CIF", ""})},
        {"SNC-RS46P", 25, texts({"H.264", "MPEG4"}), texts({"D1", "VGA", "CIF", "QVGA"}),
         texts({"D1", "VGA", "CIF", "QVGA"})},
        {"SNC-RH124", 25, texts({"H.264", "MPEG4"}), texts({"720p", "SVGA", "D1", "VGA", "CIF", "QVGA"}),
         texts({"D1", "VGA", "CIF", "QVGA"})},
        {"SNC-CH160", 30, texts({"H.264"}), texts({"", "", "", "D1", "VGA", "CIF", "QVGA"}),
         texts({"VGA", "VGA", "CIF", "QVGA", "QVGA"})},
        // Names compare exactly; any other model gets the last row.
        {"SNC-VM601X", 30, texts({"H.264", "MPEG4"}), texts({"1080p", "720p", "XVGA", "SVGA", "VGA", "QVGA"}),
         texts({"720p", "SVGA", "VGA", "CIF", "QVGA", "QCIF"})},
        {"", 30, texts({"H.264", "MPEG4"}), texts({"1080p", "720p", "XVGA", "SVGA", "VGA", "QVGA"}),
         texts({"720p", "SVGA", "VGA", "CIF", "QVGA", "QCIF"})},
    };
    for (const Case& c : cases) {
        camera.setModel(c.model);
        capability = camera.read("Capability");
        EXPECT_EQ(video(capability, "MainFormat")["FPSMax"], c.fpsMax) << c.model;
        EXPECT_EQ(video(capability, "ExtraFormat")["FPSMax"], c.fpsMax) << c.model;
        EXPECT_EQ(video(capability, "MainFormat")["CompressionTypes"], c.mainCodecs) << c.model;
        EXPECT_EQ(video(capability, "MainFormat")["ResolutionTypes"], c.mainNames) << c.model;
        EXPECT_EQ(video(capability, "ExtraFormat")["ResolutionTypes"], c.extraNames) << c.model;
    }

    // The video standard by its first letter; a second image switched off has no "ExtraFormat".
    for (const auto& [standard, format] : std::vector<std::pair<std::string, std::string>>{
             {"Pal", "PAL"}, {"p", "PAL"}, {"ntsc", "NTSC"}, {"", "NTSC"}}) {
        camera.http.on(kCamera, xlsim::ScriptedReply::text("VideoStd=" + standard + "&ImageCodec2=off&"));
        capability = camera.read("Capability");
        EXPECT_EQ(capability[0]["VideoFormat"], format) << standard;
        EXPECT_FALSE(capability[0].isMember("ExtraFormat")) << standard;
    }
}

// A camera whose first answer came late, once, left its model out of the device cache at construction: the
// capability table, which is the model's row, reads it when the host first asks, rather than failing until the
// host happens to read "Base".
TEST(SonyConfig, TheCapabilityTableLearnsTheModelThatALateFirstAnswerLeftUnread) {
    xlsim::ScriptedCamera http("127.0.0.94");
    std::atomic<int> asked{0};
    http.on(kSystem, [&](const xlsim::ScriptedRequest&) {
        xlsim::ScriptedReply reply = xlsim::ScriptedReply::text("ModelName=SNC-CH240&Serial=1&TitleBar=Gate");
        if (asked++ == 0)
            reply.delay = std::chrono::seconds(6);  // past the client's 5 s
        return reply;
    });
    http.on(kCamera, xlsim::ScriptedReply::text(kCameraReply));
    RPC::HttpRtsp::initComponentLibrary();
    TComPtr<IClient> client = createClient(ClassID("Sony"), xltest::cameraRecord(http.address(), http.port()));
    ASSERT_FALSE(client.empty());
    client.setAsCurrentUser();
    auto config = getComponentInstance<Quelto::Manager::IConfigManager>(ClassID("Sony"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    http.clearRequests();

    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["ExtraFormat"][0]["Video"]["CompressionTypes"], texts({"JPEG"})) << "the SNC-CH240's row";
    EXPECT_EQ(http.targets(), (Strings{kSystem, kCamera}));
    http.clearRequests();
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(http.targets(), (Strings{kCamera})) << "the model is known now";
}

TEST(SonyConfig, WritesEachTableAsOneRequest) {
    Fixture camera("127.0.0.93", "SNC-CH210");
    // The sizes of other names than the model lists need the capability read first.
    camera.read("Capability");
    const Json::Value read = camera.read("Encode");
    int result = 7;
    const auto set = [&](const char* name, std::function<void(Json::Value&)> change) {
        return [&camera, &read, &result, name, change] {
            Json::Value table = std::string(name) == "Encode" ? read : Json::Value(Json::objectValue);
            change(table);
            return camera.config->setConfig(name, table, result, 0);
        };
    };
    const auto main = [](Json::Value& t) -> Json::Value& { return t["Encode"][0]["MainFormat"][0]; };
    const auto extra = [](Json::Value& t) -> Json::Value& { return t["Encode"][0]["ExtraFormat"][0]; };
    const auto size = [](Json::Value& stream, int width, int height) {
        stream["Video"]["Width"] = width;
        stream["Video"]["Height"] = height;
    };
    const std::string cgi = "/command/camera.cgi?";
    const std::string asRead =
        "ImageCodec1=h264&ImageSize1=1280,720&FrameRate1=25&BitRate1=2048&Quality1=3"
        "&ImageCodec2=mpeg4&ImageSize2=640,368&FrameRate2=15&BitRate2=512&Quality2=4";
    struct Call {
        const char* what;
        std::function<bool()> call;
        bool answer;
        Strings wire;
    };
    const std::vector<Call> calls = {
        // What was read goes back as it came.
        {"encode as read", set("Encode", [](Json::Value&) {}), true, {cgi + asRead}},
        // A size the model lists goes as it is; another goes as the listed size of its name.
        {"listed 1024x576",
         set("Encode",
             [&](Json::Value& t) {
                 size(main(t), 1024, 576);
                 extra(t)["VideoEnable"] = false;
             }),
         true,
         {cgi + "ImageCodec1=h264&ImageSize1=1024,576&FrameRate1=25&BitRate1=2048&Quality1=3"}},
        {"XVGA's 1024x768 and VGA's 640x480",
         set("Encode",
             [&](Json::Value& t) {
                 size(main(t), 1024, 768);
                 size(extra(t), 640, 480);
             }),
         true,
         {cgi + "ImageCodec1=h264&ImageSize1=1024,576&FrameRate1=25&BitRate1=2048&Quality1=3"
                "&ImageCodec2=mpeg4&ImageSize2=640,368&FrameRate2=15&BitRate2=512&Quality2=4"}},
        // Qualities up to 2 are raised; codecs other than the camera's two leave the codec out.
        {"qualities and codecs",
         set("Encode",
             [&](Json::Value& t) {
                 main(t)["Video"]["Quality"] = 0;
                 main(t)["Video"]["Compression"] = "OFF";
                 extra(t)["Video"]["Quality"] = 2;
                 extra(t)["Video"]["Compression"] = "MJPEG";
                 extra(t)["VideoEnable"] = 1;
             }),
         true,
         {cgi + "ImageSize1=1280,720&FrameRate1=25&BitRate1=2048&Quality1=1"
                "&ImageSize2=640,368&FrameRate2=15&BitRate2=512&Quality2=3"}},
        {"quality 5 and MPEG4",
         set("Encode",
             [&](Json::Value& t) {
                 main(t)["Video"]["Quality"] = 5;
                 main(t)["Video"]["Compression"] = "MPEG4";
                 extra(t)["VideoEnable"] = false;
             }),
         true,
         {cgi + "ImageCodec1=mpeg4&ImageSize1=1280,720&FrameRate1=25&BitRate1=2048&Quality1=5"}},
        {"extra alone",
         set("Encode", [&](Json::Value& t) { main(t)["VideoEnable"] = false; }),
         true,
         {cgi + "&ImageCodec2=mpeg4&ImageSize2=640,368&FrameRate2=15&BitRate2=512&Quality2=4"}},
        {"neither",
         set("Encode",
             [&](Json::Value& t) {
                 main(t)["VideoEnable"] = false;
                 extra(t)["VideoEnable"] = false;
             }),
         true,
         {cgi}},
        // A size that has no name stops the whole write, before anything is sent.
        {"unknown main size", set("Encode", [&](Json::Value& t) { size(main(t), 1680, 1050); }), false, {}},
        {"unknown extra size", set("Encode", [&](Json::Value& t) { size(extra(t), 1000, 700); }), false, {}},
        {"no size", set("Encode", [&](Json::Value& t) { main(t)["Video"] = Json::objectValue; }), false, {}},
        {"wrong shape", set("Encode", [](Json::Value& t) { t["Encode"] = "all"; }), false, {}},
        // Every byte but the unreserved ones is encoded, so that the title stays one value.
        {"title",
         set("ChannelTitle", [](Json::Value& t) { t["ChannelTitle"][0]["Name"] = "Gate A&B=1/\xC3\xA9"; }),
         true,
         {"/command/system.cgi?&TitleBar=Gate%20A%26B%3D1%2F%C3%A9"}},
        {"title without Name",
         set("ChannelTitle", [](Json::Value& t) { t["ChannelTitle"][0]["Text"] = "x"; }),
         false,
         {}},
        {"title too long",
         set("ChannelTitle", [](Json::Value& t) { t["ChannelTitle"][0]["Name"] = std::string(82, '&'); }),
         false,
         {}},
        {"title just fits",
         set("ChannelTitle", [](Json::Value& t) { t["ChannelTitle"][0]["Name"] = std::string(81, ' '); }),
         true,
         {"/command/system.cgi?&TitleBar=" +
          [] {
              std::string encoded;
              for (int i = 0; i < 81; ++i)
                  encoded += "%20";
              return encoded;
          }()}},
        {"time",
         set("TimeSync",
             [](Json::Value& t) {
                 t["Date"]["Year"] = "2014";
                 t["Date"]["Month"] = "05";
                 t["Date"]["Day"] = "21";
                 t["Time"]["Hour"] = "10";
                 t["Time"]["Minute"] = "03";
                 t["Time"]["Second"] = "09";
             }),
         true,
         {"/command/etc.cgi?Time=1405211003093"}},
        {"time of one digit",
         set("TimeSync",
             [](Json::Value& t) {
                 t["Date"]["Year"] = "2014";
                 t["Date"]["Month"] = "5";
                 t["Date"]["Day"] = "21";
                 t["Time"]["Hour"] = "10";
                 t["Time"]["Minute"] = "03";
                 t["Time"]["Second"] = "09";
             }),
         false,
         {}},
        {"time without a year", set("TimeSync", [](Json::Value& t) { t["Time"]["Hour"] = "10"; }), false, {}},
        {"network", set("Network", [](Json::Value&) {}), false, {}},
    };
    for (const Call& c : calls) {
        const size_t before = camera.http.requests().size();
        EXPECT_EQ(c.call(), c.answer) << c.what;
        EXPECT_EQ(xltest::targetsSince(camera.http, before), c.wire) << c.what;
    }
    EXPECT_EQ(result, 7);

    // The client sets the clock through the same table.
    const Quelto::Bascor::CTime time = Quelto::Bascor::CTime::breakTime(1400685328);
    const auto two = [](int value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
    size_t before = camera.http.requests().size();
    ASSERT_TRUE(camera.client->setCurrentTime(time, 0));
    EXPECT_EQ(xltest::targetsSince(camera.http, before),
              (Strings{"/command/etc.cgi?Time=" + two(time.year % 100) + two(time.month) + two(time.day) +
                       two(time.hour) + two(time.minute) + two(time.second) + "3"}));

    // A write the camera refuses is false.
    camera.http.on("/command/camera.cgi*", xlsim::ScriptedReply::text("no", 500));
    EXPECT_FALSE(set("Encode", [](Json::Value&) {})());
}

TEST(SonyConfig, TheVM6AndVB6ModelsSnapTheirRates) {
    Fixture camera("127.0.0.94", "SNC-VM631");
    camera.read("Capability");
    Json::Value table = camera.read("Encode");
    int result = 0;
    struct Case {
        int fps, bitRate;
        const char* sent;  // frame rate and bit rate
    };
    for (const Case& c : {Case{25, 2048, "20&BitRate1=2000"}, Case{10, 100, "12&BitRate1=384"},
                          Case{15, 513, "15&BitRate1=1000"}, Case{31, 9000, "31&BitRate1=9000"}}) {
        Json::Value& main = table["Encode"][0]["MainFormat"][0]["Video"];
        main["FPS"] = c.fps;
        main["BitRate"] = c.bitRate;
        Json::Value& extra = table["Encode"][0]["ExtraFormat"][0]["Video"];
        extra["FPS"] = c.fps;
        extra["BitRate"] = c.bitRate;
        extra["Width"] = 640;
        extra["Height"] = 480;
        const size_t before = camera.http.requests().size();
        ASSERT_TRUE(camera.config->setConfig("Encode", table, result, 0)) << c.fps;
        const std::string rates = c.sent;
        EXPECT_EQ(
            xltest::targetsSince(camera.http, before),
            (Strings{"/command/camera.cgi?ImageCodec1=h264&ImageSize1=1280,720&FrameRate1=" + rates +
                     "&Quality1=3&ImageCodec2=mpeg4&ImageSize2=640,480&FrameRate2=" + rates.substr(0, rates.find('&')) +
                     "&BitRate2=" + rates.substr(rates.rfind('=') + 1) + "&Quality2=4"}))
            << c.fps;
    }
    // A size the camera's model does not know is refused before any request.
    Json::Value wide = table;
    wide["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 1680;
    wide["Encode"][0]["MainFormat"][0]["Video"]["Height"] = 1050;
    const size_t before = camera.http.requests().size();
    EXPECT_FALSE(camera.config->setConfig("Encode", wide, result, 0));
    EXPECT_EQ(camera.http.requests().size(), before);
}

// A camera that keeps its encoder settings and takes the writes of "/command/camera.cgi".
struct EncoderState {
    std::vector<std::pair<std::string, std::string>> settings;
    std::string reply() const {
        std::string text;
        for (const auto& [key, value] : settings)
            text += key + "=" + value + "&";
        return text;
    }
    void take(const std::string& target) {
        std::string query = target.substr(target.find('?') + 1);
        size_t start = 0;
        while (start <= query.size()) {
            const size_t end = std::min(query.find('&', start), query.size());
            const std::string pair = query.substr(start, end - start);
            if (const size_t equals = pair.find('='); equals != std::string::npos)
                for (auto& [key, value] : settings)
                    if (key == pair.substr(0, equals))
                        value = pair.substr(equals + 1);
            start = end + 1;
        }
    }
};

TEST(SonyConfig, ATableReadAndWrittenBackLeavesTheCameraAsItWas) {
    const std::vector<std::pair<std::string, std::string>> h264 = {
        {"ImageCodec1", "h264"}, {"ImageSize1", "1024,576"}, {"FrameRate1", "25"},      {"BitRate1", "3000"},
        {"Quality1", "4"},       {"ImageCodec2", "mpeg4"},   {"ImageSize2", "352,288"}, {"FrameRate2", "12"},
        {"BitRate2", "768"},     {"Quality2", "6"}};
    const std::vector<std::pair<std::string, std::string>> jpeg = {
        {"ImageCodec1", "jpeg"}, {"ImageSize1", "640,368"}, {"FrameRate1", "8"},       {"BitRate1", "1000"},
        {"Quality1", "5"},       {"ImageCodec2", "off"},    {"ImageSize2", "320,192"}, {"FrameRate2", "5"},
        {"BitRate2", "256"},     {"Quality2", "3"}};
    const char* addresses[] = {"127.0.0.95", "127.0.0.96"};
    int i = 0;
    for (const auto& settings : {h264, jpeg}) {
        Fixture camera(addresses[i++], "SNC-CH210");
        auto state = std::make_shared<EncoderState>(EncoderState{settings});
        camera.http.on(kCamera, [state](const xlsim::ScriptedRequest&) {
            return xlsim::ScriptedReply::text("VideoStd=ntsc&" + state->reply());
        });
        camera.http.on("/command/camera.cgi*", [state](const xlsim::ScriptedRequest& request) {
            state->take(request.target);
            return xlsim::ScriptedReply::text("", 204);
        });
        camera.read("Capability");
        const Json::Value table = camera.read("Encode");
        int result = 0;
        ASSERT_TRUE(camera.config->setConfig("Encode", table, result, 0)) << settings[0].second;
        EXPECT_EQ(state->settings, settings) << camera.http.targets().back();
        EXPECT_EQ(camera.read("Encode"), table);
    }
}

}  // namespace
