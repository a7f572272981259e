// ADT through its class IDs against the scripted camera: its tables as its CGIs give them, and the requests that
// write them back.
#include <gtest/gtest.h>

#include "BrandTestSupport.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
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
using xltest::targetsSince;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A password that a query or a path must carry raw, "&" and all.
constexpr const char* kPassword = "se&cret";

struct AdtCamera {
    explicit AdtCamera(const char* address) : http(address) {
        http.on("/util/query.cgi?extension=value",
                xlsim::ScriptedReply::text("model_number=ADT-IP300\r\nresolutions=640*480,qvga,160*128,1280*720\r\n"));
        http.on("/adm/get_group.cgi?group=STREAMS", xlsim::ScriptedReply::text("channel1=H264:channel2=JPEG:"));
        http.on("/adm/get_group.cgi?group=H264",
                xlsim::ScriptedReply::text("frame_rate=25\r\nbit_rate=2048\r\nresolution=3\r\nquality_type=1\r\n"
                                           "frame_rate2=10\r\nbit_rate2=512\r\nresolution2=2\r\nquality_type2=0\r\n"));
        http.on("/adm/get_group.cgi?group=JPEG",
                xlsim::ScriptedReply::text("frame_rate=30\r\nbit_rate=9\r\nresolution=1\r\nquality_type=1\r\n"
                                           "frame_rate2=12\r\nbit_rate2=77\r\nresolution2=2\r\nquality_type2=0\r\n"));
        http.on("/adm/set_group.cgi*", xlsim::ScriptedReply::text("OK\r\n"));
    }
    xlsim::ScriptedCamera http;
};

