// The client's side of the conversation, camera by camera: each fixture replays the replies of one kind of
// camera, with its quirks, and checks what the client sent back.
#include "platform/rtsp/RtspClientCore.h"

#include <gtest/gtest.h>

#include "CoreHarness.h"
#include "platform/runtime/ByteOrder.h"
#include "platform/runtime/Digest.h"

namespace Quelto::Rivosvr {
namespace {

using Testing::Harness;
using Testing::headerOf;
using Testing::requestLine;
using Testing::requests;
using Testing::withBody;

struct Camera {
    const char* name;
    const char* url;
    MediaTransport transport;
    std::string describe;
    std::vector<std::string> setups;  // one reply for each SETUP
    std::string play;
    // What the client should have done.
    std::vector<std::string> setupUrls;
    std::vector<std::string> setupTransports;
    std::string playUrl;
    std::string session;
    uint32_t keepAliveMs;
};

std::vector<Camera> cameras() {
    std::vector<Camera> list;
    // A streaming server that names the session in DESCRIBE already, gives AAC before H.264, and a base with
    // a trailing "/".
    list.push_back({"session in describe",
                    "rtsp://10.0.0.2/vod/mp4:clip.mov",
                    MediaTransport::interleaved,
                    withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\nContent-Base: rtsp://10.0.0.2/vod/mp4:clip.mov/\r\n"
                             "Content-Type: application/sdp\r\nSession: 1642021126;timeout=60\r\n",
                             "v=0\r\ns=clip\r\nt=0 0\r\na=control:*\r\nm=audio 0 RTP/AVP 96\r\n"
                             "a=rtpmap:96 mpeg4-generic/12000/2\r\na=control:trackID=1\r\nm=video 0 RTP/AVP 97\r\n"
                             "a=rtpmap:97 H264/90000\r\na=control:trackID=2\r\n"),
                    {"RTSP/1.0 200 OK\r\nCSeq: @\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                     "Session: 1642021126;timeout=60\r\n\r\n"},
                    "RTSP/1.0 200 OK\r\nRTP-Info: url=trackID=1;seq=1;rtptime=0\r\nCSeq: @\r\nSession: "
                    "551045787;timeout=60\r\n\r\n",
                    {"rtsp://10.0.0.2/vod/mp4:clip.mov/trackID=2"},
                    {"RTP/AVP/TCP;unicast;interleaved=0-1"},
                    "rtsp://10.0.0.2/vod/mp4:clip.mov",
                    "1642021126",
                    30000});
    // A toolkit-built camera: video and G.711 audio, a session without time-out.
    list.push_back(
        {"toolkit with audio",
         "rtsp://10.0.0.3:65534/videoMain",
         MediaTransport::interleaved,
         withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\nContent-Base: rtsp://10.0.0.3:65534/videoMain/\r\n"
                  "Content-Type: application/sdp\r\n",
                  "v=0\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\n"
                  "a=rtpmap:96 H264/90000\r\na=control:track1\r\nm=audio 0 RTP/AVP 0\r\na=control:track2\r\n"),
         {"RTSP/1.0 200 OK\r\nCSeq: @\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: F8F8E425\r\n\r\n",
          "RTSP/1.0 200 OK\r\nCSeq: @\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\nSession: F8F8E425\r\n\r\n"},
         "RTSP/1.0 200 OK\r\nCSeq: @\r\nRange: npt=0.000-\r\nSession: F8F8E425\r\n\r\n",
         {"rtsp://10.0.0.3:65534/videoMain/track1", "rtsp://10.0.0.3:65534/videoMain/track2"},
         {"RTP/AVP/TCP;unicast;interleaved=0-1", "RTP/AVP/TCP;unicast;interleaved=2-3"},
         "rtsp://10.0.0.3:65534/videoMain",
         "F8F8E425",
         30000});
    // A gateway with a query in its base, a blank after the Session's ";", and static type 8 named PCMU.
    list.push_back(
        {"query in base",
         "rtsp://10.0.0.4:5050/H264?channel=1&subtype=0&unicast=true&proto=Onvif",
         MediaTransport::interleaved,
         withBody("RTSP/1.0 200 OK\r\nServer: Rtsp Server/2.0\r\nCSeq: @\r\n"
                  "Content-Base: rtsp://10.0.0.4:5050/H264?channel=1&subtype=0&unicast=true&proto=Onvif\r\n"
                  "Content-Type: application/sdp\r\n",
                  "v=0\r\ne=NONE\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=range:npt=now-\r\na=control:*\r\n"
                  "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:video\r\n"
                  "m=audio 0 RTP/AVP 8\r\na=control:audio\r\na=rtpmap:8 PCMU/8000/1\r\na=ptime:20\r\n"),
         {"RTSP/1.0 200 OK\r\nCSeq: @\r\nTransport: RTP/AVP/TCP;unicast;destination=10.0.0.9;source=10.0.0.4;"
          "interleaved=0-1\r\nSession: 9a90de54; timeout=60\r\n\r\n",
          "RTSP/1.0 200 OK\r\nCSeq: @\r\nTransport: RTP/AVP/TCP;unicast;destination=10.0.0.9;source=10.0.0.4;"
          "interleaved=2-3\r\nSession: 9a90de54; timeout=60\r\n\r\n"},
         "RTSP/1.0 200 OK\r\nCSeq: @\r\nRange: npt=0.000-\r\nSession: 9a90de54; timeout=120\r\n\r\n",
         {"rtsp://10.0.0.4:5050/H264?channel=1&subtype=0&unicast=true&proto=Onvif/video",
          "rtsp://10.0.0.4:5050/H264?channel=1&subtype=0&unicast=true&proto=Onvif/audio"},
         {"RTP/AVP/TCP;unicast;interleaved=0-1", "RTP/AVP/TCP;unicast;interleaved=2-3"},
         "rtsp://10.0.0.4:5050/H264?channel=1&subtype=0&unicast=true&proto=Onvif",
         "9a90de54",
         30000});
    // A recorder over UDP: "Cseq", a blank behind the rtpmap, a session of its own for the audio track.
    list.push_back(
        {"udp recorder",
         "rtsp://10.0.0.5:554/camera",
         MediaTransport::udp,
         withBody("RTSP/1.0 200 OK\r\nContent-Type: application/sdp\r\nServer: DVR 1.0\r\nCseq: @\r\n"
                  "Content-Base: rtsp://10.0.0.5:554/camera\r\nx-Accept-Dynamic-Rate: 1\r\n",
                  "v=0\r\nc=IN IP4 10.0.0.100\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\n"
                  "a=rtpmap:96 H264/90000 \r\na=framerate:0S\r\na=control:trackID=3\r\n"
                  "m=audio 0 RTP/AVP 8\r\na=control:trackID=4\r\n"),
         {"RTSP/1.0 200 OK\r\nServer: DVR 1.0\r\nCseq: @\r\nSession: 231970;timeout=60\r\n"
          "Transport: RTP/AVP;unicast;mode=PLAY;source=10.0.0.5;client_port=50000-50001;server_port=40004-40005;"
          "ssrc=0\r\n\r\n",
          "RTSP/1.0 200 OK\r\nServer: DVR 1.0\r\nCseq: @\r\nSession: 231980;timeout=60\r\n"
          "Transport: RTP/AVP;unicast;mode=PLAY;source=10.0.0.5;client_port=50002-50003;server_port=40006-40007;"
          "ssrc=0\r\n\r\n"},
         "RTSP/1.0 200 OK\r\nServer: DVR 1.0\r\nCseq: @\r\nRange: npt=now-\r\nSession: 231970\r\n\r\n",
         {"rtsp://10.0.0.5:554/camera/trackID=3", "rtsp://10.0.0.5:554/camera/trackID=4"},
         {"RTP/AVP;unicast;client_port=50000-50001", "RTP/AVP;unicast;client_port=50002-50003"},
         "rtsp://10.0.0.5:554/camera",
         "231970",
         30000});
    // Absolute control URLs with queries, a metadata track, a Session value padded with blanks.
    list.push_back(
        {"absolute controls",
         "rtsp://10.0.0.6:554/Streaming/Channels/101?transportmode=unicast&profile=Profile_1",
         MediaTransport::interleaved,
         withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\nContent-Type: application/sdp\r\n"
                  "Content-Base: rtsp://10.0.0.6:554/Streaming/Channels/101/\r\n",
                  "v=0\r\ns=Media Presentation\r\nt=0 0\r\n"
                  "a=control:rtsp://10.0.0.6:554/Streaming/Channels/101/?transportmode=unicast&profile=Profile_1\r\n"
                  "m=video 0 RTP/AVP 96\r\na=recvonly\r\na=control:rtsp://10.0.0.6:554/Streaming/Channels/101/"
                  "trackID=1?transportmode=unicast&profile=Profile_1\r\na=rtpmap:96 H264/90000\r\n"
                  "m=application 0 RTP/AVP 107\r\na=control:rtsp://10.0.0.6:554/Streaming/Channels/101/trackID=3\r\n"
                  "a=rtpmap:107 vnd.onvif.metadata/90000\r\n"),
         {"RTSP/1.0 200 OK\r\nCSeq: @\r\nSession:        708345999;timeout=60\r\n"
          "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=4cacc3d1;mode=\"play\"\r\n"
          "Date:  Wed, May 05 2021 21:51:17 GMT\r\n\r\n"},
         "RTSP/1.0 200 OK\r\nCSeq: @\r\nSession:        708345999\r\nRTP-Info: url=rtsp://10.0.0.6/x;seq=1\r\n\r\n",
         {"rtsp://10.0.0.6:554/Streaming/Channels/101/trackID=1?transportmode=unicast&profile=Profile_1"},
         {"RTP/AVP/TCP;unicast;interleaved=0-1"},
         "rtsp://10.0.0.6:554/Streaming/Channels/101/?transportmode=unicast&profile=Profile_1",
         "708345999",
         30000});
    // No Content-Type and no Content-Base: controls are relative to the URL that was asked for.
    list.push_back(
        {"no content type",
         "rtsp://10.0.0.7:8554/stream",
         MediaTransport::interleaved,
         withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: l0TtlUFSR\r\n",
                  "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=No Name\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                  "a=rtpmap:96 H264/90000\r\na=control:streamid=0\r\nm=audio 0 RTP/AVP 97\r\n"
                  "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\na=control:streamid=1\r\n"),
         {"RTSP/1.0 200 OK\r\nCSeq: @\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: l0TtlUFSR\r\n\r\n"},
         "RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: l0TtlUFSR\r\n\r\n",
         {"rtsp://10.0.0.7:8554/stream/streamid=0"},
         {"RTP/AVP/TCP;unicast;interleaved=0-1"},
         "rtsp://10.0.0.7:8554/stream",
         "l0TtlUFSR",
         30000});
    return list;
}

