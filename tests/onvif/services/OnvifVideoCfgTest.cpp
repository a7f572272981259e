// Video encoder configurations and the maker's video format through the media core, the way the framework
// reads a camera's encoder settings and writes the host's back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "MediaDevice.h"
#include "ScriptedDevice.h"
#include "base/Settings.h"
#include "onvif/services/OnvifVideoCfg.h"
#include "support/TestSupport.h"

using namespace RPC::Onvif;
using onviftest::MediaDevice;

namespace {

Json::Value withMember(Json::Value in, const char* name, const Json::Value& value) {
    in[name] = value;
    return in;
}

// read and write form a pair: what read returns can be changed and handed to write as it is.
// encode goes round the core and alters the simulated camera itself.
struct VideoEncoders : MediaDevice {
    // What the framework does: read a configuration, change some of it, write it all back.
    Json::Value read(const std::string& token) {
        Json::Value out;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one. After a failure the caller gets what was read so far.
        EXPECT_EQ(run("GetVideoEncoderCfg", withMember(input(), "VideoConfigurationToken", token), out), 0);
        return out;
    }
    // Sends back only the token and the Configuration of what read returned. The output has to
    // stay empty whether or not the camera accepts, and the result goes to the caller, who may
    // accept a failure.
    int write(const Json::Value& configuration, bool persist = true) {
        Json::Value in = input();
        in["VideoConfigurationToken"] = configuration["VideoConfigurationToken"];
        in["Configuration"] = configuration["Configuration"];
        if (persist)
            in["ForcePersistence"] = true;
        Json::Value out;
        const int result = run("SetVideoEncoderCfg", in, out);
        EXPECT_TRUE(out.empty());
        return result;
    }
    void encode(const std::string& encoding) {
        // Entry 0 is the encoder that the tests address as VideoEncoder_1_1. Only the codec name
        // changes, so GovLength stays 50 when H264 becomes MPEG4.
        device.edit([&](xlsim::DeviceState& s) { s.media.videoEncoders[0].encoding = encoding; });
    }
};

}  // namespace

// The expected numbers check the JSON type as well, since jsoncpp calls values of different types
// unequal: Quality must be a real 60.0, while UseCount, the sizes and the limits must be integers.
TEST_F(VideoEncoders, ReadsAnH264ConfigurationAsTheFrameworkKeepsIt) {
    const Json::Value out = read("VideoEncoder_1_1");
    EXPECT_EQ(out["VideoConfigurationToken"], "VideoEncoder_1_1");
    const Json::Value& c = out["Configuration"];
    EXPECT_EQ(c["Name"], "VideoEncoder_1_1");
    EXPECT_EQ(c["UseCount"], 1);
    EXPECT_EQ(c["Encoding"], "H264");
    EXPECT_EQ(c["Resolution"]["Width"], 1920);
    EXPECT_EQ(c["Resolution"]["Height"], 1080);
    EXPECT_EQ(c["Quality"], 60.0);
    EXPECT_EQ(c["RateControl"]["FrameRateLimit"], 25);
    EXPECT_EQ(c["RateControl"]["EncodingInterval"], 1);
    EXPECT_EQ(c["RateControl"]["BitrateLimit"], 4096);
    EXPECT_EQ(c["H264"]["GovLength"], 50);
    EXPECT_EQ(c["H264"]["H264Profile"], "Main");
    EXPECT_EQ(c["MPEG4"]["GovLength"], 0);  // always there, for the write-back
    // The zero GovLength has no profile with it, and the H264 write-back below goes out without an
    // MPEG4 block.
    EXPECT_FALSE(c["MPEG4"].isMember("MPEG4Profile"));
    EXPECT_EQ(c["Multicast"]["Address"]["Type"], "IPv4");
    EXPECT_EQ(c["Multicast"]["Address"]["IPv4Address"], "239.0.1.1");
    EXPECT_FALSE(c["Multicast"]["Address"].isMember("IPv6Address"));
    EXPECT_EQ(c["Multicast"]["Port"], 50010);
    EXPECT_EQ(c["Multicast"]["TTL"], 1);
    EXPECT_EQ(c["Multicast"]["AutoStart"], false);
    EXPECT_EQ(c["SessionTimeout"], "PT60S");
    // The token is reported under VideoConfigurationToken alone; the list of compatible
    // configurations uses token instead.
    EXPECT_FALSE(out.isMember("token"));
    EXPECT_TRUE(contains(lastBody("GetVideoEncoderConfiguration"),
                         "<trt:GetVideoEncoderConfiguration><trt:ConfigurationToken>VideoEncoder_1_1"));

    // Without a token the element still goes, empty; this camera refuses that.
    Json::Value none;
    EXPECT_EQ(run("GetVideoEncoderCfg", input(), none), kCoreFailed);
    // The name is left without its closing bracket, so it matches an empty element in either
    // spelling, self-closed or with an end tag.
    EXPECT_TRUE(contains(lastBody("GetVideoEncoderConfiguration"), "<trt:ConfigurationToken"));
}

