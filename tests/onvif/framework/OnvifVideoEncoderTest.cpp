// A stream's encoder as the configuration manager's "Encode" table carries it: read in the host's terms, changed,
// written within the camera's ranges and read again; and written back unchanged, left as the camera had it.
#include "FrameworkCamera.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifVideoEncoder.h"

namespace {

using namespace fwtest;
using namespace RPC::Onvif;

COnvifInfoCenter& center() { return COnvifInfoCenter::instance(); }

// Built anew for each call, because the centre's readers write their answer into the query they
// are given.
Json::Value mainStream() { return json(R"({"RemoteChannel": 0, "streamType": "Main"})"); }

// What the host reads of the main stream's encoder, as the configuration manager asks for it.
Json::Value readEncoder(const ServerInfo& device) {
    Json::Value stream = mainStream();
    // A non-fatal check, since GoogleTest's ASSERT macros return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_TRUE(center().getVideoEncodeCfgInfo(device, stream, true));
    return stream;
}

// The host's write of one stream's "Video" settings.
bool writeEncoder(const ServerInfo& device, const Json::Value& video) {
    Json::Value in = mainStream(), reply(Json::objectValue);
    // The write takes the same table as the query, with the settings added under "Video"; settings
    // that are left out keep what the camera has.
    in["Video"] = video;
    return setVideoEncoderCfg(device, in, reply);
}

class VideoEncoder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera.started());
        camera.device().edit([](xlsim::DeviceState& s) {
            // "D1" names two of these sizes.
            s.media.videoEncoderOptions.resolutions = {{1920, 1080}, {1280, 720}, {720, 576}, {704, 576}, {640, 360}};
            // This is the main stream's encoder, VideoEncoder_1_1. Host steps 1 to 6 lie 20 apart
            // on the camera's quality range of 0 to 100, so 50 falls between step 3 at 40 and step
            // 4 at 60.
            xlsim::VideoEncoderConfiguration& main = s.media.videoEncoders.at(0);
            main.width = 720;
            main.height = 576;
            main.quality = 50;  // between two host steps
        });
    }

    // Returns a copy of what the camera itself holds, so a copy taken before a write can be
    // compared with one taken after it.
    xlsim::VideoEncoderConfiguration encoder() { return camera.device().state().media.videoEncoders.at(0); }

    Camera camera{"127.0.0.53"};
    // Members are initialised in the order they are declared, so this has to stay below camera,
    // whose record it takes.
    ServerInfo device = camera.info();
};

TEST_F(VideoEncoder, ReadChangedWrittenAndReadAgainShowsTheChange) {
    Json::Value read = readEncoder(device);
    EXPECT_TRUE(read["VideoEnable"].asBool());
    EXPECT_EQ("VideoEncoder_1_1", read["VideoConfigurationToken"].asString());
    EXPECT_EQ(json(R"({"Compression": "H.264", "Width": 720, "Height": 576, "ImageSizeStr": "D1", "Quality": 3,
                       "FPS": 25, "EncodingInterval": 1, "BitRate": 4096, "BitRateControl": "CBR", "GOP": 50,
                       "Profile": "Main"})"),
              read["Video"]);

    Json::Value caps = mainStream();
    ASSERT_TRUE(center().getEncodeCapsInfo(device, caps, true));
    EXPECT_EQ(json(R"(["H.264", "MPEG4", "MJPEG"])"), caps["CompressionTypes"]);
    // Codec by codec, each size by its name; "ResMapping" keeps the later "D1", which the writer never picks for a
    // stream already at the earlier one.
    EXPECT_EQ(json(R"(["1080p", "720p", "D1", "D1", "NHD", "1080p", "720p", "D1", "D1", "NHD",
                       "1080p", "720p", "D1", "D1", "NHD"])"),
              caps["ResolutionTypes"]);
    EXPECT_EQ(30, caps["FPSMax"].asInt());
    EXPECT_EQ(json(R"(["Baseline"])"), caps["H264Profile"]);
    EXPECT_EQ(json(R"(["SP"])"), caps["Mpeg4Profile"]);

    Json::Value video = read["Video"];
    // Width and Height in the table still say 720 and 576. The changed name decides: 1280x720 is
    // what gets written.
    video["ImageSizeStr"] = "720p";
    video["FPS"] = 15;
    video["Quality"] = 6;
    video["GOP"] = 25;
    ASSERT_TRUE(writeEncoder(device, video));
    EXPECT_EQ(1280, encoder().width);
    EXPECT_EQ(720, encoder().height);
    EXPECT_DOUBLE_EQ(100, encoder().quality);
    EXPECT_EQ(15, encoder().frameRateLimit);
    EXPECT_EQ(25, encoder().govLength);

    const Json::Value again = readEncoder(device)["Video"];
    EXPECT_EQ("720p", again["ImageSizeStr"].asString());
    EXPECT_EQ(1280, again["Width"].asInt());
    EXPECT_EQ(6, again["Quality"].asInt());
    EXPECT_EQ(15, again["FPS"].asInt());
    EXPECT_EQ(25, again["GOP"].asInt());
}

