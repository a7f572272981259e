// Live streams of a simulated GB/T 28181 device as a host receives them.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "ComponentTestSupport.h"
#include "TestContent.h"
#include "base/MediaPortPool.h"
#include "xenolink/IStreamSource.h"

namespace gbcomp {
namespace {

using Quelto::Media::kStreamExtra;
using Quelto::Media::kStreamMain;
using Quelto::Stream::IStreamSource;

std::vector<std::string> decodedPictures(const std::filesystem::path& stream) {
    const auto sums = std::filesystem::path(stream).replace_extension(".framemd5");
    xlsim::runFfmpeg({"-f", "h264", "-i", stream.string(), "-map", "0:v", "-f", "framemd5", sums.string()});
    std::ifstream in(sums);
    std::vector<std::string> pictures;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            pictures.push_back(line.substr(line.rfind(',') + 1));
    return pictures;
}

class LiveStreamTest : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        registerDevice();
        makeClient();
        ASSERT_TRUE(client->login());
    }
    Quelto::Component::TComPtr<IStreamSource> live(int channel, Quelto::Media::StreamType type = kStreamMain) {
        return object<IStreamSource>("GB28181.MediaRealStream", channel, type, std::string());
    }
    // Where the INVITE to `channelId` asks for the media, and its call.
    std::optional<std::pair<xlsim::MediaTarget, std::string>> inviteTo(const std::string& channelId) {
        for (const auto& invite : requests("INVITE"))
            if (invite.firstLine.find("sip:" + channelId + "@") != std::string::npos)
                if (auto target = xlsim::sdpTarget(invite.body))
                    return std::make_pair(*target, invite.header("Call-ID"));
        return std::nullopt;
    }
    // The SSRC that the INVITE of `callId` gives the device in its "y=" line, and the device's answer repeats:
    // the one a device sends under.
    uint32_t ssrcOf(const std::string& callId) {
        for (const auto& invite : requests("INVITE"))
            if (const size_t y = invite.body.find("y="); invite.header("Call-ID") == callId && y != std::string::npos)
                return static_cast<uint32_t>(std::stoul(invite.body.substr(y + 2, 10)));
        ADD_FAILURE() << "no INVITE of " << callId;
        return 0;
    }
    size_t byesFor(const std::string& callId) {
        size_t n = 0;
        for (const auto& bye : requests("BYE"))
            n += bye.header("Call-ID") == callId ? 1 : 0;
        return n;
    }
};

TEST_F(LiveStreamTest, AProgramStreamThatFfmpegWroteDecodesToTheSourcesPictures) {
    xlsim::TemporaryFolder folder;
    const auto h264 = xlsim::makeH264(folder.path(), {.width = 352, .height = 288, .seconds = 2, .keyInterval = 25});
    const auto psPath = folder.path() / "camera.mpg";
    xlsim::runFfmpeg({"-f", "h264", "-r", "25", "-i", h264.string(), "-c", "copy", "-f", "vob", psPath.string()});
    const std::vector<std::string> source = decodedPictures(h264);
    ASSERT_GE(source.size(), 50u);
    std::vector<xlsim::PsUnit> units = xlsim::cutProgramStream(xlsim::readFile(psPath));
    ASSERT_GT(units.size(), 5u);
    // A live frame leaves at the next time stamp: two closing units let the last picture out.
    units.push_back(xlsim::closingUnit(units));
    units.push_back(xlsim::closingUnit(units));

    auto source0 = live(0);
    ASSERT_TRUE(source0);
    FrameSink sink;
    ASSERT_TRUE(source0->start(sink.proc()));
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->first.ip, kServerIp) << "where the device is to send: our ServerIP";
    EXPECT_TRUE(RPC::MediaPortPool::instance().held(invite->first.port));

    xlsim::SimGbMedia camera("127.0.0.1");
    for (size_t i = 0; i < units.size(); ++i) {
        camera.sendUnit(invite->first, units[i], ssrcOf(invite->second));
        if (i % 10 == 9) {  // a camera's pace, loosely
            ASSERT_TRUE(xltest::waitFor([&] { return sink.count() + 1 >= i; }));
        }
    }
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() >= source.size(); }, 10s))
        << sink.count() << " of " << source.size();
    ASSERT_TRUE(source0->stop(sink.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return byesFor(invite->second) == 1; }));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port + 1));

    xlsim::Bytes elementary;
    for (const auto& frame : sink.frames()) {
        ASSERT_TRUE(frame.valid());
        EXPECT_EQ(frame.getChannel(), 0);
        elementary.insert(elementary.end(), frame.bytes().begin(), frame.bytes().end());
    }
    const auto out = folder.path() / "received.h264";
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(elementary.data()), static_cast<std::streamsize>(elementary.size()));
    EXPECT_EQ(decodedPictures(out), source);
}

