// The simulated camera, checked over raw sockets: what it answers, what RTP it sends, and each fault it plays.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "RawRtsp.h"
#include "RtspCamera.h"
#include "TestContent.h"
#include "support/TestSupport.h"

// Runs a simulated RTSP camera and talks to it from outside, comparing replies, media packets and
// the camera's own log and counters with the content it was given. The usual path is that Content
// makes a file, its bytes become a track, the stream is added before the camera starts, and SETUP
// and PLAY set the media going. Over interleaved TCP, replies and media share one connection, so
// the order in which a test reads them matters. Depacketizers rebuild NAL units or pictures from
// the packets, so whole content can be compared and not just counts. Tests of timing let the
// camera pace itself in real time, while many others send as fast as possible. The last test runs
// the camera as a separate process and reads its standard output through a pipe.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using rawrtsp::Bytes;
using rawrtsp::Client;

const std::string kUser = "admin";
// The colon matters for Basic, which joins user and password with one: the user name ends at the
// first colon, and later ones belong to the password.
const std::string kPassword = "pa:ss w0rd";

// Content made once for the test that asks for it.
class Content {
public:
    const std::filesystem::path& h264() {
        return make(h264_, [&] { return xlsim::makeH264(folder_.path()); });
    }
    const std::filesystem::path& mpeg4() {
        return make(mpeg4_, [&] { return xlsim::makeMpeg4(folder_.path()); });
    }
    const std::filesystem::path& mjpeg() {
        return make(mjpeg_, [&] { return xlsim::makeMjpeg(folder_.path()); });
    }
    // Any law other than pcma shares the second path. Each law keeps its own file, so asking for
    // one after the other does not hand back the wrong samples.
    const std::filesystem::path& g711(xlsim::Codec law) {
        auto& path = law == xlsim::Codec::pcma ? alaw_ : ulaw_;
        return make(path, [&] { return xlsim::makeG711(folder_.path(), law); });
    }
    // Tests may put their own output here beside the content, as the JPEG test does with its
    // received and decoded files.
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    template <class Make>
    const std::filesystem::path& make(std::filesystem::path& path, Make made) {
        // An empty path means not made yet. If making the content throws, the path stays empty and
        // the next call tries again.
        if (path.empty())
            path = made();
        // The reference points into this Content, so it must not outlive it.
        return path;
    }
    xlsim::TemporaryFolder folder_;
    std::filesystem::path h264_, mpeg4_, mjpeg_, alaw_, ulaw_;
};

// The first track is the one that tests address as the stream's URL followed by "/trackID=0".
xlsim::Stream stream(const std::string& path, std::vector<xlsim::Track> tracks) {
    xlsim::Stream s;
    s.path = path;
    s.tracks = std::move(tracks);
    return s;
}

// The stream "/audio": the content's G.711 in one law.
xlsim::Stream audioStream(Content& content, xlsim::Codec law) {
    return stream("/audio", {xlsim::g711Track(law, xlsim::readFile(content.g711(law)))});
}

// Without looping the stream ends with its content, so tests can expect exact packet and marker
// counts. A test that needs endless media sets loop back to true on the result.
xlsim::CameraOptions fastOptions() {
    xlsim::CameraOptions options;
    options.pacing = xlsim::Pacing::asFastAsPossible;
    options.loop = false;
    return options;
}

