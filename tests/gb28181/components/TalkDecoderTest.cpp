// Voice talk, broadcast and decoder forwarding with a simulated GB/T 28181 device.
#include "ComponentTestSupport.h"
#include "base/MediaPortPool.h"
#include "xenolink/IDevVideoDec.h"
#include "xenolink/IVideoTalkPeer.h"
#include "xenolink/Packet.h"

namespace gbcomp {
namespace {

// Each test starts with the device registered and the client logged in, so a test body only has to
// open a call and watch what the simulator receives.
class TalkDecoderTest : public ComponentTest {
protected:
    // A failed ASSERT_TRUE here makes GoogleTest skip the test body, so no test runs with a client
    // that could not log in.
    void SetUp() override {
        ComponentTest::SetUp();
        registerDevice();
        makeClient();
        ASSERT_TRUE(client->login());
    }
    // The device answers every INVITE with its media at `media`'s port.
    void answerWith(xlsim::SimGbMedia& media) {
        // The hook keeps a reference to `media`, so that object has to be alive whenever an INVITE
        // arrives. Returning false leaves the reply to the hook, which has already sent its own
        // 200 through answerInvite.
        sim->setInviteHook([this, &media](const xlsim::SipText& invite) {
            const bool audio = invite.body.find("m=audio") != std::string::npos;
            // s=Talk is looked for first, because a talk offer carries m=audio as well and would
            // otherwise be answered as a broadcast. An offer without audio is taken for a
            // decoder's and answered as Play.
            const std::string session = invite.body.find("s=Talk") != std::string::npos ? "Talk"
                                        : audio                                         ? "BroadCast"
                                                                                        : "Play";
            std::string sdp = "v=0\r\no=" + std::string(kDeviceId) + " 0 0 IN IP4 127.0.0.1\r\ns=" + session +
                              "\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
            // The direction is given from the device's side: in a broadcast it only listens, hence
            // recvonly, while in a talk it also sends. Audio is payload type 8 (PCMA), video is
            // type 96.
            if (audio)
                sdp += "m=audio " + std::to_string(media.port()) + " RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\n" +
                       (session == "Talk" ? "a=sendrecv\r\n" : "a=recvonly\r\n");
            else
                sdp += "m=video " + std::to_string(media.port()) + " RTP/AVP 96\r\na=recvonly\r\ny=0100000002\r\n";
            sim->answerInvite(invite.header("Call-ID"), 200, sdp);
            return false;
        });
    }
    static Quelto::Memory::CPacket packet(const xlsim::Bytes& bytes) {
        Quelto::Memory::CPacket p(bytes.size());
        p.putBuffer(bytes.data(), bytes.size());
        return p;
    }
    // Counts the BYEs since the test began, not those of the latest call, so a second call in the
    // same test has to bring it to 2.
    size_t byes() { return requests("BYE").size(); }
};

TEST_F(TalkDecoderTest, ABroadcastSendsEachPacketAsOneRtpPacket) {
    auto peer = object<Quelto::VideoTalk::IVideoTalkPeer>("GB28181.VideoTalkPeer");
    ASSERT_TRUE(peer);
    EXPECT_FALSE(peer->put(packet({1, 2, 3}))) << "no call";
    EXPECT_FALSE(peer->hangup()) << "no call";

    xlsim::SimGbMedia speaker("127.0.0.1");
    answerWith(speaker);
    Json::Value options;
    options["Type"] = "Broadcast";
    ASSERT_TRUE(peer->invite("1", options));
    ASSERT_EQ(requests("INVITE").size(), 1u);
    const auto invite = requests("INVITE")[0];
    // The channel argument counts from zero: "1" reaches the second channel.
    EXPECT_NE(invite.firstLine.find(kChannel2Id), std::string::npos);
    EXPECT_NE(invite.body.find("s=BroadCast"), std::string::npos);
    const auto offer = xlsim::sdpTarget(invite.body, "audio");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->ip, kServerIp);
    // Another channel and empty options are passed on purpose: the result is still true, but the
    // INVITE count below stays at 1, so the running call was kept.
    EXPECT_TRUE(peer->invite("0", Json::Value())) << "while a call is up nothing changes";
    EXPECT_EQ(requests("INVITE").size(), 1u);

    const xlsim::Bytes audio(160, 0xD5);
    EXPECT_TRUE(peer->put(packet(audio)));
    EXPECT_TRUE(peer->put(packet(audio)));
    EXPECT_FALSE(peer->put(packet(xlsim::Bytes(8193, 0)))) << "longer than an RTP packet may carry here";
    EXPECT_FALSE(peer->put(Quelto::Memory::CPacket()));
    for (uint16_t sequence = 0; sequence < 2; ++sequence) {
        uint16_t from = 0;
        const auto rtp = speaker.receive(2s, &from);
        ASSERT_TRUE(rtp);
        EXPECT_EQ(from, offer->port) << "from the port the device was offered";
        // A 12-byte RTP header and 160 bytes of audio make 172 bytes, with no private framing in
        // between.
        ASSERT_EQ(rtp->size(), 12 + audio.size());
        EXPECT_EQ((*rtp)[1], 0x80 | 8) << "marker, A-law";
        EXPECT_EQ((*rtp)[2] << 8 | (*rtp)[3], sequence);
        // The two high bytes are widened before shifting, since a plain byte is promoted to int
        // and a value of 0x80 or more shifted by 24 would not fit. With 160 samples a packet, the
        // two time stamps are 0 and 160.
        const uint32_t timestamp = uint32_t{(*rtp)[4]} << 24 | uint32_t{(*rtp)[5]} << 16 | (*rtp)[6] << 8 | (*rtp)[7];
        EXPECT_EQ(timestamp, sequence * audio.size()) << "a device plays out by the samples sent before";
        EXPECT_EQ(xlsim::Bytes(rtp->begin() + 8, rtp->begin() + 12), xlsim::Bytes(4, 0)) << "SSRC 0";
        EXPECT_EQ(xlsim::Bytes(rtp->begin() + 12, rtp->end()), audio);
    }
    EXPECT_TRUE(peer->hangup()) << "a clean call, never received on";
    // The BYE reaches the simulator on its own time, so the count is polled rather than read once.
    EXPECT_TRUE(xltest::waitFor([&] { return byes() == 1; }));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(offer->port));
    EXPECT_FALSE(peer->put(packet(audio))) << "the call is over";
}

