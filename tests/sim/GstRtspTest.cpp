// GStreamer's RTSP server, run by xenolink-gst-rtsp: it answers Digest and serves over TCP and UDP.
#include <gtest/gtest.h>

#include "GstRtspServer.h"
#include "RawRtsp.h"
#include "TestContent.h"

namespace {

// Tries the login with no credentials, a wrong password and the right one, then plays the same
// track twice, up to its first RTP packet: over TCP, then over UDP on a second connection.
TEST(GstRtspServer, AnswersDigestAndServesOverTcpAndUdp) {
    xlsim::TemporaryFolder folder;
    const auto video = xlsim::makeContainer(xlsim::makeH264(folder.path()), xlsim::Codec::h264);
    xlsim::GstRtspServer server({.address = "127.0.0.1",
                                 .port = 0,
                                 .path = "/live",
                                 .launch = xlsim::gstLaunchLine(xlsim::Codec::h264, video),
                                 .user = "viewer",
                                 .password = "s3cret:pass",
                                 .protocols = "tcp,udp"});
    const std::string url = server.url();
    // The server was asked for port 0, so the real number is known only from its URL. The last
    // colon must be the one before the port; stoul stops at the slash, so "8554/live" gives 8554.
    const auto port = static_cast<std::uint16_t>(std::stoul(url.substr(url.rfind(':') + 1)));

    rawrtsp::Client client("127.0.0.1", port);
    ASSERT_TRUE(client.connected());
    const auto challenged = client.request("DESCRIBE", url);
    ASSERT_EQ(challenged.status, 401);
    const std::string challenge = challenged.header("WWW-Authenticate");
    EXPECT_EQ(challenge.rfind("Digest ", 0), 0u) << challenge;
    // Without this step, a server that accepts whatever Digest answer it gets would pass the rest
    // of the test as well.
    EXPECT_EQ(
        client
            .request("DESCRIBE", url,
                     {{"Authorization", rawrtsp::digestAuthorization(challenge, "DESCRIBE", url, "viewer", "wrong")}})
            .status,
        401);

    const auto described = client.requestAuthorized("DESCRIBE", url, "viewer", "s3cret:pass");
    ASSERT_EQ(described.status, 200);
    EXPECT_EQ(described.header("Content-Type"), "application/sdp");
    EXPECT_NE(described.body.find("m=video"), std::string::npos) << described.body;
    EXPECT_NE(described.body.find("H264/90000"), std::string::npos) << described.body;

    // The controls in GStreamer's SDP are relative to the Content-Base.
    const std::string base = described.header("Content-Base").empty() ? url + "/" : described.header("Content-Base");
    // The track URL below is built from the literal stream=0, so the SDP has to name that control
    // first.
    const std::size_t control = described.body.find("a=control:stream=0");
    ASSERT_NE(control, std::string::npos) << described.body;
    const std::string track = base + "stream=0";

    {
        const auto set = client.requestAuthorized("SETUP", track, "viewer", "s3cret:pass",
                                                  {{"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}});
        ASSERT_EQ(set.status, 200);
        // The Session value may carry parameters: "abc;timeout=60" is cut to "abc". With no
        // semicolon, find gives npos and the whole value stays.
        const std::string session = set.header("Session").substr(0, set.header("Session").find(';'));
        ASSERT_EQ(client.requestAuthorized("PLAY", base, "viewer", "s3cret:pass", {{"Session", session}}).status, 200);
        std::optional<rawrtsp::Rtp> rtp;
        // The Transport header asked for RTP on channel 0 and RTCP on channel 1, so RTCP frames
        // are passed over here.
        while (!rtp) {
            const auto frame = client.readInterleaved();
            ASSERT_TRUE(frame) << "no RTP over TCP";
            if (frame->channel == 0)
                rtp = rawrtsp::parseRtp(frame->data);
        }
        EXPECT_EQ(rtp->payloadType, 96);
    }

    rawrtsp::Client udp("127.0.0.1", port);
    // Both sockets are bound before SETUP because the request must name their ports; packets sent
    // right after PLAY then wait in the socket until they are read.
    rawrtsp::Datagrams rtp("127.0.0.1");
    rawrtsp::Datagrams rtcp("127.0.0.1");
    const std::string ports = std::to_string(rtp.port()) + "-" + std::to_string(rtcp.port());
    const auto set = udp.requestAuthorized("SETUP", track, "viewer", "s3cret:pass",
                                           {{"Transport", "RTP/AVP;unicast;client_port=" + ports}});
    ASSERT_EQ(set.status, 200) << set.header("Transport");
    const std::string session = set.header("Session").substr(0, set.header("Session").find(';'));
    ASSERT_EQ(udp.requestAuthorized("PLAY", base, "viewer", "s3cret:pass", {{"Session", session}}).status, 200);
    const auto datagram = rtp.receive();
    ASSERT_TRUE(datagram) << "no RTP over UDP";
    EXPECT_EQ(rawrtsp::parseRtp(*datagram)->payloadType, 96);
}

}  // namespace
