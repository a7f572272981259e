// Which SSRC a stream's port follows: a slow camera's pauses between its bursts are not a stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestBytes.h"
#include "platform/media/RtpSourceFilter.h"

namespace {

using Quelto::Media::RtpSourceFilter;
using Verdict = RtpSourceFilter::Verdict;

constexpr uint16_t kPort = 5004;

Verdict put(RtpSourceFilter& filter, uint32_t ssrc, uint16_t sequence, uint64_t nowMs, uint16_t fromPort = kPort) {
    mediatest::RtpOptions options;
    options.ssrc = ssrc;
    return filter.put(mediatest::rtp(96, sequence, 0, false, mediatest::Bytes(8, 0), options), 0, fromPort, nowMs);
}

// A camera sends `frames` pictures, `packets` packets each at once, one every `intervalMs`; the next picture
// would come at the time returned.
uint64_t camera(RtpSourceFilter& filter, int frames, int packets, uint64_t intervalMs, uint16_t& sequence) {
    uint64_t nowMs = 1000;
    for (int frame = 0; frame < frames; ++frame, nowMs += intervalMs)
        for (int packet = 0; packet < packets; ++packet)
            EXPECT_EQ(put(filter, 0xCA3E0001, sequence++, nowMs), Verdict::take);
    return nowMs;
}

TEST(RtpSourceFilter, ASlowCamerasPauseBetweenBurstsIsNoStop) {
    // One picture a second, each of 60 packets at once: 300 ms into its pause, 8 packets of an SSRC injected
    // from its address and port must not take the stream, and the camera's next picture is still the stream.
    RtpSourceFilter filter;
    uint16_t sequence = 0;
    const uint64_t next = camera(filter, 10, 60, 1000, sequence);
    const uint64_t lastBurst = next - 1000;
    for (uint16_t i = 0; i < RtpSourceFilter::kSuccessorPackets; ++i)
        EXPECT_EQ(put(filter, 0xBAD00001, i, lastBurst + 300 + i), Verdict::held);
    EXPECT_EQ(filter.tick(lastBurst + 900), RtpSourceFilter::Tick::none);
    EXPECT_EQ(put(filter, 0xCA3E0001, sequence++, next), Verdict::take);
    EXPECT_EQ(filter.ssrc(), 0xCA3E0001u);
}

TEST(RtpSourceFilter, AnEncoderThatStartsOverIsFollowedAtEitherRate) {
    struct Case {
        int packets;
        uint64_t intervalMs;
    };
    for (const Case& c : {Case{5, 40}, Case{60, 1000}}) {
        SCOPED_TRACE(c.intervalMs);
        RtpSourceFilter filter;
        uint16_t sequence = 0;
        const uint64_t next = camera(filter, 10, c.packets, c.intervalMs, sequence);
        // The restart's key frame comes where the next picture would have.
        bool tookOver = false;
        for (uint16_t i = 0; i < RtpSourceFilter::kSuccessorPackets && !tookOver; ++i)
            tookOver = put(filter, 0x5EC0D001, i, next + i) == Verdict::tookOver;
        if (!tookOver)
            tookOver = filter.tick(next + RtpSourceFilter::kMaxSilenceMs) == RtpSourceFilter::Tick::tookOver;
        EXPECT_TRUE(tookOver);
        EXPECT_EQ(filter.ssrc(), 0x5EC0D001u);
        EXPECT_EQ(filter.released().size(), RtpSourceFilter::kSuccessorPackets);
    }
}

TEST(RtpSourceFilter, AFloodBetweenTwoPacketsOfTheCameraIsNoStop) {
    // A flood under another SSRC from the camera's address and port, more than can be held, between two of a
    // 25 fps camera's pictures: the camera's next picture is still the stream.
    RtpSourceFilter filter;
    uint16_t sequence = 0;
    const uint64_t next = camera(filter, 50, 5, 40, sequence);
    for (uint16_t i = 0; i < 2 * RtpSourceFilter::kMaxHeldPackets; ++i)
        EXPECT_NE(put(filter, 0xBAD00001, i, next - 30 + i / 64), Verdict::tookOver);
    EXPECT_EQ(put(filter, 0xCA3E0001, sequence++, next), Verdict::take);
    EXPECT_EQ(filter.ssrc(), 0xCA3E0001u);
}

TEST(RtpSourceFilter, ARestartsKeyFrameLargerThanWhatIsHeldStillTakesOver) {
    // The old SSRC stops; the new one's first picture is more packets than are held before the old one's
    // silence is long enough. It takes over then, with the first of them.
    RtpSourceFilter filter;
    uint16_t sequence = 0;
    const uint64_t next = camera(filter, 50, 5, 40, sequence);
    Verdict last = Verdict::held;
    uint16_t i = 0;
    for (; i < 4 * RtpSourceFilter::kMaxHeldPackets && last != Verdict::tookOver; ++i)
        last = put(filter, 0x5EC0D001, i, next + i / 8);
    EXPECT_EQ(last, Verdict::tookOver);
    EXPECT_EQ(filter.ssrc(), 0x5EC0D001u);
    ASSERT_FALSE(filter.released().empty());
    const std::vector<uint8_t>& first = filter.released().front();
    EXPECT_EQ((first[2] << 8) | first[3], 0);  // the key frame's start
    EXPECT_EQ(put(filter, 0x5EC0D001, i, next + i / 8), Verdict::take);
}

TEST(RtpSourceFilter, ASourceThatGoesOnAfterItsByeHasNotLeft) {
    // A BYE under the camera's SSRC (forged, or sent ahead of its last packets) while its packets go on
    // well after it: the stream is not gone. One that stops after its BYE is.
    for (const bool goesOn : {true, false}) {
        SCOPED_TRACE(goesOn);
        RtpSourceFilter filter;
        uint16_t sequence = 0;
        uint64_t nowMs = camera(filter, 50, 5, 40, sequence);
        EXPECT_FALSE(filter.bye(nowMs));
        const uint64_t byeMs = nowMs;
        RtpSourceFilter::Tick tick = RtpSourceFilter::Tick::none;
        for (; nowMs < byeMs + 2 * RtpSourceFilter::kByeGraceMs && tick == RtpSourceFilter::Tick::none; nowMs += 40) {
            if (goesOn) {
                EXPECT_EQ(put(filter, 0xCA3E0001, sequence++, nowMs), Verdict::take);
            }
            tick = filter.tick(nowMs);
        }
        EXPECT_EQ(tick, goesOn ? RtpSourceFilter::Tick::none : RtpSourceFilter::Tick::gone);
    }
}

}  // namespace