// DESCRIBE, SETUP of track 0 over interleaved TCP and PLAY; answers the session.
std::string playTcp(Client& client, const std::string& url, const rawrtsp::Headers& play = {}) {
    // This DESCRIBE also lands in the camera's request log, so a test that has sent its own before
    // calling here finds two. The checks are EXPECT and not ASSERT, because ASSERT cannot be used
    // in a function that returns a value.
    const auto described = client.request("DESCRIBE", url);
    EXPECT_EQ(described.status, 200);
    const auto set =
        client.request("SETUP", url + "/trackID=0", {{"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}});
    EXPECT_EQ(set.status, 200);
    // The header may carry parameters after the id, as in "id;timeout=60", and only the id may be
    // sent back. With no semicolon, find gives npos and substr keeps the whole value.
    const std::string session = set.header("Session").substr(0, set.header("Session").find(';'));
    rawrtsp::Headers headers = {{"Session", session}};
    headers.insert(headers.end(), play.begin(), play.end());
    EXPECT_EQ(client.request("PLAY", url, headers).status, 200);
    return session;
}

// RTP of channel 0 until `enough`, asked after each packet, holds or nothing more comes; RTCP goes to `rtcp`.
template <class Enough>
std::vector<rawrtsp::Rtp> collect(Client& client, Enough enough, std::vector<Bytes>* rtcp = nullptr) {
    std::vector<rawrtsp::Rtp> packets;
    for (bool done = false; !done;) {
        // No frame ends the loop early, so the result can be shorter than asked for. Callers that
        // depend on the count have to check it.
        const auto frame = client.readInterleaved();
        if (!frame)
            break;
        // The SETUP in playTcp asks for channels 0-1, which puts RTP on 0 and RTCP on 1.
        if (frame->channel == 0) {
            // Data that does not parse as RTP is left out, and `enough` is not asked about it.
            if (auto rtp = rawrtsp::parseRtp(frame->data)) {
                packets.push_back(std::move(*rtp));
                // The packet is stored first, so `enough` can rely on back() being the new one. It
                // is asked once for each packet and in order of arrival, which lets callers feed a
                // depacketizer from inside it.
                done = enough(packets);
            }
        } else if (rtcp) {
            rtcp->push_back(frame->data);
        }
    }
    return packets;
}

// The count is captured by value, so the predicate stays valid after this call returns. Asking for
// one more than the camera should send, such as 11 where 10 are due, shows that the stream stopped
// by itself.
auto atLeast(std::size_t count) {
    return [count](const std::vector<rawrtsp::Rtp>& p) { return p.size() >= count; };
}

// Counts finished pictures: the H.264 and MPEG-4 streams, played without quirks, set the marker on
// the last packet of each one.
std::size_t markers(const std::vector<rawrtsp::Rtp>& packets) {
    std::size_t n = 0;
    for (const auto& p : packets)
        n += p.marker;
    return n;
}

// Offsets of 00 00 01 followed by `code` in an MPEG-4 stream.
std::vector<std::size_t> startCodesOf(const Bytes& data, std::uint8_t code) {
    std::vector<std::size_t> found;
    // The bound is written as a sum because size() is unsigned: for 2 bytes, size() - 3 would wrap
    // to a huge number, while 0 + 3 < 2 is simply false.
    for (std::size_t i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == code)
            found.push_back(i);
    return found;
}

std::string hexUpper(std::span<const std::uint8_t> data) {
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char digits[3];
    for (const auto b : data) {
        // The zero padding keeps two characters for each byte, so 0x0a gives "0A" and the string
        // can be compared with the SDP's config.
        std::snprintf(digits, sizeof digits, "%02X", b);
        out += digits;
    }
    return out;
}

Bytes decodeToPictures(const std::filesystem::path& mjpeg, const std::filesystem::path& raw, int frames) {
    // yuv420p takes one and a half bytes a pixel, so a picture of 320 by 240 fills 115200 bytes of
    // the raw file. The file has no headers, so its size alone tells how many pictures were
    // decoded.
    xlsim::runFfmpeg({"-f", "mjpeg", "-i", mjpeg.string(), "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p",
                      "-f", "rawvideo", raw.string()});
    return xlsim::readFile(raw);
}

TEST(SimRtspCamera, AnswersDigestAsItOffersIt) {
    // Each offer gets a camera and a client of its own, so no nonce or connection carries over
    // from one pass to the next.
    for (const std::string qop : {"auth", "", "auth,auth-int"}) {
        SCOPED_TRACE("qop offered: \"" + qop + "\"");
        Content content;
        xlsim::CameraOptions options;
        options.credentials = {xlsim::Auth::digest, kUser, kPassword, "Camera realm", qop};
        xlsim::RtspCamera camera(options);
        camera.addStream(stream("/live", {xlsim::h264Track(xlsim::readFile(content.h264()))}));
        camera.start();
        const std::string url = camera.url("/live");
        Client client("127.0.0.1", camera.port());

        // The first request goes without credentials to obtain the challenge. Its nonce then
        // serves the later requests of this pass, so the camera has to accept the same nonce more
        // than once.
        const auto challenged = client.request("DESCRIBE", url);
        ASSERT_EQ(challenged.status, 401);
        const std::string challenge = challenged.header("WWW-Authenticate");
        EXPECT_EQ(rawrtsp::digestParam(challenge, "realm"), "Camera realm");
        EXPECT_FALSE(rawrtsp::digestParam(challenge, "nonce").empty());
        EXPECT_EQ(rawrtsp::digestParam(challenge, "qop"), qop);

        // The digest covers the method and the URI, so both must be those of the request that will
        // carry it.
        const auto good = rawrtsp::digestAuthorization(challenge, "DESCRIBE", url, kUser, kPassword);
        const auto described = client.request("DESCRIBE", url, {{"Authorization", good}});
        EXPECT_EQ(described.status, 200);
        EXPECT_EQ(described.header("Content-Type"), "application/sdp");
        EXPECT_NE(described.body.find("m=video 0 RTP/AVP 96"), std::string::npos);

        // A wrong password, a signature over another target and an unknown nonce all fail.
        const auto wrong = rawrtsp::digestAuthorization(challenge, "DESCRIBE", url, kUser, "guess");
        EXPECT_EQ(client.request("DESCRIBE", url, {{"Authorization", wrong}}).status, 401);
        // The password and nonce are right here, but the URI that was signed is not the one
        // requested.
        const auto elsewhere = rawrtsp::digestAuthorization(challenge, "DESCRIBE", url + "/x", kUser, kPassword);
        EXPECT_EQ(client.request("DESCRIBE", url, {{"Authorization", elsewhere}}).status, 401);
        std::string stale = challenge;
        // Overwrites the first four characters of the nonce within the challenge. The digest made
        // from it is sound in itself, but belongs to a nonce that the camera did not hand out.
        stale.replace(stale.find(rawrtsp::digestParam(challenge, "nonce")), 4, "0000");
        const auto unknown = rawrtsp::digestAuthorization(stale, "DESCRIBE", url, kUser, kPassword);
        EXPECT_EQ(client.request("DESCRIBE", url, {{"Authorization", unknown}}).status, 401);

        if (!qop.empty()) {
            // A client that echoes the offered list as its qop has not chosen one (RFC 2617, 3.2.2).
            std::string echoed = good;
            // The 8 is the length of "qop=auth". With the longer offer, qop=auth becomes
            // qop="auth,auth-int", while the digest itself stays as it was computed.
            echoed.replace(echoed.find("qop=auth"), 8, "qop=\"" + qop + "\"");
            // Where only "auth" was offered, the echoed list is still a single valid choice and
            // passes. With two entries it names no one method and is refused.
            EXPECT_EQ(client.request("DESCRIBE", url, {{"Authorization", echoed}}).status, qop == "auth" ? 200 : 401);
        }
    }
}

TEST(SimRtspCamera, OffersBasicBesideDigestAndPlaysAWrongPassword) {
    Content content;
    xlsim::CameraOptions options;
    options.credentials = {xlsim::Auth::digestOrBasic, kUser, kPassword};
    xlsim::RtspCamera camera(options);
    camera.addStream(stream("/live", {xlsim::h264Track(xlsim::readFile(content.h264()))}));
    camera.start();
    const std::string url = camera.url("/live");
    Client client("127.0.0.1", camera.port());

    const auto challenged = client.request("OPTIONS", url);
    ASSERT_EQ(challenged.status, 401);
    // The order is kept as well as the names: two separate WWW-Authenticate headers are expected,
    // with Digest in front.
    std::vector<std::string> schemes;
    for (const auto& [name, value] : challenged.headers)
        if (name == "WWW-Authenticate")
            schemes.push_back(value.substr(0, value.find(' ')));
    EXPECT_EQ(schemes, (std::vector<std::string>{"Digest", "Basic"}));

    const std::string pair = kUser + ":" + kPassword;
    // The encoder takes bytes, hence the cast. The view points into `pair`, which lives on to the
    // end of the test.
    const std::string basic =
        "Basic " + rawrtsp::base64({reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()});
    EXPECT_EQ(client.request("OPTIONS", url, {{"Authorization", basic}}).status, 200);
    EXPECT_EQ(client.requestAuthorized("DESCRIBE", url, kUser, kPassword).status, 200);

    // Starts from the faults now in force and changes one, so the others keep their values.
    auto faults = camera.faults();
    faults.wrongPassword = true;
    camera.setFaults(faults);
    // These are the credentials that got 200 above, on the same connection. The fault therefore
    // has to act on a running camera and for both schemes.
    EXPECT_EQ(client.request("OPTIONS", url, {{"Authorization", basic}}).status, 401);
    EXPECT_EQ(client.requestAuthorized("DESCRIBE", url, kUser, kPassword).status, 401);
}

TEST(SimRtspCamera, PlaysH264OverInterleavedTcpAsRfc6184Packets) {
    XL_REQUIRE_OWN_NETWORK();
    Content content;
    const Bytes file = xlsim::readFile(content.h264());
    // The file's NAL units in order serve as the reference that the received ones have to equal.
    const auto expected = rawrtsp::annexBUnits(file);
    auto options = fastOptions();
    options.address = "127.0.0.2";
    options.port = 554;
    options.maxPayload = 600;  // small enough that key frames need FU-A
    options.senderReportInterval = 100ms;
    xlsim::RtspCamera camera(options);
    camera.addStream(stream("/h264", {xlsim::h264Track(file)}));
    camera.start();
    // Written out with its port, since the Content-Base and the logged URI are compared with this
    // exact text below.
    const std::string url = "rtsp://127.0.0.2:554/h264";

    Client client("127.0.0.2", 554);
    const auto described = client.request("DESCRIBE", url);
    std::vector<Bytes> sps, pps;
    for (const auto& nal : expected) {
        // The low five bits of a unit's first byte are its type: 0x67 & 0x1f is 7, a sequence
        // parameter set, and 8 is a picture parameter set. Only the first of each is kept.
        if ((nal[0] & 0x1f) == 7 && sps.empty())
            sps.push_back(nal);
        if ((nal[0] & 0x1f) == 8 && pps.empty())
            pps.push_back(nal);
    }
    // Both must exist before element 0 is used below.
    ASSERT_FALSE(sps.empty());
    ASSERT_FALSE(pps.empty());
    EXPECT_NE(described.body.find("sprop-parameter-sets=" + rawrtsp::base64(sps[0]) + "," + rawrtsp::base64(pps[0])),
              std::string::npos)
        << described.body;
    // The slash at the end makes a relative track name resolve beneath the stream and not beside
    // it.
    EXPECT_EQ(described.header("Content-Base"), url + "/");

    playTcp(client, url);
    rawrtsp::H264Depacketizer h264;
    std::vector<Bytes> rtcp;
    // The depacketizer is fed from the predicate, and reading stops as soon as the last expected
    // unit is whole.
    const auto packets = collect(
        client,
        [&](const std::vector<rawrtsp::Rtp>& got) {
            h264.add(got.back());
            return h264.nals.size() >= expected.size();
        },
        &rtcp);
    // Reports are gathered only while collect runs, so one has to arrive before the last NAL unit.
    // The checks on rtcp[0] below depend on it.
    ASSERT_FALSE(rtcp.empty());

    EXPECT_FALSE(h264.broken);
    // Compared inside EXPECT_TRUE, a mismatch prints this message and not the bytes of every unit.
    EXPECT_TRUE(h264.nals == expected) << "the NAL units differ from the content";
    // All three packet forms have to occur: a unit alone, several small units together, and one
    // unit cut into fragments. Otherwise the comparison above would leave one of them untried.
    EXPECT_GT(h264.singles, 0);
    EXPECT_GT(h264.aggregates, 0);
    EXPECT_GT(h264.fragments, 0);
    // One marker and one time stamp per access unit, 3600 ticks of 90 kHz apart at 25 frames a second.
    EXPECT_EQ(markers(packets), 50u);
    for (std::size_t i = 1; i < packets.size(); ++i) {
        // Sequence numbers wrap at 16 bits. The cast keeps the difference right across the wrap:
        // from 65535 to 0 it still gives 1.
        EXPECT_EQ(static_cast<std::uint16_t>(packets[i].sequence - packets[i - 1].sequence), 1);
        const std::uint32_t step = packets[i].timestamp - packets[i - 1].timestamp;
        // The previous packet's marker decides the step, because the packet after a marker opens
        // the next access unit: 90000 / 25 = 3600. Inside a unit the time stamp must not move.
        EXPECT_EQ(step, packets[i - 1].marker ? 3600u : 0u);
        EXPECT_EQ(packets[i].payloadType, 96);
    }
    // The sender report names the same source (RFC 3550, 6.4.1).
    ASSERT_GE(rtcp[0].size(), 28u);
    // 200 is the RTCP packet type of a sender report.
    EXPECT_EQ(rtcp[0][1], 200);
    // The source is in network byte order. The top byte is widened first, because a byte promotes
    // to a signed int and shifting that by 24 could reach the sign bit.
    const std::uint32_t ssrc = (std::uint32_t{rtcp[0][4]} << 24) | (rtcp[0][5] << 16) | (rtcp[0][6] << 8) | rtcp[0][7];
    EXPECT_EQ(ssrc, packets[0].ssrc);

    const auto log = camera.requests();
    ASSERT_EQ(log.size(), 4u);  // DESCRIBE twice, SETUP, PLAY
    EXPECT_EQ(log[2].method, "SETUP");
    EXPECT_EQ(log[2].uri, url + "/trackID=0");
    // Sent as "Transport" and looked up as "transport": the log must find a header whatever its
    // case.
    EXPECT_EQ(log[2].header("transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
    EXPECT_EQ(log[3].status, 200);
}

TEST(SimRtspCamera, PlaysMpeg4AsRfc3016Packets) {
    Content content;
    const Bytes file = xlsim::readFile(content.mpeg4());
    xlsim::RtspCamera camera(fastOptions());
    camera.addStream(stream("/m4v", {xlsim::mpeg4Track(file)}));
    camera.start();
    const std::string url = camera.url("/m4v");
    Client client("127.0.0.1", camera.port());

    const auto body = client.request("DESCRIBE", url).body;
    // What comes before the first picture is the decoder configuration. A group header, 0xb3, may
    // stand ahead of the first VOP, 0xb6, so the earlier of the two ends it. If either code is
    // missing from the content, at(0) throws and the test fails.
    const std::size_t firstVop = std::min(startCodesOf(file, 0xb3).at(0), startCodesOf(file, 0xb6).at(0));
    EXPECT_NE(body.find("a=rtpmap:96 MP4V-ES/90000"), std::string::npos);
    EXPECT_NE(body.find(";config=" + hexUpper(std::span(file).first(firstVop))), std::string::npos) << body;

    playTcp(client, url);
    const std::size_t vops = startCodesOf(file, 0xb6).size();
    // One marker closes each VOP, so reaching this count means that the last packet of the last
    // VOP has come.
    const auto packets = collect(client, [&](const auto& got) { return markers(got) >= vops; });
    Bytes joined;
    for (const auto& p : packets)
        joined.insert(joined.end(), p.payload.begin(), p.payload.end());
    // The payloads joined make up the whole file, including the configuration in front of the
    // first VOP.
    EXPECT_TRUE(joined == file) << "the VOPs differ from the content";
    EXPECT_EQ(markers(packets), vops);
}

TEST(SimRtspCamera, PlaysJpegAsRfc2435PacketsThatDecodeToTheSamePictures) {
    Content content;
    const Bytes file = xlsim::readFile(content.mjpeg());
    auto options = fastOptions();
    // Small enough that pictures need several packets, which the packet count below confirms.
    options.maxPayload = 1000;
    xlsim::RtspCamera camera(options);
    camera.addStream(stream("/jpeg", {xlsim::jpegTrack(file)}));
    camera.start();
    const std::string url = camera.url("/jpeg");
    Client client("127.0.0.1", camera.port());

    EXPECT_NE(client.request("DESCRIBE", url).body.find("m=video 0 RTP/AVP 26"), std::string::npos);
    playTcp(client, url);
    rawrtsp::JpegDepacketizer jpeg;
    const auto packets = collect(client, [&](const auto& got) {
        jpeg.add(got.back());
        return jpeg.pictures.size() >= 50;
    });
    ASSERT_EQ(jpeg.pictures.size(), 50u);
    // More than 100 packets for 50 pictures means more than two a picture on average, so joining
    // fragments is really exercised.
    EXPECT_GT(packets.size(), 100u);

    const auto received = content.folder() / "received.mjpeg";
    std::ofstream out(received, std::ios::binary);
    for (const auto& picture : jpeg.pictures)
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    // Closing flushes the buffered bytes. ffmpeg opens the file by name next and would otherwise
    // miss the end of it.
    out.close();
    // RTP carries no full JPEG headers and the receiver rebuilds them, so the files may differ in
    // bytes. Decoding both sides in the same way compares the pixels instead.
    const Bytes want = decodeToPictures(content.mjpeg(), content.folder() / "source.yuv", 50);
    const Bytes got = decodeToPictures(received, content.folder() / "received.yuv", 50);
    // Also rules out that two short or empty decodes pass as equal.
    EXPECT_EQ(want.size(), 50u * 320 * 240 * 3 / 2);
    EXPECT_TRUE(got == want) << "the pictures differ from the source";
}

TEST(SimRtspCamera, PlaysG711In20msPackets) {
    // The payload types are the static ones of the RTP audio profile, 8 for A-law and 0 for
    // mu-law.
    for (const auto& [law, payloadType, name] :
         {std::tuple{xlsim::Codec::pcma, 8, "PCMA"}, std::tuple{xlsim::Codec::pcmu, 0, "PCMU"}}) {
        SCOPED_TRACE(name);
        Content content;
        const Bytes file = xlsim::readFile(content.g711(law));
        xlsim::RtspCamera camera(fastOptions());
        camera.addStream(stream("/audio", {xlsim::g711Track(law, file)}));
        camera.start();
        const std::string url = camera.url("/audio");
        Client client("127.0.0.1", camera.port());

        const std::string pt = std::to_string(payloadType);
        EXPECT_NE(client.request("DESCRIBE", url).body.find("a=rtpmap:" + pt + " " + name + "/8000"),
                  std::string::npos);
        playTcp(client, url);
        // At 8000 samples a second and one byte a sample, 20 ms is 160 bytes. The division rounds
        // down, so the comparison of all samples below needs a file that is a multiple of 160
        // long.
        const auto packets = collect(client, atLeast(file.size() / 160));
        ASSERT_EQ(packets.size(), file.size() / 160);
        Bytes joined;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].payload.size(), 160u);
            EXPECT_EQ(packets[i].payloadType, payloadType);
            EXPECT_EQ(packets[i].marker, i == 0);  // the start of a talkspurt
            // The clock counts samples, so the third packet, i = 2, lies 320 ticks after the
            // first. Counting from packet 0 leaves the stream free to start at any time stamp.
            EXPECT_EQ(packets[i].timestamp - packets[0].timestamp, 160 * i);
            joined.insert(joined.end(), packets[i].payload.begin(), packets[i].payload.end());
        }
        EXPECT_TRUE(joined == file) << "the samples differ from the content";
    }
}

TEST(SimRtspCamera, PlaysOverUdpAndHearsReceiverReports) {
    Content content;
    const Bytes file = xlsim::readFile(content.h264());
    auto options = fastOptions();
    options.senderReportInterval = 50ms;
    xlsim::RtspCamera camera(options);
    camera.addStream(stream("/live", {xlsim::h264Track(file)}));
    camera.start();
    const std::string url = camera.url("/live");
    Client client("127.0.0.1", camera.port());
    // The sockets come before SETUP, because the request has to name their ports.
    rawrtsp::Datagrams rtp("127.0.0.1");
    rawrtsp::Datagrams rtcp("127.0.0.1");

    const std::string ports = std::to_string(rtp.port()) + "-" + std::to_string(rtcp.port());
    const auto set =
        client.request("SETUP", url + "/trackID=0", {{"Transport", "RTP/AVP;unicast;client_port=" + ports}});
    ASSERT_EQ(set.status, 200);
    const std::string transport = set.header("Transport");
    // rfind with position 0 tests only for a prefix. The server's port numbers follow it and are
    // not known beforehand.
    EXPECT_EQ(transport.rfind("RTP/AVP;unicast;client_port=" + ports + ";server_port=", 0), 0u) << transport;
    // The 12 is the length of "server_port=". stoi stops at the dash, so a range like 5000-5001
    // gives 5000, the RTP port.
    const auto serverPort =
        static_cast<std::uint16_t>(std::stoi(transport.substr(transport.find("server_port=") + 12)));
    const std::string session = set.header("Session").substr(0, set.header("Session").find(';'));
    ASSERT_EQ(client.request("PLAY", url, {{"Session", session}}).status, 200);

    const auto expected = rawrtsp::annexBUnits(file);
    rawrtsp::H264Depacketizer h264;
    while (h264.nals.size() < expected.size()) {
        const auto datagram = rtp.receive();
        // Lost datagrams are not sent again, so a gap shows up here as a wait that ends with
        // nothing, and the message tells how far it got.
        ASSERT_TRUE(datagram) << "no more RTP after " << h264.nals.size() << " NAL units";
        h264.add(*rawrtsp::parseRtp(*datagram));
    }
    EXPECT_TRUE(h264.nals == expected) << "the NAL units differ from the content";

    // RTCP has its own socket, so a report that came during the media loop is still queued there.
    const auto report = rtcp.receive();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)[1], 200);
    // The smallest receiver report: version 2 with no report blocks, type 201, and a length of 1,
    // which means two 32-bit words less one. The last four bytes are the reporter's source id.
    const Bytes receiverReport = {0x80, 201, 0, 1, 1, 2, 3, 4};
    // RTCP goes to the port after the RTP port, as in the pair that the reply names.
    rtcp.sendTo("127.0.0.1", static_cast<std::uint16_t>(serverPort + 1), receiverReport);
    // The camera sends nothing back for a report, so the test polls its list of received ones
    // until the report shows up.
    ASSERT_TRUE(xltest::waitFor([&] { return !camera.rtcp().empty(); }));
    EXPECT_EQ(camera.rtcp()[0].bytes, receiverReport);
}