TEST_F(LiveStreamTest, TwoChannelsAnsweredInReverseOrderEachGetTheirOwnStreamAndBye) {
    std::mutex heldLock;
    std::vector<std::string> held;
    sim->setInviteHook([&](const xlsim::SipText& invite) {
        std::lock_guard lock(heldLock);
        held.push_back(invite.header("Call-ID"));
        return false;
    });
    auto first = live(0);
    auto second = live(1);
    FrameSink sink0, sink1;
    bool started0 = false, started1 = false;
    std::thread a([&] { started0 = first->start(sink0.proc()); });
    std::thread b([&] { started1 = second->start(sink1.proc()); });
    ASSERT_TRUE(xltest::waitFor([&] {
        std::lock_guard lock(heldLock);
        return held.size() == 2;
    }));
    const auto invite0 = inviteTo(kChannelId);
    const auto invite1 = inviteTo(kChannel2Id);
    ASSERT_TRUE(invite0 && invite1);
    sim->answerInvite(invite1->second);
    sim->answerInvite(invite0->second);
    a.join();
    b.join();
    ASSERT_TRUE(started0 && started1);

    xlsim::SimGbMedia camera("127.0.0.1");
    for (uint32_t t = 3600; t <= 5 * 3600; t += 3600) {
        camera.sendUnit(invite0->first, pictureUnit(t), ssrcOf(invite0->second));
        camera.sendUnit(invite1->first, pictureUnit(t + 1), ssrcOf(invite1->second));
        camera.sendUnit(invite1->first, pictureUnit(t + 2), ssrcOf(invite1->second));
    }
    ASSERT_TRUE(xltest::waitFor([&] { return sink0.count() >= 4 && sink1.count() >= 8; }));
    for (const auto& frame : sink0.frames())
        EXPECT_EQ(frame.getChannel(), 0);
    for (const auto& frame : sink1.frames())
        EXPECT_EQ(frame.getChannel(), 1);
    EXPECT_LT(sink0.count(), 6u) << "only its own channel's pictures";

    ASSERT_TRUE(second->stop(sink1.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return byesFor(invite1->second) == 1; }));
    EXPECT_EQ(byesFor(invite0->second), 0u);
    ASSERT_TRUE(first->stop(sink0.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return byesFor(invite0->second) == 1; }));
}

TEST_F(LiveStreamTest, WhatTheDeviceSendsBeforeItsAnswerArrivesAndStrangersAreNotHeard) {
    std::string held;
    sim->setInviteHook([&](const xlsim::SipText& invite) {
        held = invite.header("Call-ID");
        return false;
    });
    auto source = live(0);
    FrameSink sink;
    bool started = false;
    std::thread starting([&] { started = source->start(sink.proc()); });
    ASSERT_TRUE(xltest::waitFor([&] { return inviteTo(kChannelId).has_value(); }));
    const auto invite = inviteTo(kChannelId);
    xlsim::SimGbMedia camera("127.0.0.1");
    xlsim::SimGbMedia stranger("127.0.0.9");
    for (uint32_t t = 3600; t <= 3 * 3600; t += 3600) {
        stranger.sendUnit(invite->first, pictureUnit(t + 10));
        camera.sendUnit(invite->first, pictureUnit(t));
    }
    // Every picture, the last at its marker.
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() == 3; })) << "the first pictures, before the answer";
    sim->answerInvite(held);
    starting.join();
    ASSERT_TRUE(started);
    EXPECT_FALSE(xltest::waitFor([&] { return sink.count() > 3; }, 300ms)) << "the stranger's pictures are dropped";
    EXPECT_TRUE(source->stop(sink.proc()));
}

