// Which SSRC a stream's port follows: a slow camera's pauses between its bursts are not a stop.
#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define XL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define XL_SANITIZER_HEAP 1
#endif
#endif
#ifdef XL_SANITIZER_HEAP
// The sanitizers' allocators, which take glibc's place, count what they hand out (their allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <cstdint>
#include <optional>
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
    constexpr size_t floodPackets = 2 * RtpSourceFilter::kMaxHeldPackets;
    for (size_t i = 0; i < floodPackets; ++i)
        EXPECT_NE(put(filter, 0xBAD00001, static_cast<uint16_t>(i), next - 30 + i * 16 / floodPackets),
                  Verdict::tookOver);
    EXPECT_EQ(put(filter, 0xCA3E0001, sequence++, next), Verdict::take);
    EXPECT_EQ(filter.ssrc(), 0xCA3E0001u);
}

// The bytes the heap has handed out and not had back; a sanitizer's allocator keeps its own count.
size_t allocatedBytes() {
#ifdef XL_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

TEST(RtpSourceFilter, WhatAFloodOfLargeDatagramsMadeItHoldIsLetGo) {
    // 16 MiB of 60,000-byte datagrams under another SSRC, then the camera goes on: the room they took is not
    // kept for the stream's life (a thousand streams would keep gigabytes).
    RtpSourceFilter filter;
    uint16_t sequence = 0;
    const uint64_t next = camera(filter, 50, 5, 40, sequence);
    const size_t before = allocatedBytes();
    mediatest::RtpOptions options;
    options.ssrc = 0xBAD00001;
    mediatest::Bytes large = mediatest::rtp(96, 0, 0, false, mediatest::Bytes(60000, 0), options);
    for (size_t i = 0; i < RtpSourceFilter::kMaxHeldBytes / large.size() + 8; ++i)
        EXPECT_NE(filter.put(large, 0, kPort, next - 30), Verdict::tookOver);
    EXPECT_GT(allocatedBytes(), before + RtpSourceFilter::kMaxHeldBytes / 2);
    EXPECT_EQ(put(filter, 0xCA3E0001, sequence++, next), Verdict::take);
    EXPECT_LT(allocatedBytes(), before + (size_t{4} << 20));
}

// An encoder that restarts is judged by how its source has paused lately: a stall seconds ago does not make
// its successor wait, and every packet held while the old SSRC stays silent is handed on, however many.
TEST(RtpSourceFilter, ARestartIsJudgedByTheRecentPausesAndLosesNothing) {
    struct Case {
        const char* name;
        uint64_t pauseMs;         // the camera's stall, some time before the restart
        uint64_t afterPauseMs;    // how long it sent as usual since
        uint16_t keyPackets;      // the restart's key frame, sent over 100 ms
        uint64_t tookOverWithin;  // of the old SSRC's last packet
        uint64_t spacingMs = 0;   // since the stall, between a picture's packets: 8 paces them evenly
        int lostEvery = 0;        // since the stall, one picture in this many lost on the way
    };
    const Case cases[] = {
        {"a restart 1.6 s after a 3 s pause", 3000, 1600, 200, 200},
        {"a key frame of more packets than are usually held", 0, 2000, 1200, 200},
        {"both", 3000, 1600, 1200, 200},
        {"a camera that paces its packets evenly, 1.6 s after a 3 s pause", 3000, 1600, 200, 200, 8},
        {"a lossy camera, one picture in five lost", 3000, 1600, 200, 300, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtpSourceFilter filter;
        uint16_t sequence = 0;
        uint64_t nowMs = camera(filter, 50, 5, 40, sequence) + c.pauseMs;
        for (const uint64_t end = nowMs + c.afterPauseMs; nowMs < end; nowMs += 40)
            for (uint64_t packet = 0; packet < 5 && (c.lostEvery == 0 || nowMs / 40 % c.lostEvery != 0); ++packet)
                ASSERT_EQ(put(filter, 0xCA3E0001, sequence++, nowMs + packet * c.spacingMs), Verdict::take);
        const uint64_t lastOld = nowMs - 40 + 4 * c.spacingMs;
        // The new SSRC: its key frame, then pictures of 5 packets at 25 fps; the host gets each packet once.
        std::vector<uint16_t> handedOn;
        std::optional<uint64_t> tookOverAt;
        uint16_t next = 0;
        const auto send = [&](uint64_t at) {
            const Verdict verdict = put(filter, 0x5EC0D001, next, at);
            if (verdict == Verdict::tookOver) {
                tookOverAt = at;
                for (const std::vector<uint8_t>& packet : filter.released())
                    handedOn.push_back(static_cast<uint16_t>(packet[2] << 8 | packet[3]));
            } else if (verdict == Verdict::take) {
                handedOn.push_back(next);
            }
            ++next;
        };
        for (uint16_t i = 0; i < c.keyPackets; ++i)
            send(nowMs + i * 100u / c.keyPackets);
        for (uint64_t at = nowMs + 120; at < nowMs + 3000; at += 40)
            for (int packet = 0; packet < 5; ++packet)
                send(at);
        ASSERT_TRUE(tookOverAt);
        EXPECT_LE(*tookOverAt - lastOld, c.tookOverWithin);
        ASSERT_EQ(handedOn.size(), next) << "no packet of the restart lost";
        for (uint16_t i = 0; i < next; ++i)
            ASSERT_EQ(handedOn[i], i);
    }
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