TEST_F(TalkDecoderTest, ATalkCallReceivesTheDevicesAudio) {
    auto peer = object<Quelto::VideoTalk::IVideoTalkPeer>("GB28181.VideoTalkPeer");
    xlsim::SimGbMedia speaker("127.0.0.1");
    answerWith(speaker);
    FrameSink sink;
    EXPECT_FALSE(peer->startRecv(sink.proc())) << "no call";
    Json::Value options;
    options["Type"] = "Talk";
    ASSERT_TRUE(peer->invite("0", options));
    const auto invite = requests("INVITE")[0];
    EXPECT_NE(invite.body.find("s=Talk"), std::string::npos);
    EXPECT_NE(invite.body.find("a=sendrecv"), std::string::npos);
    const auto offer = xlsim::sdpTarget(invite.body, "audio");
    ASSERT_TRUE(offer);
    ASSERT_TRUE(peer->startRecv(sink.proc()));
    // Registering the same callback twice is accepted but counts once: the first stop() below
    // removes it and the second finds nothing to remove.
    ASSERT_TRUE(peer->startRecv(sink.proc()));
    for (uint32_t t = 0; t < 3; ++t)
        speaker.sendRtp(*offer, 8, t * 160, true, xlsim::Bytes(160, 0x55));
    // Three packets are sent but two frames are enough, so the test does not depend on the last
    // one having come through.
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() >= 2; }));
    for (const auto& frame : sink.frames()) {
        ASSERT_TRUE(frame.valid());
        // Guards the read of four bytes from the raw buffer below.
        ASSERT_GE(frame.size(), 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.getBuffer()), 4), "QLAV") << "the private format";
    }
    EXPECT_TRUE(peer->stop(sink.proc()));
    EXPECT_FALSE(peer->stop(sink.proc()));
    EXPECT_TRUE(peer->hangup());
    EXPECT_TRUE(xltest::waitFor([&] { return byes() == 1; }));
}

TEST_F(TalkDecoderTest, ADecoderForwardsPacketsToThePortTheDeviceNamed) {
    auto decoder = object<Quelto::Media::IDevVideoDec>("GB28181", 1);
    ASSERT_TRUE(decoder);
    // Stopping an idle decoder succeeds, unlike hangup() on an idle talk peer, which returns
    // false.
    EXPECT_TRUE(decoder->stop()) << "nothing open";
    xlsim::SimGbMedia screen("127.0.0.1");
    answerWith(screen);
    ASSERT_TRUE(decoder->start());
    // A second start() while the call is up succeeds without a new INVITE.
    ASSERT_TRUE(decoder->start());
    ASSERT_EQ(requests("INVITE").size(), 1u);
    const auto invite = requests("INVITE")[0];
    EXPECT_NE(invite.firstLine.find(kChannel2Id), std::string::npos);
    // A result of 0 means the Subject begins with this id, not merely that it contains it.
    EXPECT_EQ(invite.header("Subject").find("34020000002000000001:"), 0u) << "we are the sender";
    const auto offer = xlsim::sdpTarget(invite.body);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->ip, kServerIp) << "the decoder's address too is our ServerIP";

    // This is already a whole RTP packet: 12 header bytes (type 96, sequence 1, SSRC 01020304) and
    // one payload byte. putPacket() adds no header and must not alter a byte, so the SSRC stays as
    // given although the answer named another in its y= line.
    auto datagram = packet({0x80, 0x60, 0, 1, 9, 9, 9, 9, 1, 2, 3, 4, 0xAB});
    EXPECT_TRUE(decoder->putPacket(datagram));
    uint16_t from = 0;
    const auto got = screen.receive(2s, &from);
    ASSERT_TRUE(got);
    EXPECT_EQ(from, offer->port) << "from the port of the offer";
    EXPECT_EQ(*got, xlsim::Bytes(datagram.bytes().begin(), datagram.bytes().end()));

    EXPECT_TRUE(decoder->stop());
    EXPECT_TRUE(xltest::waitFor([&] { return byes() == 1; }));
    EXPECT_FALSE(decoder->putPacket(datagram)) << "no destination";

    // Opened again and left open, the decoder's call ends with the client.
    ASSERT_TRUE(decoder->start());
    decoder.reset();
    client.reset();
    // One BYE came from the stop() above, the second from this call that nobody stopped.
    EXPECT_TRUE(xltest::waitFor([&] { return byes() == 2; }));
}

TEST_F(TalkDecoderTest, ADecoderThatIsNeverAnsweredFails) {
    // False without an answerInvite() leaves the INVITE without a final answer, so start() has to
    // give up by itself and report failure, after a single INVITE.
    sim->setInviteHook([](const xlsim::SipText&) { return false; });
    auto decoder = object<Quelto::Media::IDevVideoDec>("GB28181", 0);
    EXPECT_FALSE(decoder->start());
    EXPECT_EQ(requests("INVITE").size(), 1u);
    EXPECT_TRUE(decoder->stop());
}

}  // namespace
}  // namespace gbcomp