// A sender on the device's own address, from another port and under another SSRC or the stream's own, sends its
// own pictures into the stream, as fast as 500 packets a second: the host gets the device's pictures, each whole,
// and none of its.
TEST_F(LiveStreamTest, AStrangerOnTheDevicesAddressLeavesTheStreamExact) {
    auto source = live(0);
    FrameSink sink;
    ASSERT_TRUE(source->start(sink.proc()));
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);
    // The device sends under the SSRC that the INVITE asked for and its answer repeats (its "y=" line).
    const auto offers = requests("INVITE");
    const std::string& offer = offers.back().body;
    const size_t y = offer.find("y=");
    ASSERT_NE(y, std::string::npos);
    const auto ssrc = static_cast<uint32_t>(std::stoul(offer.substr(y + 2, 10)));

    xlsim::SimGbMedia camera("127.0.0.1", 15060);  // the port its answer names
    // Before the stream's first packets, a sender of its SSRC on its address cannot be told from the device;
    // once the stream has begun, it can.
    camera.sendUnit(invite->first, pictureUnit(3600), ssrc);
    camera.sendUnit(invite->first, pictureUnit(2 * 3600), ssrc);
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() >= 1; }));
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread stranger([&] {
        xlsim::SimGbMedia neighbour("127.0.0.1");
        for (uint32_t t = 1; !stop; t += 3600, ++sent) {
            neighbour.sendUnit(invite->first, {t, gbtest::accessUnit(gbtest::nextPicture(), t)}, ssrc + sent % 2);
            std::this_thread::sleep_for(2ms);
        }
    });
    constexpr uint32_t kPictures = 40;
    for (uint32_t i = 3; i <= kPictures; ++i) {
        camera.sendUnit(invite->first, pictureUnit(i * 3600), ssrc);
        std::this_thread::sleep_for(5ms);
    }
    const bool all = xltest::waitFor([&] { return sink.count() >= kPictures - 1; });
    // On a loaded machine the stranger may have sent less than the device meanwhile: it goes on until it has
    // sent its share, which must change nothing either.
    EXPECT_TRUE(xltest::waitFor([&] { return sent.load() > 50; }));
    stop = true;
    stranger.join();
    EXPECT_TRUE(all) << sink.count() << " of the device's " << kPictures << " pictures";
    for (const auto& frame : sink.frames())
        EXPECT_EQ(gbtest::bytesOf(frame), gbtest::keyPicture()) << "a picture that is not the device's, or torn";
    EXPECT_LE(sink.count(), kPictures);
    EXPECT_TRUE(source->stop(sink.proc()));
}