// The quirks of servers in the field, as a client sees them on the wire: a marker at the end of every NAL unit,
// parameter sets at a time stamp of their own, media from a port the reply does not name, and a BYE at the end.
TEST(SimRtspCamera, BendsTheRulesOnDemand) {
    Content content;
    const Bytes file = xlsim::readFile(content.h264());
    auto options = fastOptions();
    // With a single unit at most in each packet, a packet finishes either one NAL unit or none.
    // The marker check below rests on that.
    options.aggregate = false;
    options.quirks = {
        .markEveryNalUnit = true, .parameterSetsApart = true, .byeAtEnd = true, .sendFromOtherPort = true};
    xlsim::RtspCamera camera(options);
    const xlsim::Track track = xlsim::h264Track(file);
    camera.addStream(stream("/live", {track}));
    camera.start();
    const std::string url = camera.url("/live");
    Client client("127.0.0.1", camera.port());
    rawrtsp::Datagrams rtp("127.0.0.1");
    rawrtsp::Datagrams rtcp("127.0.0.1");
    const std::string ports = std::to_string(rtp.port()) + "-" + std::to_string(rtcp.port());
    const auto set =
        client.request("SETUP", url + "/trackID=0", {{"Transport", "RTP/AVP;unicast;client_port=" + ports}});
    ASSERT_EQ(set.status, 200);
    const std::string transport = set.header("Transport");
    const auto serverPort =
        static_cast<std::uint16_t>(std::stoi(transport.substr(transport.find("server_port=") + 12)));
    const std::string session = set.header("Session").substr(0, set.header("Session").find(';'));
    ASSERT_EQ(client.request("PLAY", url, {{"Session", session}}).status, 200);

    const auto expected = rawrtsp::annexBUnits(file);
    rawrtsp::H264Depacketizer h264;
    std::set<std::uint32_t> setTimes, pictureTimes;
    while (h264.nals.size() < expected.size()) {
        std::uint16_t from = 0;
        // The second argument receives the sender's port, which is compared with the one in the
        // SETUP reply.
        const auto datagram = rtp.receive(rawrtsp::kWait, &from);
        ASSERT_TRUE(datagram) << "no more RTP after " << h264.nals.size() << " NAL units";
        EXPECT_NE(from, serverPort);
        const auto packet = *rawrtsp::parseRtp(*datagram);
        const size_t before = h264.nals.size();
        h264.add(packet);
        // The depacketizer's list grows only when a unit is complete. A whole unit or a last
        // fragment must therefore carry the marker, and earlier fragments must not.
        EXPECT_EQ(packet.marker, h264.nals.size() > before) << "a marker ends every NAL unit, and only that";
        // A fragment has the fragment type in these bits and not 7 or 8, so pieces of a picture
        // are sorted with the pictures.
        const int type = packet.payload[0] & 0x1f;
        (type == 7 || type == 8 ? setTimes : pictureTimes).insert(packet.timestamp);
    }
    EXPECT_TRUE(h264.nals == expected);
    for (const std::uint32_t time : setTimes)
        EXPECT_EQ(pictureTimes.count(time), 0u) << "parameter sets share a time stamp with a picture";

    // The last sender report may come before it; the BYE names the source.
    std::optional<Bytes> report;
    // Ends at the BYE, type 203, or when nothing more comes. `report` is declared outside the loop
    // so that the ASSERT can tell the two apart.
    while ((report = rtcp.receive()) && (*report)[1] != 203) {
    }
    ASSERT_TRUE(report) << "no BYE";
    // The Transport header writes the source in hexadecimal, hence base 16. The 5 is the length of
    // "ssrc=".
    const auto ssrc =
        static_cast<std::uint32_t>(std::stoul(transport.substr(transport.find("ssrc=") + 5), nullptr, 16));
    // Bytes 4 to 7 hold the source, most significant byte first, so 0x0A0B0C0D would be compared
    // as 0A 0B 0C 0D.
    EXPECT_EQ(Bytes(report->begin() + 4, report->begin() + 8),
              Bytes({static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                     static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)}));
}