// The port a peer names: a peer behind a NAT, which never sends from it, is followed from wherever it sends; a
// sender on another port that came first gives way to the named port's packets, and is refused from then on;
// with an SSRC announced, only that SSRC takes over from the named port.
TEST(RtpSourceFilter, ThePortThePeerNamesWinsOnceItSendsAndIsNotNeededBehindANat) {
    constexpr uint16_t kOther = 40000;
    {
        RtpSourceFilter behindNat;
        behindNat.namePort(kPort);
        for (uint16_t i = 0; i < 20; ++i)
            EXPECT_EQ(put(behindNat, 0xCA3E0001, i, 1000 + 40 * i, kOther), Verdict::take);
    }
    {
        RtpSourceFilter filter;
        filter.namePort(kPort);
        EXPECT_EQ(put(filter, 0xBAD00001, 0, 1000, kOther), Verdict::take);
        EXPECT_EQ(put(filter, 0xCA3E0001, 0, 1010), Verdict::take);
        EXPECT_EQ(filter.ssrc(), 0xCA3E0001u);
        EXPECT_EQ(put(filter, 0xBAD00001, 1, 1020, kOther), Verdict::drop);
        EXPECT_EQ(put(filter, 0xCA3E0001, 1, 1050, kOther), Verdict::drop);
        EXPECT_EQ(put(filter, 0xCA3E0001, 2, 1060), Verdict::take);
    }
    {
        RtpSourceFilter announced;
        announced.announce(0xCA3E0001);
        announced.namePort(kPort);
        EXPECT_EQ(put(announced, 0xCA3E0001, 0, 1000, kOther), Verdict::take);
        EXPECT_EQ(put(announced, 0xBAD00001, 0, 1010), Verdict::drop);
        EXPECT_EQ(put(announced, 0xCA3E0001, 1, 1040, kOther), Verdict::take);
        EXPECT_EQ(announced.ssrc(), 0xCA3E0001u);
    }
}