TEST_F(VideoEncoder, AQualityFarAboveTheCamerasRangeReadsAsTheHighest) {
    // A value this large does not fit an int, and C++ leaves such a conversion undefined, so it
    // has to be limited before it becomes a step.
    camera.device().edit([](xlsim::DeviceState& s) { s.media.videoEncoders.at(0).quality = 1e300; });
    EXPECT_EQ(6, readEncoder(device)["Video"]["Quality"].asInt());
}

TEST_F(VideoEncoder, WrittenBackUnchangedItChangesNothing) {
    const xlsim::VideoEncoderConfiguration before = encoder();
    Json::Value video = readEncoder(device)["Video"];
    ASSERT_TRUE(writeEncoder(device, video));
    // Without a codec the configured one stays.
    video.removeMember("Compression");
    ASSERT_TRUE(writeEncoder(device, video));
    // Both writes reached the camera, so the equal values below come from what was sent and not
    // from a write that was skipped.
    EXPECT_EQ(2u, camera.count("SetVideoEncoderConfiguration"));
    // The last body belongs to the write without a codec: the encoding was filled in from the
    // camera's present configuration.
    EXPECT_TRUE(holds(camera.lastBody("SetVideoEncoderConfiguration"), "<tt:Encoding>H264</tt:Encoding>"));

    const xlsim::VideoEncoderConfiguration after = encoder();
    EXPECT_EQ(before.encoding, after.encoding);
    EXPECT_EQ(before.width, after.width) << "D1 also names 704x576";
    EXPECT_EQ(before.height, after.height);
    EXPECT_DOUBLE_EQ(before.quality, after.quality) << "50 reads as 3, which writes 40";
    EXPECT_EQ(before.frameRateLimit, after.frameRateLimit);
    EXPECT_EQ(before.encodingInterval, after.encodingInterval);
    EXPECT_EQ(before.bitrateLimit, after.bitrateLimit);
    EXPECT_EQ(before.govLength, after.govLength);
    // The encoder's Main survives although the options that this camera gives offer Baseline
    // alone.
    EXPECT_EQ(before.h264Profile, after.h264Profile);
}