// Each codec's configuration goes back unchanged: the camera's state stays as it was, and the request carries
// the block of that codec only. JPEG, which the framework knows as MJPEG, goes back as the schema's JPEG.
TEST_F(VideoEncoders, WritesEachCodecsConfigurationBackUnchanged) {
    // encoding is set in the camera, reported is what the JSON must call it, block must stand in
    // the Set request and absent must not. For JPEG, Gov rules out the GovLength of both other
    // codecs at once.
    const struct {
        const char* encoding;
        const char* reported;
        const char* block;
        const char* absent;
    } cases[] = {
        {"H264", "H264", "<tt:H264><tt:GovLength>50</tt:GovLength><tt:H264Profile>Main</tt:H264Profile></tt:H264>",
         "<tt:MPEG4>"},
        {"MPEG4", "MPEG4", "<tt:MPEG4><tt:GovLength>50</tt:GovLength><tt:Mpeg4Profile>SP</tt:Mpeg4Profile></tt:MPEG4>",
         "<tt:H264>"},
        {"JPEG", "MJPEG", "<tt:Encoding>JPEG</tt:Encoding>", "Gov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        encode(c.encoding);
        const xlsim::VideoEncoderConfiguration before = device.state().media.videoEncoders[0];
        const Json::Value configuration = read("VideoEncoder_1_1");
        EXPECT_EQ(configuration["Configuration"]["Encoding"], c.reported);
        ASSERT_EQ(write(configuration), 0);

        const std::string body = sentBody("SetVideoEncoderConfiguration");
        // The text is one unbroken run, so it fixes the order of the elements as well as their
        // values. Quality is a double written with six decimals, 60.000000.
        EXPECT_TRUE(contains(body,
                             "<trt:Configuration token=\"VideoEncoder_1_1\"><tt:Name>VideoEncoder_1_1</tt:Name>"
                             "<tt:UseCount>1</tt:UseCount><tt:Encoding>" +
                                 std::string(c.encoding == std::string("JPEG") ? "JPEG" : c.encoding) +
                                 "</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height>"
                                 "</tt:Resolution><tt:Quality>60.000000</tt:Quality><tt:RateControl>"
                                 "<tt:FrameRateLimit>25</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
                                 "<tt:BitrateLimit>4096</tt:BitrateLimit></tt:RateControl>"))
            << body;
        EXPECT_TRUE(contains(body, c.block)) << body;
        EXPECT_FALSE(contains(body, c.absent)) << body;
        EXPECT_FALSE(contains(body, "MJPEG"));
        EXPECT_TRUE(contains(body,
                             "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>239.0.1.1"
                             "</tt:IPv4Address></tt:Address><tt:Port>50010</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>"
                             "false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
                             "</trt:Configuration><trt:ForcePersistence>true</trt:ForcePersistence>"))
            << body;

        const xlsim::VideoEncoderConfiguration after = device.state().media.videoEncoders[0];
        EXPECT_EQ(after.encoding, before.encoding);
        EXPECT_EQ(after.govLength, before.govLength);
        EXPECT_EQ(after.quality, before.quality);
        EXPECT_EQ(read("VideoEncoder_1_1"), configuration);
    }
}

// Changes the second encoder through a reference into configuration, so that value is at once the
// request and the expected answer. Neither the core nor the camera may round or drop anything:
// 72.5 has to come back as 72.5.
TEST_F(VideoEncoders, WhatTheSetWritesTheGetReads) {
    Json::Value configuration = read("VideoEncoder_1_2");
    Json::Value& c = configuration["Configuration"];
    c["Name"] = "<sub> & more";  // text, even where it looks like markup
    c["Resolution"]["Width"] = 1280;
    c["Resolution"]["Height"] = 720;
    c["Quality"] = 72.5;
    c["RateControl"]["FrameRateLimit"] = 12;
    c["RateControl"]["BitrateLimit"] = 768;
    c["H264"]["GovLength"] = 24;
    c["H264"]["H264Profile"] = "High";
    c["Multicast"]["Address"]["IPv4Address"] = "239.1.2.3";
    c["Multicast"]["Port"] = 40000;
    c["Multicast"]["AutoStart"] = true;
    ASSERT_EQ(write(configuration), 0);
    // The markup characters are escaped once on the way out and undone on the way in, so the read
    // below gives the original name.
    EXPECT_TRUE(contains(lastBody("SetVideoEncoderConfiguration"), "<tt:Name>&lt;sub&gt; &amp; more</tt:Name>"));
    Json::Value expected = configuration;
    EXPECT_EQ(read("VideoEncoder_1_2"), expected);
}

// The codec block needs its profile, ForcePersistence goes only when given, and nothing but the schema's
// encodings is sent.
TEST_F(VideoEncoders, SendsOnlyTheBlocksThatTheInputCompletes) {
    // profile false removes H264Profile before the write, and persist is handed to write. The H265
    // row shows that an unknown encoding goes out under its own name but brings no codec block.
    const struct {
        const char* name;
        const char* encoding;
        bool profile;
        bool persist;
        const char* present;
        const char* absent;
    } cases[] = {
        {"gop without profile", "H264", false, true, "<trt:ForcePersistence>true", "<tt:H264>"},
        {"no persistence", "H264", true, false, "<tt:H264Profile>Main</tt:H264Profile>", "ForcePersistence"},
        {"MJPEG", "MJPEG", true, true, "<tt:Encoding>JPEG</tt:Encoding>", "<tt:H264>"},
        {"unknown encoding", "H265", true, true, "<tt:Encoding>H265</tt:Encoding>", "<tt:H264>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from what the rows before it left in the camera, so their order matters.
        // The second still finds the profile Main although the first sent no H264 block.
        Json::Value configuration = read("VideoEncoder_1_1");
        configuration["Configuration"]["Encoding"] = c.encoding;
        // In the MJPEG row the H264 block is complete, with 60 and Main, and is still left out, so
        // Encoding decides as well as completeness.
        configuration["Configuration"]["H264"]["GovLength"] = 60;
        if (!c.profile)
            configuration["Configuration"]["H264"].removeMember("H264Profile");
        // The result is not checked: the request is what counts here, and the camera may refuse a
        // row.
        write(configuration, c.persist);
        const std::string body = sentBody("SetVideoEncoderConfiguration");
        EXPECT_TRUE(contains(body, c.present)) << body;
        EXPECT_FALSE(contains(body, c.absent)) << body;
        EXPECT_FALSE(contains(body, "<tt:MPEG4>")) << body;
    }
}

// Name and UseCount are filled in before the missing Encoding ends the reading, so a failed call
// can leave a partly filled output. Callers have to go by the result and not by whether out holds
// something.
TEST(OnvifVideoCfg, AReplyWithoutEncodingFailsAndKeepsWhatWasRead) {
    onviftest::ScriptedDevice device;
    COnvifMediaCfg core(device.key());
    device.answer("GetVideoEncoderConfiguration",
                  "<med:GetVideoEncoderConfigurationResponse><med:Configuration token=\"E1\"><sch:Name>Main</sch:Name>"
                  "<sch:UseCount>2</sch:UseCount><sch:Resolution><sch:Width>640</sch:Width></sch:Resolution>"
                  "</med:Configuration></med:GetVideoEncoderConfigurationResponse>");
    const std::string operation = "GetVideoEncoderCfg";
    Json::Value in = device.input();
    in["VideoConfigurationToken"] = "E1";
    Json::Value out;
    EXPECT_EQ(core.execute(&operation, in, out), kCoreFailed);
    EXPECT_EQ(out["VideoConfigurationToken"], "E1");
    EXPECT_EQ(out["Configuration"]["Name"], "Main");
    EXPECT_EQ(out["Configuration"]["UseCount"], 2);
    EXPECT_FALSE(out["Configuration"].isMember("Resolution"));
}

TEST_F(VideoEncoders, ReadsTheOptionsOfEachCodecTheCameraOffers) {
    Json::Value in = input();
    in["VideoConfigurationToken"] = "VideoEncoder_1_1";
    in["ProfileToken"] = "Profile_1_1";
    Json::Value out;
    ASSERT_EQ(run("GetVideoEncoderCfgOptions", in, out), 0);
    EXPECT_TRUE(contains(lastBody("GetVideoEncoderConfigurationOptions"),
                         "<trt:ConfigurationToken>VideoEncoder_1_1</trt:ConfigurationToken><trt:ProfileToken>"
                         "Profile_1_1</trt:ProfileToken>"));
    EXPECT_EQ(out["ProfileToken"], "Profile_1_1");
    EXPECT_EQ(out["VideoConfigurationToken"], "VideoEncoder_1_1");
    const Json::Value& o = out["Options"];
    EXPECT_EQ(o["QualityRange"]["Min"], 0);
    EXPECT_EQ(o["QualityRange"]["Max"], 100);
    const Json::Value& h264 = o["H264"];
    ASSERT_EQ(h264["ResolutionsAvailable"].size(), 5u);
    EXPECT_EQ(h264["ResolutionsAvailable"][1]["Width"], 1280);
    EXPECT_EQ(h264["ResolutionsAvailable"][1]["Height"], 720);
    EXPECT_EQ(h264["GovLengthRange"]["Max"], 300);
    EXPECT_EQ(h264["FrameRateRange"]["Max"], 30);
    EXPECT_EQ(h264["EncodingIntervalRange"]["Max"], 10);
    EXPECT_EQ(h264["H264ProfilesSupported"], "Baseline");  // the first of the list
    EXPECT_EQ(o["MPEG4"]["Mpeg4ProfilesSupported"], "SP");
    EXPECT_EQ(o["MPEG4"]["ResolutionsAvailable"].size(), 5u);
    // JPEG has no group of pictures, so its range is 0 to 0 and not missing, while
    // H264ProfilesSupported is left out altogether.
    EXPECT_EQ(o["JPEG"]["GovLengthRange"]["Min"], 0);
    EXPECT_EQ(o["JPEG"]["GovLengthRange"]["Max"], 0);
    EXPECT_EQ(o["JPEG"]["FrameRateRange"]["Min"], 1);
    EXPECT_FALSE(o["JPEG"].isMember("H264ProfilesSupported"));

    device.edit(
        [](xlsim::DeviceState& s) { s.media.videoEncoderOptions.jpeg = s.media.videoEncoderOptions.mpeg4 = false; });
    Json::Value only;
    ASSERT_EQ(run("GetVideoEncoderCfgOptions", input(), only), 0);
    // getMemberNames gives the keys in sorted order, since jsoncpp keeps members in a map.
    // Comparing the full list proves that the codecs switched off leave no empty member behind.
    EXPECT_EQ(only["Options"].getMemberNames(), (std::vector<std::string>{"H264", "QualityRange"}));
    EXPECT_FALSE(only.isMember("ProfileToken"));
    // Here a missing token leaves its element out, where GetVideoEncoderCfg sends an empty one.
    const std::string bare = sentBody("GetVideoEncoderConfigurationOptions");
    EXPECT_FALSE(contains(bare, "ConfigurationToken") || contains(bare, "ProfileToken")) << bare;
}

// This list is shaped differently from a single read, and code that handles both must allow for
// it: the token is under token, Quality under Resolution, the IPv4 address is an array, and MPEG4
// is missing for an H264 encoder.
TEST_F(VideoEncoders, ListsTheConfigurationsThatSuitAProfile) {
    Json::Value out;
    ASSERT_EQ(run("GetCompatibleVideoEncoderCfgs", withMember(input(), "ProfileToken", "Profile_1_1"), out), 0);
    ASSERT_EQ(out["Configurations"].size(), 2u);
    const Json::Value& sub = out["Configurations"][1];
    EXPECT_EQ(sub["token"], "VideoEncoder_1_2");
    EXPECT_EQ(sub["Name"], "VideoEncoder_1_2");
    EXPECT_EQ(sub["Encoding"], "H264");
    EXPECT_EQ(sub["Resolution"]["Width"], 640);
    EXPECT_EQ(sub["Resolution"]["Quality"], 60.0);  // under "Resolution" in this list
    EXPECT_EQ(sub["RateControl"]["BitrateLimit"], 512);
    EXPECT_EQ(sub["H264"]["GovLength"], 30);
    EXPECT_EQ(sub["H264"]["H264Profile"], "Main");
    EXPECT_FALSE(sub.isMember("MPEG4"));
    ASSERT_EQ(sub["Multicast"]["Address"]["IPv4Address"].size(), 1u);
    EXPECT_EQ(sub["Multicast"]["Address"]["IPv4Address"][0], "239.0.1.1");
    EXPECT_EQ(sub["Multicast"]["Port"], 50012);
    EXPECT_EQ(sub["SessionTimeout"], "PT60S");

    // Here JPEG stays as the camera writes it.
    encode("JPEG");
    Json::Value jpeg;
    ASSERT_EQ(run("GetCompatibleVideoEncoderCfgs", withMember(input(), "ProfileToken", "Profile_1_1"), jpeg), 0);
    EXPECT_EQ(jpeg["Configurations"][0]["Encoding"], "JPEG");
    EXPECT_FALSE(jpeg["Configurations"][0].isMember("H264"));

    // Emptied so that the check below speaks of the last call alone: without a ProfileToken
    // nothing is sent, unlike the single read without its token.
    device.clearRequests();
    Json::Value none;
    EXPECT_EQ(run("GetCompatibleVideoEncoderCfgs", input(), none), kCoreFailed);
    EXPECT_TRUE(device.requests().empty());
}

TEST(OnvifVideoCfg, ReadsEveryMulticastAddressOfACompatibleConfiguration) {
    onviftest::ScriptedDevice device;
    COnvifMediaCfg core(device.key());
    device.answer("GetCompatibleVideoEncoderConfigurations",
                  "<med:GetCompatibleVideoEncoderConfigurationsResponse><med:Configurations token=\"A\">"
                  "<sch:Encoding>MPEG4</sch:Encoding><sch:MPEG4><sch:GovLength>8</sch:GovLength><sch:Mpeg4Profile>ASP"
                  "</sch:Mpeg4Profile></sch:MPEG4></med:Configurations><med:Configurations token=\"B\"><sch:Multicast>"
                  "<sch:Address><sch:Type>IPv4</sch:Type><sch:IPv4Address>239.0.0.1</sch:IPv4Address><sch:IPv4Address>"
                  "239.0.0.2</sch:IPv4Address></sch:Address><sch:Port>5000</sch:Port></sch:Multicast>"
                  "</med:Configurations></med:GetCompatibleVideoEncoderConfigurationsResponse>");
    const std::string operation = "GetCompatibleVideoEncoderCfgs";
    Json::Value in = device.input();
    in["ProfileToken"] = "P";
    Json::Value out;
    ASSERT_EQ(core.execute(&operation, in, out), 0);
    const Json::Value& first = out["Configurations"][0];
    EXPECT_EQ(first["MPEG4"]["GovLength"], 8);
    EXPECT_EQ(first["MPEG4"]["Mpeg4Profile"], "ASP");
    EXPECT_FALSE(first.isMember("RateControl"));
    EXPECT_FALSE(first["Multicast"].isMember("Address"));
    // Multicast is made even though A has none: Port is a true 0, as null would not equal it, but
    // Address is missing. RateControl gets no member at all.
    EXPECT_EQ(first["Multicast"]["Port"], 0);
    const Json::Value& second = out["Configurations"][1];
    ASSERT_EQ(second["Multicast"]["Address"]["IPv4Address"].size(), 2u);
    EXPECT_EQ(second["Multicast"]["Address"]["IPv4Address"][1], "239.0.0.2");
    EXPECT_FALSE(second["Multicast"]["Address"].isMember("IPv6Address"));
    // B sent no Resolution, and its Width still reads as the integer 0, so 0 can stand for a size
    // that was not given.
    EXPECT_EQ(second["Resolution"]["Width"], 0);
}

// The video format is the maker's own: it goes to the device service at the key's address, with an undeclared
// prefix unless the site names its namespace, and the Set unsigned.
struct VideoFormat : ::testing::TestWithParam<std::uint16_t> {};

// Starts a simulated device of its own on a fixed port, sets the format through the core and reads
// it back, then checks the two requests as sent. The port also chooses whether the namespace is
// configured.
TEST_P(VideoFormat, IsSetAndReadAtTheDeviceService) {
    XL_REQUIRE_OWN_NETWORK();
    // On port 80 the site names the namespace; elsewhere it leaves it unset.
    const bool declared = GetParam() == 80;
    // The environment belongs to the process and outlives the test, so the other branch has to
    // remove what an earlier port left behind. rereadSettings follows the change and comes before
    // the core is made.
    if (declared)
        setenv("XENOLINK_ONVIF_VIDEO_FORMAT_NAMESPACE", "urn:xenolink:sim:video-format", 1);
    else
        unsetenv("XENOLINK_ONVIF_VIDEO_FORMAT_NAMESPACE");
    RPC::Testing::rereadSettings();
    xlsim::SimOnvifDevice device({.address = "127.0.0.1", .port = GetParam(), .user = "admin", .password = "pw"});
    ASSERT_TRUE(device.start());
    OnvifCoreKey key;
    key.ip = "127.0.0.1";
    key.port = GetParam();
    key.user = "admin";
    key.password = "pw";
    COnvifVideoCfg core(key);

    Json::Value set(Json::objectValue);
    set["UseStamp"] = true;
    set["XAddr"] = "http://127.0.0.2/elsewhere";  // not used
    set["VideoFormat"] = "NTSC";
    Json::Value out;
    const std::string setName = "SetVideoFormat", getName = "GetVideoFormat";
    ASSERT_EQ(core.execute(&setName, set, out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(device.state().media.videoFormat, "NTSC");
    ASSERT_EQ(core.execute(&getName, set, out), 0);
    EXPECT_EQ(out["VideoFormat"], "NTSC");

    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, "/onvif/device_service");
        // Compares two booleans: with port 80 both bodies must declare the namespace, with 18080
        // neither may, though the hon prefix is used in both.
        EXPECT_EQ(request.body.find("xmlns:hon=\"urn:xenolink:sim:video-format\"") != std::string::npos, declared);
    }
    EXPECT_NE(requests[0].body.find("<hon:SetVideoFormat><hon:Mode>NTSC</hon:Mode></hon:SetVideoFormat>"),
              std::string::npos);
    // Only the read carries the security header; the Set goes without, although the same key with
    // user and password serves both.
    EXPECT_EQ(requests[0].body.find("wsse:Security"), std::string::npos);
    EXPECT_NE(requests[1].body.find("<hon:GetVideoFormat/>"), std::string::npos);
    EXPECT_NE(requests[1].body.find("wsse:Security"), std::string::npos);

    // Without a format, or at an address that would change the URL, nothing is sent.
    Json::Value empty(Json::objectValue);
    EXPECT_EQ(core.execute(&setName, empty, out), kCoreFailed);
    key.ip = "127.0.0.1/other?";
    COnvifVideoCfg odd(key);
    EXPECT_EQ(odd.execute(&getName, set, out), kCoreFailed);
    EXPECT_EQ(device.requests().size(), 2u);
}

// 80 is the value that turns the namespace on in the test, so without it only the undeclared
// prefix would be tested.
INSTANTIATE_TEST_SUITE_P(OnvifVideoCfg, VideoFormat, ::testing::Values(80, 18080));