TEST(SimRtspCamera, SendsMulticastWithAndWithoutRtsp) {
    XL_REQUIRE_OWN_NETWORK();
    Content content;
    auto options = fastOptions();
    options.address = "127.0.0.2";
    options.port = 554;
    // Looping keeps media flowing for as long as a test step reads from the group, so silence can
    // only mean that sending was stopped.
    options.loop = true;
    xlsim::RtspCamera camera(options);
    auto s = stream("/mc", {xlsim::h264Track(xlsim::readFile(content.h264()))});
    s.multicast = xlsim::MulticastGroup{"239.255.0.7", 5004, 1};
    camera.addStream(std::move(s));
    camera.start();
    rawrtsp::Datagrams group("239.255.0.7", 5004);
    // Joined before any PLAY, so the first packets sent to the group are not missed.
    ASSERT_TRUE(group.join("239.255.0.7", "127.0.0.1"));

    {
        Client client("127.0.0.2", 554);
        const std::string url = "rtsp://127.0.0.2:554/mc";
        const auto set = client.request("SETUP", url + "/trackID=0", {{"Transport", "RTP/AVP;multicast"}});
        ASSERT_EQ(set.status, 200);
        EXPECT_EQ(set.header("Transport").rfind("RTP/AVP;multicast;destination=239.255.0.7;port=5004-5005;ttl=1", 0),
                  0u);
        const std::string session = set.header("Session").substr(0, set.header("Session").find(';'));
        ASSERT_EQ(client.request("PLAY", url, {{"Session", session}}).status, 200);
        const auto datagram = group.receive();
        ASSERT_TRUE(datagram);
        EXPECT_EQ(rawrtsp::parseRtp(*datagram)->payloadType, 96);
        EXPECT_EQ(client.request("TEARDOWN", url, {{"Session", session}}).status, 200);
    }
    // Ends only after 200 ms without a datagram, which a looping stream allows only once TEARDOWN
    // has stopped it. Nothing left over can then pass for media from startMulticast below.
    while (group.receive(200ms)) {  // what was on its way before the TEARDOWN
    }

    // No client is connected now: the camera sends to the group by itself, without a session.
    camera.startMulticast("/mc");
    const auto datagram = group.receive();
    ASSERT_TRUE(datagram);
    EXPECT_TRUE(rawrtsp::parseRtp(*datagram));
    camera.stopMulticast("/mc");
    EXPECT_THROW(camera.startMulticast("/none"), std::runtime_error);
}