TEST(RtspClientCore, PlaysEveryKindOfCamera) {
    for (const Camera& camera : cameras()) {
        SCOPED_TRACE(camera.name);
        Harness h({.url = camera.url, .transport = camera.transport});
        EXPECT_EQ(requestLine(h.last()), std::string("DESCRIBE ") + camera.url + " RTSP/1.0");
        EXPECT_EQ(headerOf(h.last(), "Accept"), "application/sdp");
        h.reply(camera.describe);
        for (size_t i = 0; i < camera.setups.size(); ++i) {
            ASSERT_EQ(requestLine(h.last()), "SETUP " + camera.setupUrls[i] + " RTSP/1.0");
            EXPECT_EQ(headerOf(h.last(), "Transport"), camera.setupTransports[i]);
            // The second SETUP joins the session of the first.
            EXPECT_EQ(headerOf(h.last(), "Session"), i == 0 ? "" : camera.session);
            h.reply(camera.setups[i]);
        }
        ASSERT_EQ(h.io.events, std::vector<ClientEvent>{ClientEvent::setupReady});
        EXPECT_EQ(h.core.sessionId(), camera.session);
        EXPECT_EQ(h.core.keepAliveIntervalMs(), camera.keepAliveMs);
        EXPECT_FALSE(h.core.sdpText().empty());

        ASSERT_TRUE(h.core.play("npt=0.000-", 1.0, h.now));
        EXPECT_EQ(requestLine(h.last()), "PLAY " + camera.playUrl + " RTSP/1.0");
        EXPECT_EQ(headerOf(h.last(), "Session"), camera.session);
        EXPECT_EQ(headerOf(h.last(), "Range"), "npt=0.000-");
        h.reply(camera.play);
        EXPECT_EQ(h.io.events.back(), ClientEvent::playReady);
        EXPECT_FALSE(h.core.over());
    }
}

// Sets up the toolkit camera over TCP and plays it.
void startPlaying(Harness& h) {
    const Camera camera = cameras()[1];
    h.reply(camera.describe);
    h.reply(camera.setups[0]);
    h.reply(camera.setups[1]);
    ASSERT_TRUE(h.core.play(std::nullopt, 1.0, h.now));
    h.reply(camera.play);
}