// A sender on the device's own address, from a port other than the one its answer named and under another SSRC,
// sends its own pictures from the moment the answer is taken up, while the device's media, under the answer's SSRC
// and from another port too, begins a second later: the host gets every picture of the device's and none of its.
TEST_F(LiveStreamTest, AStrangerBeforeTheDevicesFirstPacketIsNotRecorded) {
    auto source = live(0);
    FrameSink sink;
    // The start returns once the receiver has the answer.
    ASSERT_TRUE(source->start(sink.proc()));
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);
    const uint32_t ssrc = ssrcOf(invite->second);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Key pictures of its own, which a host would record.
    xlsim::Bytes strangers = gbtest::keyPicture();
    strangers.back() = 0x9F;
    std::thread stranger([&] {
        xlsim::SimGbMedia neighbour("127.0.0.1");
        for (uint32_t t = 1; !stop; t += 3600, ++sent) {
            neighbour.sendUnit(invite->first, {t, gbtest::accessUnit(strangers, t)}, ssrc + 1);
            std::this_thread::sleep_for(2ms);
        }
    });
    ASSERT_TRUE(xltest::waitFor([&] { return sent.load() > 20; }));
    std::this_thread::sleep_for(1s);        // the device's media begins a second after its answer, as the case has it
    xlsim::SimGbMedia camera("127.0.0.1");  // not the port its answer names
    constexpr uint32_t kPictures = 40;
    for (uint32_t i = 1; i <= kPictures; ++i) {
        camera.sendUnit(invite->first, pictureUnit(i * 3600), ssrc);
        std::this_thread::sleep_for(5ms);
    }
    const bool all = xltest::waitFor([&] { return sink.count() >= kPictures; });
    xltest::waitToSeeNothingHappen(200ms);
    stop = true;
    stranger.join();
    EXPECT_TRUE(all) << sink.count() << " of the device's " << kPictures << " pictures";
    const auto frames = sink.frames();
    const auto foreign = std::count_if(
        frames.begin(), frames.end(), [](const auto& frame) { return gbtest::bytesOf(frame) != gbtest::keyPicture(); });
    EXPECT_EQ(foreign, 0) << "pictures that are not the device's, or torn, of " << frames.size();
    EXPECT_EQ(frames.size(), kPictures);
    EXPECT_TRUE(source->stop(sink.proc()));
}

TEST_F(LiveStreamTest, AStopAfterTheDeviceLeftStillEndsTheDialogAndFreesThePorts) {
    auto source = live(0);
    FrameSink sink;
    ASSERT_TRUE(source->start(sink.proc()));
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);
    ASSERT_EQ(sim->registerWith(0), 200);
    ASSERT_TRUE(xltest::waitFor([] { return !RPC::GB28181::CDeviceManage::instance()->getDeviceByID(kDeviceId); }));
    EXPECT_TRUE(source->stop(sink.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return byesFor(invite->second) == 1; }));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port + 1));
}

TEST_F(LiveStreamTest, TheDevicesByeEndsTheStreamAtOnceAsALostStreamEnds) {
    auto source = live(0);
    FrameSink sink;
    ASSERT_TRUE(source->start(sink.proc()));
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);
    ASSERT_TRUE(sim->waitForRequests("ACK", 1));
    xlsim::SimGbMedia camera("127.0.0.1");
    camera.sendUnit(invite->first, pictureUnit(3600), ssrcOf(invite->second));
    camera.sendUnit(invite->first, pictureUnit(7200), ssrcOf(invite->second));
    ASSERT_TRUE(xltest::waitFor([&] { return sink.count() == 2; }));

    ASSERT_EQ(sim->bye(invite->second), 200);
    // Well before the sixty seconds of silence that would tell the same.
    ASSERT_TRUE(xltest::waitFor([&] { return sink.emptyCount() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(sink.count(), 3u);
    EXPECT_TRUE(source->stop(sink.proc()));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port + 1));
    // The host may open the stream again; the dialog the device ended gets no BYE of ours.
    ASSERT_TRUE(source->start(sink.proc()));
    EXPECT_EQ(requests("INVITE").size(), 2u);
    EXPECT_TRUE(source->stop(sink.proc()));
    EXPECT_TRUE(sim->waitForRequests("BYE", 1));
    EXPECT_EQ(byesFor(invite->second), 0u);
}