std::string sessionOf(const rawrtsp::Reply& reply) {
    const std::string value = reply.header("Session");
    return value.substr(0, value.find(';'));
}

// Frames that came before `reply` are taken; true when none comes after it within `quiet`.
bool quietAfter(Client& client, const rawrtsp::Reply& reply, std::chrono::milliseconds quiet) {
    // Frames that stood ahead of the reply on the connection were sent before the camera answered,
    // so they do not count against it.
    while (client.mediaTaken() < reply.mediaBefore)
        client.readInterleaved();
    for (;;) {
        // The wait starts afresh for every frame, so an RTCP packet prolongs it.
        const auto frame = client.readInterleaved(quiet);
        if (!frame)
            return true;
        // Channels are asked for in pairs such as 0-1 or 4-5, with RTP on the even one.
        if (frame->channel % 2 == 0)
            return false;  // RTP; a sender report may still come
    }
}

std::optional<rawrtsp::Rtp> nextRtp(Client& client, std::uint8_t channel) {
    // Frames of other channels are read and dropped. A frame on the right channel that does not
    // parse gives nullopt too, the same as the end of the stream.
    while (const auto frame = client.readInterleaved())
        if (frame->channel == channel)
            return rawrtsp::parseRtp(frame->data);
    return std::nullopt;
}