TEST(RtspClientCore, WritesEachMethod) {
    Harness h({.url = "rtsp://10.0.0.3:65534/videoMain", .keepAlive = RTSP_GET_PARAMETER});
    EXPECT_EQ(h.last(),
              "DESCRIBE rtsp://10.0.0.3:65534/videoMain RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Xenolink\r\n"
              "Accept: application/sdp\r\n\r\n");
    startPlaying(h);
    // PLAY without a range goes on from where a pause left the stream.
    EXPECT_EQ(headerOf(requests(h.io)[3], "Range"), "");

    ASSERT_TRUE(h.core.pause(h.now));
    EXPECT_EQ(h.last(),
              "PAUSE rtsp://10.0.0.3:65534/videoMain RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: Xenolink\r\n"
              "Session: F8F8E425\r\n\r\n");
    h.reply("RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: F8F8E425\r\n\r\n");
    EXPECT_EQ(h.io.events.back(), ClientEvent::pauseReady);

    ASSERT_TRUE(h.core.play("clock=20140521T101500Z-", 2.0, h.now));
    EXPECT_EQ(headerOf(h.last(), "Range"), "clock=20140521T101500Z-");
    EXPECT_EQ(headerOf(h.last(), "Scale"), "2.000");

    ASSERT_TRUE(h.core.sendExtMsg(RTSP_SET_PARAMETER, "ptzcommand: up  ptzvalue: 10", h.now));
    EXPECT_EQ(h.last(),
              "SET_PARAMETER rtsp://10.0.0.3:65534/videoMain RTSP/1.0\r\nCSeq: 7\r\nUser-Agent: Xenolink\r\n"
              "Session: F8F8E425\r\nContent-Type: text/parameters\r\nContent-Length: 28\r\n\r\n"
              "ptzcommand: up  ptzvalue: 10");
    ASSERT_TRUE(h.core.sendExtMsg(RTSP_GET_PARAMETER, "", h.now));
    EXPECT_EQ(h.last(),
              "GET_PARAMETER rtsp://10.0.0.3:65534/videoMain RTSP/1.0\r\nCSeq: 8\r\nUser-Agent: Xenolink\r\n"
              "Session: F8F8E425\r\n\r\n");
    EXPECT_FALSE(h.core.sendExtMsg(static_cast<rtsp_method_t>(42), "", h.now));

    h.core.teardown(h.now);
    EXPECT_EQ(h.last(),
              "TEARDOWN rtsp://10.0.0.3:65534/videoMain RTSP/1.0\r\nCSeq: 9\r\nUser-Agent: Xenolink\r\n"
              "Session: F8F8E425\r\n\r\n");
    EXPECT_TRUE(h.core.over());
    EXPECT_EQ(h.io.events.back(), ClientEvent::pauseReady);  // closing by the owner posts nothing
    EXPECT_FALSE(h.core.play(std::nullopt, 1.0, h.now));
}

TEST(RtspClientCore, ExtensionKeysReplaceTheLibrarysHeaders) {
    Harness h({.url = "rtsp://10.0.0.3:65534/videoMain"});
    h.core.setCmdExtKey(RTSP_PLAY, "Require", "onvif-replay");
    h.core.setCmdExtKey(RTSP_PLAY, "Range", "clock=20140521T101500.000Z-");
    h.core.setCmdExtKey(RTSP_PLAY, "range", "clock=20140521T101500.000Z-20140521T110000.000Z");
    startPlaying(h);
    const std::string play = requests(h.io)[3];
    EXPECT_EQ(headerOf(play, "Require"), "onvif-replay");
    EXPECT_EQ(headerOf(play, "Range"), "clock=20140521T101500.000Z-20140521T110000.000Z");
    EXPECT_EQ(play.find("Range:", play.find("Range:") + 1), std::string::npos);  // one Range only, the owner's
    EXPECT_EQ(headerOf(requests(h.io)[1], "Require"), "");                       // other methods keep theirs
}

TEST(RtspClientCore, QueuesExtensionMessagesUntilSetUp) {
    Harness h({.url = "rtsp://10.0.0.3:65534/videoMain"});
    ASSERT_TRUE(h.core.sendExtMsg(RTSP_SET_PARAMETER, "ptzcommand: stop", h.now));
    EXPECT_EQ(requests(h.io).size(), 1u);  // DESCRIBE only
    const Camera camera = cameras()[1];
    h.reply(camera.describe);
    h.reply(camera.setups[0]);
    EXPECT_EQ(requests(h.io).size(), 3u);
    h.reply(camera.setups[1]);
    EXPECT_EQ(requestLine(h.last()), "SET_PARAMETER rtsp://10.0.0.3:65534/videoMain RTSP/1.0");
    EXPECT_EQ(headerOf(h.last(), "Session"), "F8F8E425");
}

std::string digestOf(const std::string& user, const std::string& realm, const std::string& password,
                     const std::string& nonce, const std::string& method, const std::string& uri) {
    const std::string ha1 = Utils::CMd5::hexOf(user + ":" + realm + ":" + password);
    const std::string ha2 = Utils::CMd5::hexOf(method + ":" + uri);
    return Utils::CMd5::hexOf(ha1 + ":" + nonce + ":" + ha2);
}

