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
#include <ostream>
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

// Who may send on the device's address, and when, as a device's and a stranger's datagrams and the device's BYE
// reach one stream's port: the host gets every packet of the device's, none of a stranger's, and the stream
// ends by BYE within 2 s (or once what is held is taken) or not at all.
namespace {

constexpr uint32_t kDevice = 0xCA3E0001, kRestarted = 0x5EC0D001, kStranger = 0xBAD00001, kUnanswered = 0x0E1E0001;
constexpr uint16_t kNat = 40000, kNatLater = 40002;

struct Event {
    uint64_t atMs;
    // A report is the device's RTCP from the port it names for it, which vouches for the SSRC.
    enum Kind { packet, bye, report } kind = packet;
    uint16_t port = kPort;
    uint32_t ssrc = kDevice;
    uint16_t sequence = 0;
};
using Script = std::vector<Event>;
struct Packet {
    uint32_t ssrc;
    uint16_t sequence;
    bool operator==(const Packet&) const = default;
};
void PrintTo(const Packet& packet, std::ostream* out) {
    *out << std::hex << packet.ssrc << std::dec << ':' << packet.sequence;
}
using Packets = std::vector<Packet>;

// `count` packets from `port`, one every `intervalMs` from `atMs`, numbered from `first`; every `lostEvery`th
// lost on the way.
Script run(uint16_t port, uint32_t ssrc, uint16_t first, int count, uint64_t atMs, uint64_t intervalMs,
           int lostEvery = 0) {
    Script script;
    for (int i = 0; i < count; ++i)
        if (lostEvery == 0 || i % lostEvery != lostEvery - 1)
            script.push_back({atMs + i * intervalMs, Event::packet, port, ssrc, static_cast<uint16_t>(first + i)});
    return script;
}
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Packets `first` to `first + count - 1` of `ssrc`, in order, leaving out every `lostEvery`th as run does.
Packets packets(uint32_t ssrc, uint16_t first, int count, int lostEvery = 0) {
    Packets all;
    for (int i = 0; i < count; ++i)
        if (lostEvery == 0 || i % lostEvery != lostEvery - 1)
            all.push_back({ssrc, static_cast<uint16_t>(first + i)});
    return all;
}
Packets operator+(Packets a, const Packets& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 50 packets of a 25 fps device from its named port, whose packet `late` comes `lateMs` after the BYE that
// follows its last one by 1 ms.
Script byeWithStraggler(uint16_t late, uint64_t lateMs) {
    Script script;
    for (const Event& e : run(kPort, kDevice, 0, 50, 1000, 40))
        if (e.sequence != late)
            script.push_back(e);
    const uint64_t byeMs = 1000 + 49 * 40 + 1;
    script.push_back({byeMs, Event::bye});
    script.push_back({byeMs + lateMs, Event::packet, kPort, kDevice, late});
    return script;
}

}  // namespace

TEST(RtpSourceFilter, TheDevicesPacketsAloneFromWhereverItsAddressSendsThem) {
    constexpr uint64_t kGrace = RtpSourceFilter::kPortGraceMs;
    struct Case {
        const char* name;
        Script script;
        Packets handedOn;  // in the order the host gets them
        bool ends = false;
        std::optional<uint32_t> announced = std::nullopt;
        bool hinted = false;           // the port only hinted, not named
        bool vouched = false;          // the announced SSRC vouched for, as a GB/T 28181 answer's is
        uint64_t endsWithinMs = 2000;  // of the BYE
        std::optional<uint64_t> firstByMs = std::nullopt;  // the first packet handed on by then
    };
    const Case cases[] = {
        // Legitimate peers.
        {"the device alone", run(kPort, kDevice, 0, 100, 1000, 40), packets(kDevice, 0, 100)},
        {"behind a NAT, from another port", run(kNat, kDevice, 0, 100, 1000, 40), packets(kDevice, 0, 100)},
        {"behind a NAT, slow and lossy: a picture a second, every third lost", run(kNat, kDevice, 0, 12, 1000, 1000, 3),
         packets(kDevice, 0, 12, 3)},
        {"a NAT that maps the flow anew in the middle of the stream",
         run(kPort, kDevice, 0, 50, 1000, 40) + run(kNat, kDevice, 50, 150, 3000, 40), packets(kDevice, 0, 200)},
        {"a camera that reopens its socket after half a second",
         run(kPort, kDevice, 0, 50, 1000, 40) + run(kNat, kDevice, 50, 150, 3500, 40), packets(kDevice, 0, 200)},
        {"behind a NAT that maps the flow anew",
         run(kNat, kDevice, 0, 150, 1000, 40) + run(kNatLater, kDevice, 150, 150, 7000, 40), packets(kDevice, 0, 300)},
        {"behind a NAT that maps the flow anew within the grace",
         run(kNat, kDevice, 0, 20, 1000, 40) + run(kNatLater, kDevice, 20, 130, 1800, 40), packets(kDevice, 0, 150)},
        {"a restart under a new SSRC", run(kPort, kDevice, 0, 50, 1000, 40) + run(kPort, kRestarted, 0, 100, 3260, 40),
         packets(kDevice, 0, 50) + packets(kRestarted, 0, 100)},
        {"a BYE, one packet 150 ms behind it", byeWithStraggler(45, 150),
         packets(kDevice, 0, 45) + packets(kDevice, 46, 4) + packets(kDevice, 45, 1), true},
        {"a BYE, one packet 250 ms behind it", byeWithStraggler(45, 250),
         packets(kDevice, 0, 45) + packets(kDevice, 46, 4) + packets(kDevice, 45, 1), true},
        {"a BYE, its last packets just behind it", byeWithStraggler(49, 5), packets(kDevice, 0, 50), true},
        // Hostile ones.
        {"a stranger on the device's address before the device's first packet",
         run(kNat, kStranger, 0, 3000, 1000, 1) + run(kPort, kDevice, 0, 100, 2000, 40), packets(kDevice, 0, 100)},
        {"strangers interleaved while the named port speaks, one of them under its SSRC in sequence",
         run(kPort, kDevice, 0, 150, 1000, 40) + run(kNat, kStranger, 0, 300, 1010, 20) +
             run(kNatLater, kDevice, 1, 148, 1020, 40),
         packets(kDevice, 0, 150)},
        {"a stranger on the named port while the announced SSRC comes from another",
         run(kNat, kDevice, 0, 150, 1000, 40) + run(kPort, kStranger, 0, 150, 1010, 40), packets(kDevice, 0, 150),
         false, kDevice},
        {"a hinted port: another port first, then the hinted one",
         run(kNat, kStranger, 0, 5, 1000, 40) + run(kPort, kDevice, 0, 20, 1200, 40) +
             run(kNat, kStranger, 5, 20, 1210, 40),
         packets(kStranger, 0, 5) + packets(kDevice, 0, 20), false, std::nullopt, true},
        {"a stranger on the device's address first, then the device behind a NAT, vouched for by its reports",
         run(kNatLater, kStranger, 0, 3000, 1000, 1) + Script{{1500, Event::report}} +
             run(kNat, kDevice, 0, 100, 2000, 40),
         packets(kDevice, 0, 100), false, std::nullopt, false, false, 2000, 2000},
        {"a stranger on the device's address first, then the device behind a NAT under the answer's SSRC",
         run(kNatLater, kStranger, 0, 3000, 1000, 1) + run(kNat, kDevice, 0, 100, 1500, 40), packets(kDevice, 0, 100),
         false, kDevice, false, true, 2000, 1500},
        {"a stranger's BYE while it is held, then the named port",
         run(kNat, kStranger, 0, 50, 1000, 10) + Script{{1500, Event::bye, kNat, kStranger}} +
             run(kPort, kDevice, 0, 100, 2000, 40),
         packets(kDevice, 0, 100)},
        {"behind a NAT, a short stream whose BYE comes while it is held",
         run(kNat, kDevice, 0, 25, 1000, 40) + Script{{1961, Event::bye}}, packets(kDevice, 0, 25), true, std::nullopt,
         false, false, kGrace},
        {"behind a NAT, its reports from the named port vouch for it",
         Script{{1000, Event::report}} + run(kNat, kDevice, 0, 25, 1010, 40) + Script{{1971, Event::bye}},
         packets(kDevice, 0, 25), true, std::nullopt, false, false, 2000, 1010},
        {"behind a NAT, its first report after its first packets",
         run(kNat, kDevice, 0, 25, 1000, 40) + Script{{1100, Event::report}}, packets(kDevice, 0, 25), false,
         std::nullopt, false, false, 2000, 1100},
        {"behind a NAT, the answer's SSRC from another port", run(kNat, kDevice, 0, 100, 1000, 40),
         packets(kDevice, 0, 100), false, kDevice, false, true, 2000, 1000},
        {"a forged BYE while the device goes on", run(kPort, kDevice, 0, 100, 1000, 40) + Script{{2001, Event::bye}},
         packets(kDevice, 0, 100)},
        // A GB/T 28181 answer: its port only hinted, its SSRC vouched for. Legitimate devices.
        {"answered: the answer's SSRC from the hinted port", run(kPort, kDevice, 0, 100, 1000, 40),
         packets(kDevice, 0, 100), false, kDevice, true, true, 2000, 1000},
        {"answered: the answer's SSRC from another port", run(kNat, kDevice, 0, 100, 1000, 40),
         packets(kDevice, 0, 100), false, kDevice, true, true, 2000, 1000},
        {"answered: behind a NAT, another SSRC than the answer's from another port",
         run(kNat, kUnanswered, 0, 150, 1000, 40), packets(kUnanswered, 0, 150), false, kDevice, true, true, 2000,
         1000 + kGrace},
        {"answered: an encoder that starts over, from another port",
         run(kNat, kDevice, 0, 50, 1000, 40) + run(kNat, kRestarted, 0, 100, 3260, 40),
         packets(kDevice, 0, 50) + packets(kRestarted, 0, 100), false, kDevice, true, true},
        {"answered: slow and lossy from another port, a picture a second, every third lost",
         run(kNat, kDevice, 0, 12, 1000, 1000, 3), packets(kDevice, 0, 12, 3), false, kDevice, true, true, 2000, 1000},
        // Hostile ones.
        {"answered: a stranger on the device's address before the device's first packet, from the hinted port",
         run(kNat, kStranger, 0, 3000, 1000, 1) + run(kPort, kDevice, 0, 100, 2000, 40), packets(kDevice, 0, 100),
         false, kDevice, true, true},
        {"answered: a stranger on the device's address before the device's first packet, from another port",
         run(kNatLater, kStranger, 0, 3000, 1000, 1) + run(kNat, kDevice, 0, 100, 2000, 40), packets(kDevice, 0, 100),
         false, kDevice, true, true, 2000, 2000},
        {"answered: a stranger for longer than the grace, then the device from another port",
         run(kNatLater, kStranger, 0, 6000, 1000, 1) + run(kNat, kDevice, 0, 100, 4500, 40),
         packets(kStranger, 0, 3501) + packets(kDevice, 0, 100), false, kDevice, true, true},
        {"answered: strangers interleaved once the device is heard, on the hinted port and others",
         run(kNat, kDevice, 0, 150, 1000, 40) + run(kNatLater, kStranger, 0, 300, 1010, 20) +
             run(kPort, kStranger, 0, 150, 1020, 40),
         packets(kDevice, 0, 150), false, kDevice, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = c.script;
        std::stable_sort(script.begin(), script.end(), [](const Event& a, const Event& b) { return a.atMs < b.atMs; });
        RtpSourceFilter filter;
        filter.announce(c.announced);
        if (c.vouched)
            filter.vouch(*c.announced, 0);
        if (c.hinted)
            filter.hintPort(kPort);
        else
            filter.namePort(kPort);
        Packets handedOn;
        const auto release = [&] {
            for (const std::vector<uint8_t>& packet : filter.released())
                handedOn.push_back(
                    {static_cast<uint32_t>(packet[8] << 24 | packet[9] << 16 | packet[10] << 8 | packet[11]),
                     static_cast<uint16_t>(packet[2] << 8 | packet[3])});
        };
        std::optional<uint64_t> byeMs, goneMs, firstMs;
        size_t next = 0;
        // The stream loop's clock: each event as it comes, and a tick every 10 ms.
        for (uint64_t nowMs = script.front().atMs; nowMs <= script.back().atMs + 2 * kGrace; ++nowMs) {
            for (; next < script.size() && script[next].atMs == nowMs; ++next) {
                const Event& e = script[next];
                if (e.kind == Event::report) {
                    if (filter.vouch(e.ssrc, nowMs))
                        release();
                    continue;
                }
                if (e.kind == Event::bye) {
                    if (filter.byeSource(nowMs) == e.ssrc) {
                        byeMs = nowMs;
                        filter.bye(nowMs);
                    }
                    continue;
                }
                switch (put(filter, e.ssrc, e.sequence, nowMs, e.port)) {
                    case Verdict::take:
                        handedOn.push_back({e.ssrc, e.sequence});
                        break;
                    case Verdict::tookOver:
                        release();
                        break;
                    case Verdict::held:
                    case Verdict::drop:
                        break;
                }
            }
            if (!firstMs && !handedOn.empty())
                firstMs = nowMs;
            if (nowMs % 10 == 0) {
                const RtpSourceFilter::Tick tick = filter.tick(nowMs);
                if (tick == RtpSourceFilter::Tick::tookOver)
                    release();
                else if (tick == RtpSourceFilter::Tick::gone && !goneMs)
                    goneMs = nowMs;
            }
        }
        EXPECT_EQ(handedOn, c.handedOn) << handedOn.size() << " of " << c.handedOn.size();
        EXPECT_EQ(goneMs.has_value(), c.ends);
        if (c.ends && byeMs && goneMs) {
            EXPECT_LE(*goneMs - *byeMs, c.endsWithinMs);
        }
        if (c.firstByMs) {
            EXPECT_LE(firstMs.value_or(UINT64_MAX), *c.firstByMs);
        }
    }
}