TEST(SimRtspCamera, PausesResumesAndSeeks) {
    Content content;
    xlsim::CameraOptions options;  // in real time
    options.maxPayload = 60000;    // one packet per NAL unit
    options.aggregate = false;
    xlsim::RtspCamera camera(options);
    camera.addStream(stream("/live", {xlsim::h264Track(xlsim::readFile(content.h264()))}));
    camera.start();
    const std::string url = camera.url("/live");
    Client client("127.0.0.1", camera.port());

    // Channels 4-5 show that the camera takes the client's numbers and does not simply use 0-1.
    const auto set =
        client.request("SETUP", url + "/trackID=0", {{"Transport", "RTP/AVP/TCP;unicast;interleaved=4-5"}});
    ASSERT_EQ(set.status, 200);
    EXPECT_NE(set.header("Transport").find("interleaved=4-5"), std::string::npos);
    EXPECT_NE(set.header("Session").find(";timeout=60"), std::string::npos);
    const std::string session = sessionOf(set);

    // One second in is frame 25, a key frame with its parameter sets in front.
    const auto play = client.request("PLAY", url, {{"Session", session}, {"Range", "npt=1.000-"}});
    ASSERT_EQ(play.status, 200);
    EXPECT_EQ(play.header("Range"), "npt=1.000-");
    const std::string info = play.header("RTP-Info");
    ASSERT_EQ(info.rfind("url=" + url + "/trackID=0;seq=", 0), 0u) << info;
    // RTP-Info announces the sequence number and time stamp of the first packet after PLAY, which
    // is held against that packet below. stoul stops at the semicolon after each number.
    const auto seq = static_cast<std::uint16_t>(std::stoul(info.substr(info.find("seq=") + 4)));
    const auto rtptime = static_cast<std::uint32_t>(std::stoul(info.substr(info.find("rtptime=") + 8)));
    const auto first = nextRtp(client, 4);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, seq);
    EXPECT_EQ(first->timestamp, rtptime);
    // Type 7 is a sequence parameter set. Units are not split at this payload limit, so the first
    // payload byte shows the unit's type directly.
    EXPECT_EQ(first->payload[0] & 0x1f, 7);

    std::optional<rawrtsp::Rtp> last;
    for (int i = 0; i < 5; ++i)
        last = nextRtp(client, 4);
    ASSERT_TRUE(last);
    const auto paused = client.request("PAUSE", url, {{"Session", session}});
    ASSERT_EQ(paused.status, 200);
    // `last` has to be the final packet sent before the pause, so the frames ahead of the reply
    // are taken here and keep updating it. Without this the sequence check after the resume would
    // be off by as many packets.
    while (client.mediaTaken() < paused.mediaBefore)
        if (const auto frame = client.readInterleaved(); frame && frame->channel == 4)
            last = rawrtsp::parseRtp(frame->data);
    EXPECT_TRUE(quietAfter(client, paused, 300ms)) << "RTP after PAUSE";

    // PLAY without a range goes on from the pause.
    const auto resumed = client.request("PLAY", url, {{"Session", session}});
    ASSERT_EQ(resumed.status, 200);
    const auto next = nextRtp(client, 4);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->sequence, static_cast<std::uint16_t>(last->sequence + 1));
    // The pause may fall between two units of one frame, giving 0, or between frames, giving 3600.
    // The difference is unsigned, so a step backwards would turn into a huge number and fail as
    // well.
    EXPECT_LE(next->timestamp - last->timestamp, 3600u);

    const auto down = client.request("TEARDOWN", url, {{"Session", session}});
    ASSERT_EQ(down.status, 200);
    EXPECT_TRUE(quietAfter(client, down, 300ms)) << "RTP after TEARDOWN";
    // The connection is still open, but the session is gone, which RTSP reports as 454.
    EXPECT_EQ(client.request("PLAY", url, {{"Session", session}}).status, 454);
}

TEST(SimRtspCamera, KeepsTheWireAsSentAndRefusesWhatItDoesNotKnow) {
    Content content;
    xlsim::CameraOptions options;
    options.supportedRequire = {"onvif-replay"};
    xlsim::RtspCamera camera(options);
    // Full of characters that mean something elsewhere in a URL: "@" ends user information, ":"
    // starts a port and ";" starts parameters. The path still has to be matched and logged exactly
    // as sent.
    const std::string path = "/cam;ch=1&sub=0/a@b:c";
    camera.addStream(stream(path, {xlsim::h264Track(xlsim::readFile(content.h264()))}));
    camera.start();
    const std::string url = camera.url(path);
    Client client("127.0.0.1", camera.port());

    EXPECT_NE(client.request("OPTIONS", "*").header("Public").find("GET_PARAMETER"), std::string::npos);
    EXPECT_EQ(client.request("DESCRIBE", url, {{"User-Agent", "raw test"}}).status, 200);
    EXPECT_EQ(client.request("DESCRIBE", camera.url("/other")).status, 404);
    const auto set = client.request("SETUP", url + "/trackID=0", {{"Transport", "RTP/AVP/TCP;interleaved=0-1"}});
    ASSERT_EQ(set.status, 200);
    // An unknown Require must be refused with its name in Unsupported. The same session then plays
    // below, so the refusal has to leave it intact.
    const auto refused = client.request("PLAY", url, {{"Session", sessionOf(set)}, {"Require", "x-unknown"}});
    EXPECT_EQ(refused.status, 551);
    EXPECT_EQ(refused.header("Unsupported"), "x-unknown");
    const std::string clock = "clock=20240101T000000Z-20240101T001000Z";
    const auto replay =
        client.request("PLAY", url, {{"Session", sessionOf(set)}, {"Require", "onvif-replay"}, {"Range", clock}});
    // The option is listed in supportedRequire, so the request passes, and the absolute time range
    // comes back unchanged.
    EXPECT_EQ(replay.status, 200);
    EXPECT_EQ(replay.header("Range"), clock);
    EXPECT_EQ(client.request("SET_PARAMETER", url, {{"Session", sessionOf(set)}}, "x: 1\r\n").status, 200);
    EXPECT_EQ(client.request("RECORD", url, {{"Session", sessionOf(set)}}).status, 501);
    EXPECT_EQ(client.request("GET_PARAMETER", url, {{"Session", "nonsense"}}).status, 454);

    const auto log = camera.requests();
    // Refused requests are logged too. The indexes below follow the order of sending: 1 is the
    // first DESCRIBE, 3 the SETUP, 5 the replay, 6 SET_PARAMETER and 7 RECORD.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[1].uri, url);
    EXPECT_EQ(log[1].header("user-agent"), "raw test");
    EXPECT_EQ(log[3].uri, url + "/trackID=0");
    EXPECT_EQ(log[5].header("Range"), clock);
    EXPECT_EQ(log[6].method, "SET_PARAMETER");
    EXPECT_EQ(log[6].body, "x: 1\r\n");
    EXPECT_EQ(log[7].status, 501);

    // A request without CSeq is malformed.
    client.sendRaw("OPTIONS * RTSP/1.0\r\n\r\n");
    const auto bad = client.readReply();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST(SimRtspCamera, LosesAndReordersTheChosenPackets) {
    Content content;
    auto options = fastOptions();
    // Track 0, and packets counted from zero: packet 3 is dropped, and packet 6 is held until 7
    // has gone out.
    options.faults.lose = {{0, 3}};
    options.faults.holdBack = {{0, 6}};
    xlsim::RtspCamera camera(options);
    camera.addStream(audioStream(content, xlsim::Codec::pcma));
    camera.start();
    Client client("127.0.0.1", camera.port());
    playTcp(client, camera.url("/audio"));

    const auto packets = collect(client, atLeast(10));
    ASSERT_EQ(packets.size(), 10u);
    std::vector<int> order;
    // Taken relative to the first packet, because the sequence does not have to start at zero.
    for (const auto& p : packets)
        order.push_back(static_cast<std::uint16_t>(p.sequence - packets[0].sequence));
    // The lost packet keeps its sequence number, so a gap is left at 3 and the tenth packet to
    // arrive is number 10.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4, 5, 7, 6, 8, 9, 10}));
    EXPECT_EQ(camera.stats().packetsLost, 1u);
}

TEST(SimRtspCamera, LosesAndReordersAtTheGivenRates) {
    Content content;
    auto options = fastOptions();
    options.loop = true;
    options.faults.lossRate = 0.25;
    options.faults.reorderRate = 0.1;
    xlsim::RtspCamera camera(options);
    camera.addStream(audioStream(content, xlsim::Codec::pcmu));
    camera.start();
    Client client("127.0.0.1", camera.port());
    playTcp(client, camera.url("/audio"));

    const auto packets = collect(client, atLeast(600));
    ASSERT_EQ(packets.size(), 600u);
    std::map<std::uint16_t, int> seen;
    int backwards = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // Counts how often each number arrives. A repeated one would leave fewer keys than
        // packets.
        ++seen[packets[i].sequence];
        // Read as a signed 16-bit value, a negative difference means that the packet is older than
        // the one before it: 6 after 7 gives -1, while 0 after 65535 gives 1.
        backwards += i > 0 && static_cast<std::int16_t>(packets[i].sequence - packets[i - 1].sequence) < 0;
    }
    EXPECT_EQ(seen.size(), packets.size()) << "a packet came twice";
    const int span = static_cast<std::uint16_t>(seen.rbegin()->first - seen.begin()->first) + 1;
    // If 600 packets arrive out of a span of 800 numbers, 1 - 600 / 800 = 0.25 were lost.
    const double lost = 1.0 - 600.0 / span;
    EXPECT_GT(lost, 0.15);
    EXPECT_LT(lost, 0.35);
    // Which packets are moved is left to chance, so the limits lie far to both sides of the 60 or
    // so that a rate of 0.1 suggests for 600 packets.
    EXPECT_GT(backwards, 10);
    EXPECT_LT(backwards, 100);
}