TEST(RtspClientCore, AnswersDigestAndBasic) {
    // A challenge without qop, as a budget camera sends it: the RFC 2069 response, no nc, no cnonce.
    {
        const std::string url = "rtsp://10.0.0.8/0/admin:pa;ss/sub";
        Harness h({.url = url, .user = "admin", .password = "secret"});
        h.reply(
            "RTSP/1.0 401 Unauthorized\r\nCSeq: @ \r\nServer: Rtsp Server\r\n"
            "WWW-Authenticate: Digest realm=\"Surveillance Server\", nonce=\"98481030\"\r\n\r\n");
        const std::string retry = h.last();
        EXPECT_EQ(requestLine(retry), "DESCRIBE " + url + " RTSP/1.0");
        EXPECT_EQ(headerOf(retry, "CSeq"), "2");
        const std::string expected =
            "Digest username=\"admin\", realm=\"Surveillance Server\", nonce=\"98481030\", uri=\"" + url +
            "\", response=\"" + digestOf("admin", "Surveillance Server", "secret", "98481030", "DESCRIBE", url) + "\"";
        EXPECT_EQ(headerOf(retry, "Authorization"), expected);
        // Every later request is signed over its own method and URL.
        h.reply(cameras()[1].describe);
        const std::string setup = h.last();
        const std::string setupUrl = "rtsp://10.0.0.3:65534/videoMain/track1";
        EXPECT_NE(headerOf(setup, "Authorization")
                      .find(digestOf("admin", "Surveillance Server", "secret", "98481030", "SETUP", setupUrl)),
                  std::string::npos);
    }
    // Digest is preferred to Basic; "auth" is chosen from a list and the nonce count is hexadecimal.
    {
        Harness h({.url = "rtsp://10.0.0.8/live", .user = "u", .password = "p"});
        h.reply(
            "RTSP/1.0 401 Unauthorized\r\nCSeq: @\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
            "WWW-Authenticate: Digest realm=cam, nonce=abc, qop=\"auth,auth-int\", opaque=\"xyz\"\r\n\r\n");
        const std::string auth = headerOf(h.last(), "Authorization");
        EXPECT_EQ(auth.rfind("Digest ", 0), 0u);
        EXPECT_NE(auth.find(", qop=auth, nc=00000001, cnonce=\""), std::string::npos);
        EXPECT_NE(auth.find("opaque=\"xyz\""), std::string::npos);
    }
    // Basic alone.
    {
        Harness h({.url = "rtsp://10.0.0.8/live", .user = "u", .password = "p"});
        h.reply("RTSP/1.0 401 Unauthorized\r\nCSeq: @\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
        EXPECT_EQ(headerOf(h.last(), "Authorization"), "Basic dTpw");
    }
}

TEST(RtspClientCore, FailedLoginEndsTheSession) {
    const std::string challenge =
        "RTSP/1.0 401 Unauthorized\r\nCSeq: @\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n";
    {
        Harness h({.url = "rtsp://10.0.0.8/live", .user = "u", .password = "wrong"});
        h.reply(challenge);
        h.reply(challenge);  // the answer was refused
        EXPECT_TRUE(h.core.over());
        EXPECT_EQ(h.core.endReason(), EndReason::unauthorized);
        EXPECT_EQ(h.io.events, std::vector<ClientEvent>{ClientEvent::ended});
        EXPECT_EQ(requests(h.io).size(), 2u);
    }
    {
        Harness h({.url = "rtsp://10.0.0.8/live"});  // no credentials at all
        h.reply(challenge);
        EXPECT_EQ(h.core.endReason(), EndReason::unauthorized);
    }
    {
        Harness h({.url = "rtsp://10.0.0.8/live", .user = "u"});
        h.reply("RTSP/1.0 401 Unauthorized\r\nCSeq: @\r\nWWW-Authenticate: Negotiate\r\n\r\n");
        EXPECT_EQ(h.core.endReason(), EndReason::unauthorized);
    }
}

// Each refusal says what ended it: the request and the server's status, or what was wrong with the answer.
TEST(RtspClientCore, RefusedStreams) {
    struct Case {
        const char* name;
        std::string describe;
        std::string detail;
    };
    const Case cases[] = {
        {"not found", "RTSP/1.0 404 Not Found\r\nCSeq: @\r\n\r\n", "DESCRIBE answered 404 Not Found"},
        {"unavailable", "RTSP/1.0 503 Service Unavailable\r\nCSeq: @\r\n\r\n",
         "DESCRIBE answered 503 Service Unavailable"},
        {"a reason to be quoted", "RTSP/1.0 400 Bad \"x\"\x1b[2J\r\nCSeq: @\r\n\r\n",
         "DESCRIBE answered 400 Bad \\x22x\\x22\\x1B[2J"},
        {"no description", withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\n", "<html></html>"),
         "DESCRIBE answered 200 OK with a body that is not SDP"},
        {"only metadata",
         withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\n",
                  "v=0\r\nm=application 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\n"),
         "the description holds no video track and no G.711 one"},
        {"bad length", "RTSP/1.0 200 OK\r\nCSeq: @\r\nContent-Length: lots\r\n\r\n",
         "an answer that cannot be read, whose first line is \"RTSP/1.0 200 OK\""},
        {"garbled status line", "RTSP/1.0 4O4 Not Found\r\nCSeq: @\r\n\r\n",
         "an answer that cannot be read, whose first line is \"RTSP/1.0 4O4 Not Found\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({.url = "rtsp://10.0.0.8/live"});
        h.reply(c.describe);
        EXPECT_TRUE(h.core.over());
        EXPECT_EQ(h.core.endReason(), EndReason::rejected);
        EXPECT_EQ(h.core.endDetail(), c.detail);
    }
    // A refused audio track leaves the video; a refused video track ends the stream.
    {
        Harness h({.url = "rtsp://10.0.0.3:65534/videoMain"});
        h.reply(cameras()[1].describe);
        h.reply(cameras()[1].setups[0]);
        h.reply("RTSP/1.0 461 Unsupported Transport\r\nCSeq: @\r\n\r\n");
        EXPECT_EQ(h.io.events, std::vector<ClientEvent>{ClientEvent::setupReady});
    }
    {
        Harness h({.url = "rtsp://10.0.0.3:65534/videoMain"});
        h.reply(cameras()[1].describe);
        h.reply("RTSP/1.0 461 Unsupported Transport\r\nCSeq: @\r\n\r\n");
        EXPECT_EQ(h.core.endReason(), EndReason::transportRefused) << "and names the transport as the cause";
        EXPECT_EQ(h.core.endDetail(), "the server does not offer the transport asked for (461)");
    }
}

TEST(RtspClientCore, DemultiplexesInterleavedData) {
    // Media, RTCP, a reply and stray bytes in one stream, cut anywhere: read where they lie when a read holds
    // them whole, carried over when it tears them.
    std::vector<uint8_t> stream;
    const auto append = [&](const std::vector<uint8_t>& bytes) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    };
    append(Testing::rtpRecord(0, 1));
    append({'$', 1, 0, 8, 0x81, 200, 0, 1, 0, 0, 0, 0});  // RTCP of the video track
    append(Testing::rtpRecord(2, 7));
    const std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 99\r\n\r\n";
    append(std::vector<uint8_t>(reply.begin(), reply.end()));
    append({0x00, 0x17, 0xff});  // damage
    append(Testing::rtpRecord(0, 2, 0, 0x11223344, 1400));
    append(Testing::rtpRecord(0, 3));
    for (const size_t step : {size_t{1}, size_t{3}, size_t{7}, size_t{50}, size_t{1000}, stream.size()}) {
        SCOPED_TRACE(step);
        Harness h({.url = "rtsp://10.0.0.3:65534/videoMain"});
        startPlaying(h);
        for (size_t at = 0; at < stream.size(); at += step)
            h.feed(std::vector<uint8_t>(stream.begin() + static_cast<long>(at),
                                        stream.begin() + static_cast<long>(std::min(stream.size(), at + step))));
        ASSERT_EQ(h.io.packets.size(), 4u);
        EXPECT_EQ(h.io.packets[0], Testing::rtpPacket(1));
        EXPECT_EQ(h.io.packets[1], Testing::rtpPacket(7));
        EXPECT_EQ(h.io.packets[2], Testing::rtpPacket(2, 0, 0x11223344, 1400));
        EXPECT_EQ(h.io.packets[3], Testing::rtpPacket(3));
        EXPECT_FALSE(h.core.over());
    }
}