TEST(ADTConfig, TablesReadAsTheCameraHasThemAndAreWrittenBack) {
    RPC::HttpRtsp::initComponentLibrary();
    AdtCamera camera("127.0.0.113");
    TComPtr<IClient> client =
        createClient(ClassID("ADT"), xltest::cameraRecord("127.0.0.113", camera.http.port(), kPassword));
    EXPECT_TRUE(camera.http.targets().empty());  // nothing is asked at creation
    auto config = getComponentInstance<IConfigManager>(ClassID("ADT"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value capability;
    EXPECT_FALSE(config->getConfig("Capability", capability));  // before any "Base" read

    ASSERT_TRUE(client->login());
    Json::Value base;
    ASSERT_TRUE(config->getConfig("Base", base));
    EXPECT_EQ(base["Manufacturer"].asString(), "ADT");
    EXPECT_EQ(base["ModelName"].asString(), "ADT-IP300");

    ASSERT_TRUE(config->getConfig("ALL", capability));
    const Json::Value& main = capability[0]["MainFormat"][0];
    EXPECT_EQ(main["Video"]["ResolutionTypes"], xltest::textArray({"VGA", "QVGA", "QQVGA", "720p"}));
    EXPECT_EQ(main["Video"]["CompressionTypes"], xltest::textArray({"H.264", "MPEG4"}));
    EXPECT_EQ(main["Video"]["FPSMax"].asInt(), 30);
    EXPECT_TRUE(main["AudioEnable"].asBool());
    EXPECT_EQ(capability[0]["ExtraFormat"][0]["Video"]["CompressionTypes"],
              xltest::textArray({"H.264", "MPEG4", "MJPEG"}));

    Json::Value encode;
    ASSERT_TRUE(config->getConfig("Encode", encode));
    EXPECT_EQ(camera.http.targets().back(), "/adm/get_group.cgi?group=JPEG");
    const Json::Value& first = encode["Encode"][0]["MainFormat"][0];
    EXPECT_EQ(first["Video"]["Compression"].asString(), "H.264");
    EXPECT_EQ(first["Video"]["Width"].asInt(), 640);
    EXPECT_EQ(first["Video"]["Height"].asInt(), 480);
    EXPECT_EQ(first["Video"]["FPS"].asInt(), 25);
    EXPECT_EQ(first["Video"]["BitRate"].asInt(), 2048);
    EXPECT_EQ(first["Video"]["BitRateControl"].asString(), "VBR");
    EXPECT_TRUE(first["AudioEnable"].asBool());
    const Json::Value& second = encode["Encode"][0]["ExtraFormat"][0];
    EXPECT_EQ(second["Video"]["Compression"].asString(), "MJPEG");
    EXPECT_EQ(second["Video"]["Width"].asInt(), 320);
    EXPECT_EQ(second["Video"]["FPS"].asInt(), 12);
    EXPECT_EQ(second["Video"]["BitRate"].asInt(), 640);  // a JPEG stream's rate is its size's
    EXPECT_EQ(second["Video"]["BitRateControl"].asString(), "CBR");

    // Written back as read; then the rounding of frame rates and the least bit rate.
    int result = 0;
    size_t before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(targetsSince(camera.http, before),
              (std::vector<std::string>{
                  "/adm/set_group.cgi?group=H264&mode=1&bit_rate=2048&resolution=3&frame_rate=25&quality_type=1&",
                  "/adm/set_group.cgi?group=JPEG&mode2=1&&resolution2=2&frame_rate2=10"}));
    Json::Value changed = encode;
    Json::Value& video = changed["Encode"][0]["MainFormat"][0]["Video"];
    video["Compression"] = "MPEG4";
    video["FPS"] = 7;
    video["BitRate"] = 0;
    video["BitRateControl"] = "CBR";
    video["Width"] = 160;
    video["Height"] = 120;
    Json::Value& extra = changed["Encode"][0]["ExtraFormat"][0]["Video"];
    extra["Compression"] = "H.264";
    extra["FPS"] = 45;
    extra["BitRate"] = 65;
    before = camera.http.requests().size();
    ASSERT_TRUE(config->setConfig("EncodeAll", changed, result, 0));
    EXPECT_EQ(targetsSince(camera.http, before),
              (std::vector<std::string>{
                  "/adm/set_group.cgi?group=MPEG4&mode=1&bit_rate=64&resolution=1&frame_rate=6&quality_type=0&",
                  "/adm/set_group.cgi?group=H264&mode2=1&bit_rate2=65&resolution2=2&frame_rate2=30&quality_type2=0"}));

    // A size without a resolution code of its own ends the write before anything is sent.
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1000, 1000}}) {
        Json::Value refused = encode;
        refused["Encode"][0]["MainFormat"][0]["Video"]["Width"] = width;
        refused["Encode"][0]["MainFormat"][0]["Video"]["Height"] = height;
        before = camera.http.requests().size();
        EXPECT_FALSE(config->setConfig("Encode", refused, result, 0)) << width;
        EXPECT_EQ(camera.http.requests().size(), before) << width;
    }
    // Nothing enabled: nothing sent, false, and the result set all the same.
    Json::Value none = encode;
    none["Encode"][0]["MainFormat"][0]["VideoEnable"] = false;
    none["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
    result = 0;
    before = camera.http.requests().size();
    EXPECT_FALSE(config->setConfig("Encode", none, result, 0));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(camera.http.requests().size(), before);
    // A refused write is false, and the extra stream is not written after a refused main stream.
    camera.http.on("/adm/set_group.cgi*", xlsim::ScriptedReply::text("", 500));
    before = camera.http.requests().size();
    EXPECT_FALSE(config->setConfig("Encode", encode, result, 0));
    EXPECT_EQ(camera.http.requests().size(), before + 1);
    EXPECT_FALSE(config->setConfig("Network", encode, result, 0));
}

TEST(ADTConfig, AModelLineMustBeEndedAndTheSizesMayBeMissing) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http("127.0.0.114");
    TComPtr<IClient> client = createClient(ClassID("ADT"), xltest::cameraRecord("127.0.0.114", http.port(), kPassword));
    auto config = getComponentInstance<IConfigManager>(ClassID("ADT"), ServerInfo::none);
    http.on("/util/query.cgi?extension=value", xlsim::ScriptedReply::text("resolutions=vga\r\nmodel_number=X1"));
    Json::Value table;
    EXPECT_FALSE(config->getConfig("Base", table));
    EXPECT_FALSE(client->login());
    http.on("/util/query.cgi?extension=value", xlsim::ScriptedReply::text("model_number=X1\r\n"));
    ASSERT_TRUE(config->getConfig("Base", table));
    Json::Value capability;
    ASSERT_TRUE(config->getConfig("Capability", capability));
    EXPECT_EQ(capability[0]["MainFormat"][0]["Video"]["ResolutionTypes"], xltest::textArray({"unsupported"}));
}

}  // namespace