TEST(SimRtspCamera, SplitsTcpWritesDownToOneByte) {
    Content content;
    const Bytes file = xlsim::readFile(content.h264());
    auto options = fastOptions();
    options.faults.writeChunk = 1;
    // The whole of a finite stream can be in the socket before the reply to PLAY is read, and a reader held up
    // there would find nothing after it; a looping one always has more to send.
    options.loop = true;
    xlsim::RtspCamera camera(options);
    camera.addStream(stream("/live", {xlsim::h264Track(file)}));
    camera.start();
    const std::string url = camera.url("/live");
    Client client("127.0.0.1", camera.port());

    // The replies and the media go a byte at a time. A reader that falls behind may still take many bytes in one
    // read, so the camera's own count of writes tells: one write for every byte read.
    playTcp(client, url);
    std::size_t received = 0;
    while (received < 4000) {
        const std::size_t n = client.firstReadSize();
        // Without this check a read that brings nothing would leave the loop running for good.
        ASSERT_GT(n, 0u);
        received += n;
    }
    // At least, and not exactly, since the camera's count also takes in the writes for the replies
    // and for bytes not yet read.
    EXPECT_GE(camera.stats().tcpWrites, received);

    // Split anywhere, the media is whole once joined.
    rawrtsp::H264Depacketizer h264;
    const auto expected = rawrtsp::annexBUnits(file);
    // The stream loops and would not end by itself, so twelve units are enough here.
    collect(client, [&](const auto& got) {
        h264.add(got.back());
        return h264.nals.size() >= 12;
    });
    ASSERT_GE(h264.nals.size(), 12u);
    // std::equal reads twelve elements of the received list, which the ASSERT before it
    // guarantees.
    EXPECT_TRUE(std::equal(h264.nals.begin(), h264.nals.begin() + 12, expected.begin()));
}

TEST(SimRtspCamera, StallsAndGoesOnWhereItStopped) {
    Content content;
    xlsim::CameraOptions options;  // in real time
    options.faults.stallAfter = 5;
    options.faults.stallFor = 1s;
    options.senderReportInterval = 1h;
    xlsim::RtspCamera camera(options);
    camera.addStream(audioStream(content, xlsim::Codec::pcma));
    camera.start();
    Client client("127.0.0.1", camera.port());
    playTcp(client, camera.url("/audio"));

    // Times the wait for the next packet and checks that it is the direct successor of `previous`,
    // then moves `previous` on so that calls can follow one another. A stall must therefore delay
    // packets and not drop any.
    auto gapBefore = [&](std::uint16_t& previous) {
        const auto before = std::chrono::steady_clock::now();
        const auto p = nextRtp(client, 0);
        EXPECT_TRUE(p);
        EXPECT_EQ(p->sequence, static_cast<std::uint16_t>(previous + 1));
        previous = p->sequence;
        return std::chrono::steady_clock::now() - before;
    };
    auto first = nextRtp(client, 0);
    ASSERT_TRUE(first);
    std::uint16_t previous = first->sequence;
    // Packets two to five come at the normal 20 ms pace. The 500 ms limit leaves room for a slow
    // machine and still lies well below the stall.
    for (int i = 1; i < 5; ++i)
        EXPECT_LT(gapBefore(previous), 500ms);
    // The limit stays under the full second because timing starts when the fifth packet has been
    // read, which can be a little after the stall began.
    EXPECT_GE(gapBefore(previous), 700ms);  // the sixth waits for the stall
    EXPECT_LT(gapBefore(previous), 500ms);  // and the seventh follows at its pace

    // The same kind of stall, now asked for at run time and not through the options.
    camera.stall(1s);
    EXPECT_GE(gapBefore(previous), 700ms);
}