TEST(RtspClientCore, KeepsAliveAtHalfTheSessionTimeout) {
    Harness h({.url = "rtsp://10.0.0.4:5050/H264?channel=1&subtype=0&unicast=true&proto=Onvif", .idleTimeoutMs = 0});
    const Camera camera = cameras()[2];  // timeout=60, then 120 in the PLAY reply
    h.reply(camera.describe);
    h.reply(camera.setups[0]);
    h.reply(camera.setups[1]);
    ASSERT_TRUE(h.core.play(std::nullopt, 1.0, h.now));
    h.reply(camera.play);
    const size_t sent = requests(h.io).size();
    EXPECT_EQ(h.core.keepAliveIntervalMs(), 60000u);
    h.now += 59999;
    h.core.tick(h.now);
    EXPECT_EQ(requests(h.io).size(), sent);
    h.now += 1;
    h.core.tick(h.now);
    ASSERT_EQ(requests(h.io).size(), sent + 1);
    EXPECT_EQ(requestLine(h.last()), std::string("OPTIONS ") + camera.url + " RTSP/1.0");
    EXPECT_EQ(headerOf(h.last(), "Session"), "9a90de54");
    h.reply("RTSP/1.0 200 OK\r\nCSeq: @\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n");
    // Also while paused; and no keep-alive at all with method -1.
    ASSERT_TRUE(h.core.pause(h.now));
    h.now += 60000;
    h.core.tick(h.now);
    EXPECT_EQ(requestLine(h.last()).substr(0, 8), "OPTIONS ");

    Harness none({.url = "rtsp://10.0.0.3:65534/videoMain", .keepAlive = RTSP_NONE, .idleTimeoutMs = 0});
    startPlaying(none);
    const size_t before = requests(none.io).size();
    none.now += 600000;
    none.core.tick(none.now);
    EXPECT_EQ(requests(none.io).size(), before);
}

TEST(RtspClientCore, IdleTimeoutCountsFromTheStartAndRestsDuringAPause) {
    {
        // A camera that never answers DESCRIBE.
        Harness h({.url = "rtsp://10.0.0.8/live", .idleTimeoutMs = 5000});
        h.now += 4999;
        h.core.tick(h.now);
        EXPECT_FALSE(h.core.over());
        h.now += 1;
        h.core.tick(h.now);
        EXPECT_EQ(h.core.endReason(), EndReason::idle);
    }
    {
        Harness h({.url = "rtsp://10.0.0.3:65534/videoMain", .idleTimeoutMs = 5000});
        startPlaying(h);
        h.now += 4000;
        h.feed(Testing::rtpRecord(0, 1));
        h.now += 4000;
        h.core.tick(h.now);
        EXPECT_FALSE(h.core.over());  // media came 4 s ago
        ASSERT_TRUE(h.core.pause(h.now));
        h.now += 60000;
        h.core.tick(h.now);
        EXPECT_FALSE(h.core.over());
        ASSERT_TRUE(h.core.play(std::nullopt, 1.0, h.now));
        h.now += 4999;
        h.core.tick(h.now);
        EXPECT_FALSE(h.core.over());
        h.now += 1;
        h.core.tick(h.now);
        EXPECT_EQ(h.core.endReason(), EndReason::idle);
    }
}

TEST(RtspClientCore, PeerCloseAndRefusedConnection) {
    Harness h({.url = "rtsp://10.0.0.3:65534/videoMain"});
    startPlaying(h);
    h.core.streamClosed();
    EXPECT_EQ(h.core.endReason(), EndReason::peerClosed);
    EXPECT_EQ(h.io.events.back(), ClientEvent::ended);

    Testing::FakeIo io;
    RtspClientCore core({.url = "rtsp://10.0.0.8/live"}, io);
    core.start(0);
    core.connectFailed();
    EXPECT_EQ(core.endReason(), EndReason::refused);
    EXPECT_EQ(io.events, std::vector<ClientEvent>{ClientEvent::ended});
}

TEST(RtspClientCore, SendsReceiverReports) {
    Harness h({.url = "rtsp://10.0.0.3:65534/videoMain", .idleTimeoutMs = 0});
    startPlaying(h);
    h.core.tick(h.now);
    for (uint16_t seq : {100, 101, 103})  // 102 is lost
        h.feed(Testing::rtpRecord(0, seq, 0, 0xCAFE0001));
    h.now += RtspClientCore::kReportIntervalMs;
    h.io.sent.clear();
    h.core.tick(h.now);
    ASSERT_EQ(h.io.sent.size(), 1u);  // the audio track heard nothing yet
    const std::string& record = h.io.sent[0];
    ASSERT_GE(record.size(), 4u + 32u);
    EXPECT_EQ(record[0], '$');
    EXPECT_EQ(record[1], 1);  // the video track's RTCP channel
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(record[4 + i]); };
    EXPECT_EQ(byte(1), 201);  // receiver report
    EXPECT_EQ((byte(8) << 24 | byte(9) << 16 | byte(10) << 8 | byte(11)), 0xCAFE0001);
    EXPECT_EQ(byte(15), 1);    // one packet lost
    EXPECT_EQ(byte(19), 103);  // highest sequence
    EXPECT_EQ(byte(33), 202);  // then the CNAME
}