TEST_F(VideoEncoder, ValuesAreHeldWithinTheCamerasRangesAndQualityIsScaled) {
    struct Case {
        const char* video;
        double quality;
        int fps, interval, gov;
    };
    // The cases run in order on one camera and build on each other: a setting that a case does not
    // name keeps its last value. The third leaves 30, 10 and 300, the fourth lowers all three to
    // 1, and the rest still show 1. Under CBR step 1 writes 0 and step 3 writes 40, while under
    // VBR step 1 writes 100.
    const Case cases[] = {
        {R"({"BitRateControl": "CBR", "Quality": 1})", 0, 25, 1, 50},
        {R"({"BitRateControl": "CBR", "Quality": 3})", 40, 25, 1, 50},
        {R"({"BitRateControl": "CBR", "Quality": 6, "FPS": 60, "IFrameInterval": 20, "GOP": 400})", 100, 30, 10, 300},
        {R"({"BitRateControl": "VBR", "Quality": 1, "FPS": 0, "IFrameInterval": 0, "GOP": 0})", 100, 1, 1, 1},
        // Beyond the host's six steps, and beyond what an int holds.
        {R"({"BitRateControl": "CBR", "Quality": 9})", 100, 1, 1, 1},
        {R"({"BitRateControl": "CBR", "Quality": 6.6e50})", 100, 1, 1, 1},
        {R"({"BitRateControl": "CBR", "Quality": -1e30})", 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        // Values out of range are moved to the nearest limit and the write still succeeds: FPS 60
        // becomes 30, IFrameInterval 20 becomes 10 and GOP 400 becomes 300.
        ASSERT_TRUE(writeEncoder(device, json(c.video))) << c.video;
        EXPECT_DOUBLE_EQ(c.quality, encoder().quality) << c.video;
        EXPECT_EQ(c.fps, encoder().frameRateLimit) << c.video;
        EXPECT_EQ(c.interval, encoder().encodingInterval) << c.video;
        EXPECT_EQ(c.gov, encoder().govLength) << c.video;
    }
}

TEST_F(VideoEncoder, TheHighestFrameRateOfAnyCodecIsOfferedAndASingleQualityGivesNoScale) {
    // JPEG at up to 15 frames comes first in the schema's order, H.264 at up to 30 last.
    camera.device().misbehave("GetVideoEncoderConfigurationOptions",
                              {.httpStatus = 200, .body = R"(<?xml version="1.0" encoding="UTF-8"?>
<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" xmlns:trt="http://www.onvif.org/ver10/media/wsdl"
  xmlns:tt="http://www.onvif.org/ver10/schema"><env:Body><trt:GetVideoEncoderConfigurationOptionsResponse>
<trt:Options><tt:QualityRange><tt:Min>50</tt:Min><tt:Max>50</tt:Max></tt:QualityRange>
<tt:JPEG><tt:ResolutionsAvailable><tt:Width>704</tt:Width><tt:Height>576</tt:Height></tt:ResolutionsAvailable>
<tt:FrameRateRange><tt:Min>1</tt:Min><tt:Max>15</tt:Max></tt:FrameRateRange>
<tt:EncodingIntervalRange><tt:Min>1</tt:Min><tt:Max>1</tt:Max></tt:EncodingIntervalRange></tt:JPEG>
<tt:H264><tt:ResolutionsAvailable><tt:Width>720</tt:Width><tt:Height>576</tt:Height></tt:ResolutionsAvailable>
<tt:GovLengthRange><tt:Min>1</tt:Min><tt:Max>300</tt:Max></tt:GovLengthRange>
<tt:FrameRateRange><tt:Min>1</tt:Min><tt:Max>30</tt:Max></tt:FrameRateRange>
<tt:EncodingIntervalRange><tt:Min>1</tt:Min><tt:Max>1</tt:Max></tt:EncodingIntervalRange>
<tt:H264ProfilesSupported>Main</tt:H264ProfilesSupported></tt:H264>
</trt:Options></trt:GetVideoEncoderConfigurationOptionsResponse></env:Body></env:Envelope>)"});
    Json::Value caps = mainStream();
    ASSERT_TRUE(center().getEncodeCapsInfo(device, caps, true));
    // The list has the host's order, H.264 first, not that of the answer. MPEG4 is missing since
    // the answer has no part for it, and so is Mpeg4Profile below.
    EXPECT_EQ(json(R"(["H.264", "MJPEG"])"), caps["CompressionTypes"]);
    // One size from each codec, 720x576 for H.264 and 704x576 for JPEG. Both are named D1, and
    // neither is dropped as a duplicate.
    EXPECT_EQ(json(R"(["D1", "D1"])"), caps["ResolutionTypes"]);
    EXPECT_EQ(30, caps["FPSMax"].asInt());
    EXPECT_EQ(json(R"(["Main"])"), caps["H264Profile"]);
    EXPECT_FALSE(caps.isMember("Mpeg4Profile"));

    const Json::Value video = readEncoder(device)["Video"];
    EXPECT_EQ("D1", video["ImageSizeStr"].asString());
    // With Min and Max both 50 the range has no width to divide by, so no step can be worked out
    // and the member is left out; the size is still read.
    EXPECT_FALSE(video.isMember("Quality"));
}

TEST_F(VideoEncoder, ACameraWhoseConfigurationCannotBeReadIsSentNothing) {
    // The writer needs the present configuration for the settings that the host leaves out. When
    // that read fails it gives up before sending anything.
    camera.device().misbehave("GetVideoEncoderConfiguration", {.fault = xlsim::SoapFaultSpec{}});
    EXPECT_FALSE(writeEncoder(device, json(R"({"Compression": "H.264", "ImageSizeStr": "720p"})")));
    EXPECT_EQ(0u, camera.count("SetVideoEncoderConfiguration"));
    Json::Value table = mainStream();
    EXPECT_FALSE(center().getVideoEncodeCfgInfo(device, table, true));
}

}  // namespace
