// Session descriptions as cameras write them: each fixture is a small description with one camera's habit.
#include "platform/rtsp/Sdp.h"

#include <gtest/gtest.h>

namespace Quelto::Rivosvr {
namespace {

// Session-level control after the other session attributes, media-level c= and b= lines, a static audio
// payload type without rtpmap (an encoder built on a common streaming toolkit).
constexpr const char* kToolkitCamera =
    "v=0\r\n"
    "o=- 1620845785796009 1 IN IP4 10.0.0.7\r\n"
    "s=IP Camera Video\r\n"
    "t=0 0\r\n"
    "a=type:broadcast\r\n"
    "a=control:*\r\n"
    "a=range:npt=0-\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "b=AS:96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=4D001F;sprop-parameter-sets=Z00AH5WoFAFuQA==,aO48gA==\r\n"
    "a=control:track1\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=control:track2\r\n";

// Control before anything else at session level, bare LF line ends, a trailing blank after the rtpmap, blanks
// after the semicolons of fmtp and a value-less parameter, a session-level c= line that media inherit.
constexpr const char* kDvr =
    "v=0\n"
    "a=control:*\n"
    "o=- 38990265062388 38990265062388 IN IP4 10.0.0.1\n"
    "s=RTSP Session\n"
    "c=IN IP4 10.0.0.100\n"
    "t=0 0\n"
    "m=video 0 RTP/AVP 96\n"
    "a=rtpmap:96 H264/90000 \n"
    "a=framerate:0S\n"
    "a=fmtp:96 profile-level-id=420029; packetization-mode=1; "
    "sprop-parameter-sets=Z0IAKZY1QPAET8s3AQEBQAAAAwBAAAAHoQ==,aM4xsg==; x-flag\n"
    "a=control:trackID=3\n"
    "m=audio 0 RTP/AVP 8\n"
    "a=control:trackID=4\n";

// Absolute control URLs with queries, a metadata section, an odd vendor attribute.
constexpr const char* kAbsoluteControls =
    "v=0\r\n"
    "s=Media Presentation\r\n"
    "a=control:rtsp://10.0.0.6:554/Streaming/Channels/101/?transportmode=unicast&profile=Profile_1\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=control:rtsp://10.0.0.6:554/Streaming/Channels/101/trackID=1?transportmode=unicast&profile=Profile_1\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "m=application 0 RTP/AVP 107\r\n"
    "a=control:rtsp://10.0.0.6:554/Streaming/Channels/101/trackID=3?transportmode=unicast&profile=Profile_1\r\n"
    "a=rtpmap:107 vnd.onvif.metadata/90000\r\n"
    "a=Media_header:MEDIAINFO=494D4B48010100000400010000000000;\r\n";

// MPEG-4 video with its configuration, AAC with channels in the rtpmap and a blank before "config".
constexpr const char* kMpeg4 =
    "v=0\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 MP4V-ES/90000\r\n"
    "a=fmtp:96 "
    "profile-level-id=1;config="
    "000001B001000001B58913000001000000012000C48D8800F50A041E1463000001B24C61766335382E35342E313030\r\n"
    "a=control:streamid=0\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=fmtp:97 profile-level-id=1;mode=AAC-hbr;sizelength=13; config=119056E500\r\n"
    "a=control:streamid=1\r\n";

TEST(Sdp, ReadsWhatCamerasWrite) {
    struct Case {
        const char* name;
        const char* text;
        const char* sessionControl;
        std::vector<std::string> types;
        std::vector<std::string> encodings;
        std::vector<std::string> controls;
        size_t parameterSets;  // of the first section
    };
    const Case cases[] = {
        {"toolkit", kToolkitCamera, "*", {"video", "audio"}, {"H264", "PCMU"}, {"track1", "track2"}, 2},
        {"dvr", kDvr, "*", {"video", "audio"}, {"H264", "PCMA"}, {"trackID=3", "trackID=4"}, 2},
        {"absolute",
         kAbsoluteControls,
         "rtsp://10.0.0.6:554/Streaming/Channels/101/?transportmode=unicast&profile=Profile_1",
         {"video", "application"},
         {"H264", "vnd.onvif.metadata"},
         {"rtsp://10.0.0.6:554/Streaming/Channels/101/trackID=1?transportmode=unicast&profile=Profile_1",
          "rtsp://10.0.0.6:554/Streaming/Channels/101/trackID=3?transportmode=unicast&profile=Profile_1"},
         0},
        {"mpeg4", kMpeg4, "", {"video", "audio"}, {"MP4V-ES", "MPEG4-GENERIC"}, {"streamid=0", "streamid=1"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SdpSession> sdp = parseSdp(c.text);
        ASSERT_TRUE(sdp);
        EXPECT_EQ(sdp->control, c.sessionControl);
        ASSERT_EQ(sdp->media.size(), c.types.size());
        for (size_t i = 0; i < sdp->media.size(); ++i) {
            EXPECT_EQ(sdp->media[i].type, c.types[i]);
            EXPECT_EQ(sdp->media[i].encoding, c.encodings[i]);
            EXPECT_EQ(sdp->media[i].control, c.controls[i]);
        }
        EXPECT_EQ(sdp->media[0].parameterSets().size(), c.parameterSets);
    }
}

TEST(Sdp, FormatDetails) {
    const std::optional<SdpSession> dvr = parseSdp(kDvr);
    ASSERT_TRUE(dvr);
    const SdpMedia& video = dvr->media[0];
    EXPECT_EQ(video.payloadType, 96);
    EXPECT_EQ(video.clockRate, 90000u);
    EXPECT_EQ(video.connection, "10.0.0.100");  // inherited from the session
    EXPECT_EQ(video.formatParam("PACKETIZATION-MODE"), "1");
    EXPECT_EQ(video.formatParam("x-flag"), "");
    const auto sets = video.parameterSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0][0] & 0x1f, 7);  // SPS
    EXPECT_EQ(sets[1][0] & 0x1f, 8);  // PPS
    EXPECT_EQ(dvr->media[1].clockRate, 8000u);

    const std::optional<SdpSession> mpeg4 = parseSdp(kMpeg4);
    ASSERT_TRUE(mpeg4);
    const std::vector<uint8_t> config = mpeg4->media[0].config();
    ASSERT_GE(config.size(), 4u);
    EXPECT_EQ(config[3], 0xB0);  // visual object sequence start code
    EXPECT_EQ(mpeg4->media[1].channels, 2);
    EXPECT_EQ(mpeg4->media[1].config(), (std::vector<uint8_t>{0x11, 0x90, 0x56, 0xE5, 0x00}));

    EXPECT_EQ(parseSdp(kToolkitCamera)->media[0].connection, "0.0.0.0");
}

TEST(Sdp, RefusesWhatIsNoDescription) {
    EXPECT_FALSE(parseSdp(""));
    EXPECT_FALSE(parseSdp("<html>404</html>"));
    EXPECT_FALSE(parseSdp("v=0\r\ns=no media\r\n"));
    // Broken lines are skipped, not fatal.
    const auto odd = parseSdp("v=0\r\nm=video\r\na=rtpmap:\r\na=fmtp:x\r\nm=audio 0 RTP/AVP 8 x\r\n=\r\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->media.size(), 2u);
    EXPECT_EQ(odd->media[1].encoding, "PCMA");
}

TEST(Sdp, ResolvesControlUrls) {
    struct Case {
        const char* base;
        const char* control;
        const char* url;
    };
    const Case cases[] = {
        {"rtsp://10.0.0.5/h264Preview_01_main/", "trackID=1", "rtsp://10.0.0.5/h264Preview_01_main/trackID=1"},
        {"rtsp://10.0.0.5:554/camera", "trackID=3", "rtsp://10.0.0.5:554/camera/trackID=3"},
        {"rtsp://10.0.0.5/live", "*", "rtsp://10.0.0.5/live"},
        {"rtsp://10.0.0.5/live", "", "rtsp://10.0.0.5/live"},
        {"rtsp://10.0.0.5/a/", "rtsp://10.0.0.9/b", "rtsp://10.0.0.9/b"},
        // A base with a query keeps it, as common players send it.
        {"rtsp://10.0.0.5:5050/H264?channel=1&subtype=0", "video",
         "rtsp://10.0.0.5:5050/H264?channel=1&subtype=0/video"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveControl(c.base, c.control), c.url) << c.base << " + " << c.control;
}

}  // namespace
}  // namespace Quelto::Rivosvr