TEST(SimRtspCamera, HangsUpMidStream) {
    Content content;
    auto options = fastOptions();
    options.faults.hangUpAfter = 10;
    xlsim::RtspCamera camera(options);
    camera.addStream(audioStream(content, xlsim::Codec::pcma));
    camera.start();
    {
        Client client("127.0.0.1", camera.port());
        playTcp(client, camera.url("/audio"));
        // Asks for one packet more than the camera may send, so reading ends because of the
        // hang-up and not because enough was collected.
        EXPECT_EQ(collect(client, atLeast(11)).size(), 10u);
        EXPECT_TRUE(client.waitForClose());
    }

    // Clears the fault, or the second client would be cut off after ten packets as well.
    camera.setFaults({});
    Client client("127.0.0.1", camera.port());
    playTcp(client, camera.url("/audio"));
    // Waits for media, so that hangUp meets a session that is really playing.
    ASSERT_TRUE(nextRtp(client, 0));
    camera.hangUp();
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(camera.stats().playing, 0u);
}

TEST(SimRtspCamera, RefusesConnectionsOnDemand) {
    xlsim::RtspCamera camera;
    camera.start();
    auto faults = camera.faults();
    faults.refuseConnections = true;
    camera.setFaults(faults);
    {
        Client refused("127.0.0.1", camera.port());
        EXPECT_FALSE(refused.connected());
        // The attempt must fail at the TCP level, which is different from being accepted and then
        // closed. The client keeps the error for the test to read.
        EXPECT_EQ(refused.error(), ECONNREFUSED);
    }
    camera.setFaults({});
    Client client("127.0.0.1", camera.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.request("OPTIONS", "*").status, 200);
}

TEST(SimRtspCamera, DropsASessionThatIsNotKeptAlive) {
    Content content;
    xlsim::CameraOptions options;
    options.sessionTimeout = 1s;
    xlsim::RtspCamera camera(options);
    camera.addStream(audioStream(content, xlsim::Codec::pcma));
    camera.start();
    const std::string url = camera.url("/audio");
    // This client does SETUP and then sends nothing more, so its session has to run out.
    Client silent("127.0.0.1", camera.port());
    const auto set = silent.request("SETUP", url + "/trackID=0", {{"Transport", "RTP/AVP/TCP;interleaved=0-1"}});
    ASSERT_EQ(set.status, 200);
    EXPECT_NE(set.header("Session").find(";timeout=1"), std::string::npos);

    // Keep-alive at a third of the time-out, driven by the media's own pace.
    Client kept("127.0.0.1", camera.port());
    const std::string session = playTcp(kept, url);
    const auto start = std::chrono::steady_clock::now();
    auto lastKeepAlive = start;
    // Two and a half time-outs: a session that was not renewed would be dropped within this time.
    while (std::chrono::steady_clock::now() - start < 2500ms) {
        ASSERT_TRUE(kept.readInterleaved()) << "the kept session stopped";
        if (std::chrono::steady_clock::now() - lastKeepAlive > 330ms) {
            // Sent raw so that no reply is awaited here and the loop goes straight back to reading
            // media.
            kept.sendRaw("GET_PARAMETER " + url + " RTSP/1.0\r\nCSeq: 9\r\nSession: " + session + "\r\n\r\n");
            lastKeepAlive = std::chrono::steady_clock::now();
        }
    }
    // The camera must close the connection of the expired session while the other one, checked
    // next, lives on.
    EXPECT_TRUE(silent.waitForClose(1s));
    EXPECT_EQ(kept.request("GET_PARAMETER", url, {{"Session", session}}).status, 200);
}

TEST(SimRtspCamera, ContentNeedsFfmpegAndSaysSo) {
    xlsim::TemporaryFolder empty;
    // Copied into a string, since the pointer from getenv may no longer hold once setenv changes
    // the variable. The old value has to be put back after the try block, as other tests need to
    // find ffmpeg.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    try {
        xlsim::makeH264(empty.path());
        // Records the failure without leaving the test, so PATH is still restored.
        ADD_FAILURE() << "made content without ffmpeg";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ffmpeg is not installed"), std::string::npos) << e.what();
    }
    ::setenv("PATH", path.c_str(), 1);
    // Bytes that hold no usable content must be refused when the track is made and not later while
    // playing. The JPEG case begins with a valid start marker but breaks off right after it.
    EXPECT_THROW(xlsim::h264Track(Bytes{1, 2, 3}), std::runtime_error);
    EXPECT_THROW(xlsim::jpegTrack(Bytes{0xff, 0xd8, 0xff}), std::runtime_error);
}

TEST(SimRtspCamera, RunsAsAProgramWithFaultsFromTheCommandLine) {
    Content content;
    // Port 0 lets the system choose a free port, which the test then learns from the printed URL.
    std::vector<std::string> args = {XL_SIM_RTSP_PROGRAM,
                                     "--port",
                                     "0",
                                     "--auth",
                                     "digest",
                                     "--user",
                                     kUser,
                                     "--password",
                                     kPassword,
                                     "--hang-up-after",
                                     "20",
                                     "--stream",
                                     "/live",
                                     "--fps",
                                     "25",
                                     "--h264",
                                     content.h264().string()};
    // posix_spawn wants pointers to mutable characters and a null pointer at the end. They point
    // into `args`, which must not change until the call is done.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, and the child has no use for
    // the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string printed;
    char c = 0;
    // Read byte by byte, so nothing after the first line is swallowed: the rest is checked after
    // the program ends.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        printed += c;
    const std::string prefix = "rtsp://127.0.0.1:";
    ASSERT_EQ(printed.rfind(prefix, 0), 0u) << printed;
    const auto port = static_cast<std::uint16_t>(std::stoul(printed.substr(prefix.size())));
    // The line has to be the URL and nothing else, since it is used as the request target below.
    EXPECT_EQ(printed, prefix + std::to_string(port) + "/live");
    {
        Client client("127.0.0.1", port);
        const auto described = client.requestAuthorized("DESCRIBE", printed, kUser, kPassword);
        EXPECT_EQ(described.status, 200);
        EXPECT_NE(described.body.find("H264/90000"), std::string::npos);
        const auto set = client.requestAuthorized("SETUP", printed + "/trackID=0", kUser, kPassword,
                                                  {{"Transport", "RTP/AVP/TCP;interleaved=0-1"}});
        ASSERT_EQ(set.status, 200);
        EXPECT_EQ(client.requestAuthorized("PLAY", printed, kUser, kPassword, {{"Session", sessionOf(set)}}).status,
                  200);
        // Asks for 21 although the command line allows 20, so the hang-up must be what ends it.
        EXPECT_EQ(collect(client, atLeast(21)).size(), 20u);
    }

    ::kill(pid, SIGTERM);
    std::string rest;
    // Runs until end of file, which comes when the child exits. That works because the parent
    // closed its own write end after spawning; with it open this read would wait forever.
    while (::read(out[0], &c, 1) == 1)
        rest += c;
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A process killed by the signal itself would not count as exited, so this needs the program
    // to handle SIGTERM and return 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // All requests above went over one client connection, and the closing summary has to agree.
    EXPECT_NE(rest.find("connections 1"), std::string::npos) << rest;
    EXPECT_EQ(rest.find(kPassword), std::string::npos);
}

}  // namespace