TEST_F(LiveStreamTest, CallbacksShareOneStreamAndTheExtraStreamIsTheMainOne) {
    auto main = live(0);
    auto extra = live(0, kStreamExtra);
    FrameSink a, b, c;
    ASSERT_TRUE(main->start(a.proc()));
    ASSERT_TRUE(main->start(a.proc())) << "once attached is attached";
    ASSERT_TRUE(extra->start(b.proc()));
    ASSERT_TRUE(main->start(c.proc()));
    EXPECT_EQ(requests("INVITE").size(), 1u);
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);

    xlsim::SimGbMedia camera("127.0.0.1");
    camera.sendUnit(invite->first, pictureUnit(3600), ssrcOf(invite->second));
    camera.sendUnit(invite->first, pictureUnit(7200), ssrcOf(invite->second));
    ASSERT_TRUE(xltest::waitFor([&] { return a.count() >= 1 && b.count() >= 1 && c.count() >= 1; }));

    EXPECT_FALSE(main->stop(FrameSink().proc())) << "never attached";
    {
        // 32 places: a callback beyond them is refused and the stream goes on for the others.
        std::vector<std::unique_ptr<FrameSink>> more(29);
        for (auto& sink : more) {
            sink = std::make_unique<FrameSink>();
            ASSERT_TRUE(main->start(sink->proc()));
        }
        FrameSink refused;
        EXPECT_FALSE(main->start(refused.proc()));
        for (auto& sink : more)
            EXPECT_TRUE(main->stop(sink->proc()));
    }
    EXPECT_TRUE(main->stop(a.proc()));
    EXPECT_TRUE(extra->stop(b.proc()));
    EXPECT_EQ(requests("BYE").size(), 0u);
    EXPECT_TRUE(main->stop(c.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return byesFor(invite->second) == 1; }));
}

// Stops its stream from inside its first frame. The test waits for `done`: until then the callback is still
// inside the stop, and the stopper must outlive it.
struct SelfStopper {
    using Proc = Quelto::Stream::IStreamSource::FrameProc;
    Proc proc() { return Proc(&SelfStopper::onFrame, this); }
    void onFrame(const Quelto::Stream::CMediaFrame&) {
        if (!stopping.exchange(true)) {
            result = source->stop(proc());
            done = true;
        }
    }
    IStreamSource* source = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<bool> result{false};
    std::atomic<bool> done{false};
};

TEST_F(LiveStreamTest, ACallbackMayStopTheStreamFromInsideItself) {
    auto source = live(0);
    SelfStopper stopper;
    stopper.source = source.get();
    ASSERT_TRUE(source->start(stopper.proc()));
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);
    xlsim::SimGbMedia camera("127.0.0.1");
    camera.sendUnit(invite->first, pictureUnit(3600), ssrcOf(invite->second));
    camera.sendUnit(invite->first, pictureUnit(7200), ssrcOf(invite->second));
    ASSERT_TRUE(xltest::waitFor([&] { return stopper.done.load(); }));
    EXPECT_TRUE(stopper.result);
    EXPECT_TRUE(xltest::waitFor([&] { return byesFor(invite->second) == 1; }));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port));
}

TEST_F(LiveStreamTest, AnUnansweredStartFailsAndALateAnswerIsEndedWithBye) {
    sim->setInviteHook([](const xlsim::SipText&) { return false; });
    auto source = live(0);
    FrameSink sink;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(source->start(sink.proc()));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1900ms);
    const auto invite = inviteTo(kChannelId);
    ASSERT_TRUE(invite);
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port));

    sim->answerInvite(invite->second);
    EXPECT_TRUE(sim->waitForRequests("ACK", 1));
    EXPECT_TRUE(xltest::waitFor([&] { return byesFor(invite->second) == 1; }));
    // Nothing stayed attached: the next start opens a new call.
    sim->setInviteHook({});
    EXPECT_TRUE(source->start(sink.proc()));
    EXPECT_EQ(requests("INVITE").size(), 2u);
    EXPECT_TRUE(source->stop(sink.proc()));
}

TEST_F(LiveStreamTest, ReleasingTheClientDuringAStreamSendsBye) {
    auto source = live(1);
    FrameSink sink;
    ASSERT_TRUE(source->start(sink.proc()));
    const auto invite = inviteTo(kChannel2Id);
    ASSERT_TRUE(invite);
    source.reset();
    client.reset();
    EXPECT_TRUE(xltest::waitFor([&] { return byesFor(invite->second) == 1; }));
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(invite->first.port));
}

}  // namespace
}  // namespace gbcomp