TEST(RtspClientCore, MulticastJoinsTheGroupTheServerNames) {
    Harness h({.url = "rtsp://10.0.0.6/live", .transport = MediaTransport::multicast});
    h.reply(withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\n", "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"));
    EXPECT_EQ(headerOf(h.last(), "Transport"), "RTP/AVP;multicast");
    h.reply(
        "RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: 1\r\n"
        "Transport: RTP/AVP;multicast;destination=239.0.0.5;port=40000-40001;ttl=1\r\n\r\n");
    ASSERT_EQ(h.io.joined.size(), 1u);
    EXPECT_EQ(h.io.joined[0].first, "239.0.0.5");
    EXPECT_EQ(h.io.joined[0].second.first, 40000);
    EXPECT_EQ(h.io.events, std::vector<ClientEvent>{ClientEvent::setupReady});

    // UDP packets reach the media path as they came, as interleaved ones do out of their records.
    h.core.udpRtp(0, Testing::rtpPacket(5), Harness::kServerIp, 6970, h.now);
    ASSERT_EQ(h.io.packets.size(), 1u);
    EXPECT_EQ(h.io.packets[0], Testing::rtpPacket(5));
}

// RFC 2326, C.1.1: a base that is not an absolute rtsp URL gives way to the request's; no request line carries
// user information, whoever wrote the URL.
TEST(RtspClientCore, ResolvesTracksAgainstAnAbsoluteBaseOnly) {
    const char* const sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";
    struct Case {
        const char* base;
        const char* setup;
    };
    const Case cases[] = {
        {"Content-Base: 127.0.0.1:554/stream0/\r\n", "SETUP rtsp://10.0.0.2/stream0/trackID=1 RTSP/1.0"},
        {"Content-Base: stream0/\r\nContent-Location: rtsp://10.0.0.2/other/\r\n",
         "SETUP rtsp://10.0.0.2/other/trackID=1 RTSP/1.0"},
        {"Content-Base: rtsp://admin:secret@10.0.0.2/stream0/\r\n", "SETUP rtsp://10.0.0.2/stream0/trackID=1 RTSP/1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Harness h({.url = "rtsp://10.0.0.2/stream0"});
        h.reply(withBody(std::string("RTSP/1.0 200 OK\r\nCSeq: @\r\n") + c.base, sdp));
        EXPECT_EQ(requestLine(h.last()), c.setup);
    }
}

// A UDP stream of one H.264 track set up, its SETUP answered with `transportExtra` after the server's ports.
void setUpUdp(Harness& h, const std::string& transportExtra = {}) {
    h.reply(withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\n", "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"));
    h.reply(
        "RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: 1\r\nTransport: RTP/AVP;unicast;client_port=50000-50001;"
        "server_port=6970-6971" +
        transportExtra + "\r\n\r\n");
}

// UDP media is taken from the server, or the source its reply names, and from one SSRC: the announced one, or
// the first to come where none is announced or the announced one never comes (a DVR that announces ssrc=0).
TEST(RtspClientCore, TakesUdpMediaFromTheStreamsSourceOnly) {
    constexpr uint32_t kSource = 0x0A000009;  // 10.0.0.9
    constexpr uint32_t kStranger = 0x0A000063;
    struct Packet {
        uint32_t from;
        uint32_t ssrc;
        bool taken;
    };
    struct Case {
        const char* name;
        std::string transportExtra;
        std::vector<Packet> packets;
    };
    const Case cases[] = {
        {"nothing announced",
         "",
         {{kStranger, 1, false}, {Harness::kServerIp, 7, true}, {Harness::kServerIp, 8, false}, {kSource, 7, false}}},
        {"a source and an SSRC",
         ";source=10.0.0.9;ssrc=00000007",
         {{kSource, 7, true}, {Harness::kServerIp, 7, true}, {kSource, 8, false}, {kStranger, 7, false}}},
        {"an SSRC that only comes second",
         ";ssrc=7",
         {{Harness::kServerIp, 8, true}, {Harness::kServerIp, 7, true}, {Harness::kServerIp, 8, false}}},
        {"an SSRC that never comes",
         ";source=127.0.0.1;ssrc=0",
         {{Harness::kServerIp, 8, true}, {Harness::kServerIp, 8, true}, {Harness::kServerIp, 9, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({.url = "rtsp://10.0.0.2/live", .transport = MediaTransport::udp});
        setUpUdp(h, c.transportExtra);
        size_t taken = 0;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            const std::vector<uint8_t> datagram = Testing::rtpPacket(static_cast<uint16_t>(i), 0, c.packets[i].ssrc);
            h.core.udpRtp(0, datagram, c.packets[i].from, 6970, h.now);
            taken += c.packets[i].taken;
            EXPECT_EQ(h.io.packets.size(), taken) << "packet " << i;
        }
    }
}

std::vector<uint8_t> byeOf(uint32_t ssrc) {
    return {0x81,
            203,
            0,
            1,
            static_cast<uint8_t>(ssrc >> 24),
            static_cast<uint8_t>(ssrc >> 16),
            static_cast<uint8_t>(ssrc >> 8),
            static_cast<uint8_t>(ssrc)};
}

// RFC 3550, 6.6: a BYE of the stream's source ends the session, as the server's close does, unless a new SSRC
// of the source follows it soon; a BYE from elsewhere, or of another source, changes nothing.
TEST(RtspClientCore, AByeOfTheSourceEndsTheStream) {
    Harness h({.url = "rtsp://10.0.0.2/live", .transport = MediaTransport::udp});
    h.reply(withBody("RTSP/1.0 200 OK\r\nCSeq: @\r\n", "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"));
    h.reply("RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: 1\r\nTransport: RTP/AVP;unicast;client_port=50000-50001\r\n\r\n");
    h.core.udpRtcp(0, byeOf(7), Harness::kServerIp, 6971, h.now);
    h.core.tick(h.now + Media::RtpSourceFilter::kByeGraceMs);
    EXPECT_FALSE(h.core.over()) << "a BYE before any media names no source of the stream";
    const std::vector<uint8_t> datagram = Testing::rtpPacket(1, 0, 7);
    h.core.udpRtp(0, datagram, Harness::kServerIp, 6970, h.now);
    h.core.udpRtcp(0, byeOf(7), Harness::kServerIp + 1, 6971, h.now);
    h.core.udpRtcp(0, byeOf(8), Harness::kServerIp, 6971, h.now);
    h.core.tick(h.now + Media::RtpSourceFilter::kByeGraceMs);
    EXPECT_FALSE(h.core.over());
    h.now += Media::RtpSourceFilter::kByeGraceMs;
    h.core.udpRtcp(0, byeOf(7), Harness::kServerIp, 6971, h.now);
    h.core.tick(h.now + Media::RtpSourceFilter::kByeGraceMs - 1);
    EXPECT_FALSE(h.core.over()) << "a successor may still come";
    h.core.tick(h.now + Media::RtpSourceFilter::kByeGraceMs);
    EXPECT_TRUE(h.core.over());
    EXPECT_EQ(h.core.endReason(), EndReason::peerClosed);
    EXPECT_EQ(requestLine(h.last()), "TEARDOWN rtsp://10.0.0.2/live RTSP/1.0");
    EXPECT_EQ(h.io.events.back(), ClientEvent::ended);
}

// A server whose media leaves from another port than its reply names: its own sender report, from the RTCP port
// it names, takes that media at once; one from another port of its address, which anyone there may send, does not.
TEST(RtspClientCore, TheServersSenderReportTakesItsMediaFromAnotherPortAtOnce) {
    constexpr uint32_t kSent = 8;
    const auto report = [](uint32_t ssrc) {
        std::vector<uint8_t> sr(28, 0);
        sr[0] = 0x80;
        sr[1] = 200;
        sr[3] = 6;
        for (int i = 0; i < 4; ++i)
            sr[4 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
        return sr;
    };
    for (const uint16_t reportPort : {uint16_t{6971}, uint16_t{40001}}) {
        SCOPED_TRACE(reportPort == 6971 ? "from the named RTCP port" : "from another port");
        Harness h({.url = "rtsp://10.0.0.2/live", .transport = MediaTransport::udp});
        setUpUdp(h);
        for (uint16_t sequence = 0; sequence < 3; ++sequence)
            h.core.udpRtp(0, Testing::rtpPacket(sequence, 0, kSent), Harness::kServerIp, 40000, h.now + sequence);
        EXPECT_TRUE(h.io.packets.empty()) << "held while the named port may yet speak";
        h.core.udpRtcp(0, report(kSent), Harness::kServerIp, reportPort, h.now + 3);
        h.core.udpRtp(0, Testing::rtpPacket(3, 0, kSent), Harness::kServerIp, 40000, h.now + 4);
        EXPECT_EQ(h.io.packets.size(), reportPort == 6971 ? 4u : 0u);
    }
}

// Over TCP as over UDP, an encoder that restarts may say BYE for its old SSRC first (RFC 3550, 6.6): the stream
// goes on when a new SSRC follows within the grace, or the old one goes on; it ends when nothing follows, or only
// a packet from before the BYE that the way held back.
TEST(RtspClientCore, AnInterleavedByeGetsTheGraceOfOneOverUdp) {
    constexpr uint64_t kGrace = Media::RtpSourceFilter::kByeGraceMs;
    struct Case {
        const char* name;
        std::optional<uint32_t> followedBy;  // the SSRC that sends after the BYE, 100 ms on
        bool ends;
        std::optional<uint64_t> stragglerMs = std::nullopt;  // the fifth packet from the end comes that late
    };
    const Case cases[] = {
        {"a new SSRC follows", 0x5EC0D001, false},
        {"the old one goes on", 0x11223344, false},
        {"nothing follows", std::nullopt, true},
        {"only a packet from before the BYE, 150 ms behind it", std::nullopt, true, 150},
        {"only a packet from before the BYE, 250 ms behind it", std::nullopt, true, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({.url = "rtsp://10.0.0.3:65534/videoMain"});
        startPlaying(h);
        uint16_t sequence = 0;
        for (int i = 0; i < 10; ++i, h.now += 40, ++sequence)
            if (!c.stragglerMs || sequence != 5)
                h.feed(Testing::rtpRecord(0, sequence));
        std::vector<uint8_t> bye = {'$', 1, 0, 8};
        for (const uint8_t byte : byeOf(0x11223344))
            bye.push_back(byte);
        h.feed(bye);
        h.core.tick(h.now);
        EXPECT_FALSE(h.core.over()) << "at once";
        for (uint64_t at = h.now + 10; at < h.now + 2 * kGrace && !h.core.over(); at += 10) {
            if (c.followedBy && at >= h.now + 100 && (at - h.now - 100) % 40 == 0)
                h.core.streamBytes(Testing::rtpRecord(0, sequence++, 0, *c.followedBy), at);
            if (c.stragglerMs && at == h.now + *c.stragglerMs)
                h.core.streamBytes(Testing::rtpRecord(0, 5), at);
            h.core.tick(at);
            EXPECT_EQ(h.core.over(), c.ends && at >= h.now + kGrace) << at - h.now;
        }
        EXPECT_EQ(h.core.over(), c.ends);
        EXPECT_EQ(h.io.packets.size(), c.followedBy ? 10 + (2 * kGrace - 100 + 39) / 40 : 10);
    }
}

// The ports that the SETUP answer names are the server's: a sender on another port of its address that came
// first is held back, dropped at the first packet from the named RTP port, and refused from then on; RTCP from
// another port counts (a server behind a NAT) only until the named RTCP port has been heard. A BYE from
// elsewhere then ends nothing.
TEST(RtspClientCore, TheServersNamedPortsTakeOverAndThenHoldTheStream) {
    constexpr uint32_t kStranger = 0xBAD00001, kCamera = 0xCA3E0001;
    constexpr uint16_t kOther = 7000;
    Harness h({.url = "rtsp://10.0.0.2/live", .transport = MediaTransport::udp});
    setUpUdp(h);
    const auto rtpFrom = [&](uint32_t ssrc, uint16_t port, uint16_t sequence) {
        h.core.udpRtp(0, Testing::rtpPacket(sequence, 0, ssrc), Harness::kServerIp, port, h.now);
    };
    rtpFrom(kStranger, kOther, 0);
    for (uint16_t i = 0; i < 10; ++i, h.now += 40) {
        rtpFrom(kCamera, 6970, i);
        rtpFrom(kStranger, kOther + 2, static_cast<uint16_t>(i + 1));
    }
    ASSERT_EQ(h.io.packets.size(), 10u);
    for (size_t i = 0; i < h.io.packets.size(); ++i)
        EXPECT_EQ(Utils::be32(&h.io.packets[i][8]), kCamera) << i;
    h.core.udpRtcp(0, byeOf(kCamera), Harness::kServerIp, 6971, h.now);  // heard; a successor may follow
    rtpFrom(kCamera, 6970, 10);
    h.now += Media::RtpSourceFilter::kMinSilenceMs;
    rtpFrom(kCamera, 6970, 11);  // it has not left
    h.core.udpRtcp(0, byeOf(kCamera), Harness::kServerIp, kOther + 1, h.now);
    h.core.tick(h.now + 2 * Media::RtpSourceFilter::kByeGraceMs);
    EXPECT_FALSE(h.core.over()) << "a BYE from another port of the server's address";

    // Behind a NAT, the named ports never heard: once another port is the stream's, a BYE from another port is
    // the server's.
    Harness nat({.url = "rtsp://10.0.0.2/live", .transport = MediaTransport::udp});
    setUpUdp(nat);
    for (uint16_t i = 0; nat.io.packets.empty(); ++i, nat.now += 40) {
        ASSERT_LE(i * 40u, Media::RtpSourceFilter::kPortGraceMs);
        nat.core.udpRtp(0, Testing::rtpPacket(i, 0, kCamera), Harness::kServerIp, kOther, nat.now);
    }
    nat.core.udpRtcp(0, byeOf(kCamera), Harness::kServerIp, kOther + 1, nat.now);
    nat.core.tick(nat.now + Media::RtpSourceFilter::kByeGraceMs);
    EXPECT_TRUE(nat.core.over());
}

// Where the announced SSRC never comes (a DVR that announces ssrc=0), the BYE of the one the stream goes on under
// ends it, once the stream has gone on under it for a while; a sender on the server's address that came before
// the announced SSRC cannot end the stream, by a BYE before then or by one that the announced SSRC follows.
TEST(RtspClientCore, AByeOfAnSsrcThatWasNotAnnouncedEndsTheStreamOnlyOnceItIsTheStreamsForAWhile) {
    constexpr uint32_t kAnnounced = 7, kSent = 8;
    constexpr uint64_t kWait = Media::RtpSourceFilter::kAnnouncedWaitMs;
    constexpr uint64_t kGrace = Media::RtpSourceFilter::kByeGraceMs;
    struct Case {
        const char* name;
        uint64_t byeAfterMs;  // from the first packet
        bool announcedFollows;
        bool ends;
    };
    const Case cases[] = {
        {"the announced SSRC never comes", kWait, false, true},
        {"too early", kWait - 100, false, false},
        {"the announced SSRC comes after the BYE", kWait, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({.url = "rtsp://10.0.0.2/live", .transport = MediaTransport::udp});
        setUpUdp(h, ";ssrc=00000007");
        const uint64_t start = h.now;
        uint16_t sequence = 0;
        for (uint64_t at = 0; at <= c.byeAfterMs; at += 40)
            h.core.udpRtp(0, Testing::rtpPacket(sequence++, 0, kSent), Harness::kServerIp, 6970, start + at);
        h.now = start + c.byeAfterMs;
        h.core.udpRtcp(0, byeOf(kSent), Harness::kServerIp, 6971, h.now);
        if (c.announcedFollows)
            for (uint64_t at = 40; at <= 2 * kGrace; at += 40) {
                h.core.udpRtp(0, Testing::rtpPacket(sequence++, 0, kAnnounced), Harness::kServerIp, 6970, h.now + at);
                h.core.tick(h.now + at);
            }
        h.core.tick(h.now + 2 * kGrace);
        EXPECT_EQ(h.core.over(), c.ends);
    }
}

// An encoder that starts over sends under a new SSRC from the same address and port. The new SSRC takes over,
// with every packet it sent meanwhile, once the old one has plainly stopped: it stayed silent while the new
// one's first packets came, it said BYE, or a PLAY was answered. Two SSRCs interleaved, or a new one from
// another port of the server's address, leave the stream as it was.
TEST(RtspClientCore, FollowsAnEncoderThatStartsOver) {
    constexpr uint32_t kOld = 0xA, kNew = 0xB;
    constexpr uint16_t kPort = 6970;
    enum Kind { rtp, bye, play, tick };
    struct Step {
        Kind kind;
        uint32_t ssrc = kOld;
        uint64_t afterMs = 0;  // since the step before
        uint16_t port = kPort;
        int times = 1;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<uint32_t> taken;  // the SSRCs of the packets handed on, in order
        bool changed;
    };
    const auto many = [](uint32_t ssrc, int n) { return std::vector<uint32_t>(static_cast<size_t>(n), ssrc); };
    const auto join = [](std::vector<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Case cases[] = {
        {"the old one silent while the new one's first packets come",
         {{rtp, kOld, 40, kPort, 5}, {rtp, kNew, 300, kPort, 10}, {rtp, kOld, 10}, {rtp, kNew, 10}},
         join({many(kOld, 5), many(kNew, 11)}),
         true},
        {"interleaved: one of them injected",
         {{rtp, kOld, 40, kPort, 3},
          {rtp, kNew, 1, kPort, 7},
          {rtp, kOld, 1},
          {rtp, kNew, 1, kPort, 7},
          {rtp, kOld, 300},
          {tick, 0, 3000}},
         many(kOld, 5),
         false},
        {"a flood between the old one's pictures",
         {{rtp, kOld, 40, kPort, 3}, {rtp, kNew, 1, kPort, 100}, {rtp, kOld, 0}},
         many(kOld, 4),
         false},
        {"from another port of the server's address",
         {{rtp, kOld, 40, kPort, 3}, {rtp, kNew, 1000, 7000, 20}, {tick, 0, 3000}},
         many(kOld, 3),
         false},
        {"after the old one's BYE",
         {{rtp, kOld, 40, kPort, 3}, {bye, kOld, 10}, {rtp, kNew, 10, kPort, 2}},
         join({many(kOld, 3), many(kNew, 2)}),
         true},
        {"its BYE behind the new one's first packets",
         {{rtp, kOld, 40, kPort, 3}, {rtp, kNew, 10, kPort, 2}, {bye, kOld, 0}},
         join({many(kOld, 3), many(kNew, 2)}),
         true},
        {"after a PLAY",
         {{rtp, kOld, 40, kPort, 3}, {play, 0, 10}, {rtp, kNew, 10}},
         join({many(kOld, 3), many(kNew, 1)}),
         true},
        {"the old one going on after a PLAY",
         {{rtp, kOld, 40, kPort, 3}, {play, 0, 10}, {rtp, kOld, 10}, {rtp, kNew, 1}},
         many(kOld, 4),
         false},
        {"a slow stream's few packets, after a while",
         {{rtp, kOld, 200, kPort, 3}, {rtp, kNew, 200, kPort, 2}, {tick, 0, 10}, {tick, 0, 2000}},
         join({many(kOld, 3), many(kNew, 2)}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h({.url = "rtsp://10.0.0.2/live", .transport = MediaTransport::udp});
        setUpUdp(h);
        h.core.play(std::nullopt, 1.0, h.now);
        h.reply("RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: 1\r\n\r\n");
        uint16_t sequence = 0;
        for (const Step& step : c.steps) {
            for (int i = 0; i < step.times; ++i) {
                h.now += step.afterMs;
                switch (step.kind) {
                    case rtp: {
                        const std::vector<uint8_t> datagram = Testing::rtpPacket(sequence++, 0, step.ssrc);
                        h.core.udpRtp(0, datagram, Harness::kServerIp, step.port, h.now);
                        break;
                    }
                    case bye:
                        h.core.udpRtcp(0, byeOf(step.ssrc), Harness::kServerIp, 6971, h.now);
                        break;
                    case play:
                        h.core.play(std::nullopt, 1.0, h.now);
                        h.reply("RTSP/1.0 200 OK\r\nCSeq: @\r\nSession: 1\r\n\r\n");
                        break;
                    case tick:
                        h.core.tick(h.now);
                        break;
                }
            }
        }
        std::vector<uint32_t> taken;
        for (const std::vector<uint8_t>& packet : h.io.packets)
            taken.push_back(Utils::be32(&packet[8]));
        EXPECT_EQ(taken, c.taken);
        const std::vector<Testing::FakeIo::Change> change = {{0, kOld, kNew}};
        EXPECT_EQ(h.io.changes, c.changed ? change : std::vector<Testing::FakeIo::Change>{});
        EXPECT_FALSE(h.core.over());
    }
}

}  // namespace
}  // namespace Quelto::Rivosvr
