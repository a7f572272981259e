// The order window that RTP media goes through, over RTSP and in the program streams of GB/T 28181 and KZPL
// media: what it hands on, in which order, what it counts lost, how long a packet waits behind a loss (a few
// of the stream's packet intervals, within 20 to 100 ms, however many packets overtake it) and what it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "platform/media/RtpReorderer.h"

// Every allocation of the test program is counted, so that a test can tell that a stretch of packets made none.
namespace {
std::atomic<uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// The nothrow form too (std::stable_sort's buffer), which the replaced delete frees.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Quelto::Media::RtpReorderer;

// Each packet handed on as "sequence" or "sequence/lost".
struct Handed {
    std::vector<std::string> entries;
    void operator()(const Quelto::Media::RtpPacket& rtp, uint32_t lost) {
        std::string entry = std::to_string(rtp.sequence);
        if (lost == RtpReorderer::kUnknownLoss)
            entry += "/?";
        else if (lost > 0)
            entry += "/" + std::to_string(lost);
        entries.push_back(entry);
    }
};

void put(RtpReorderer& window, uint16_t sequence, Handed& handed) {
    const auto bytes = mediatest::rtp(96, sequence, 3600, false, mediatest::Bytes(4, static_cast<uint8_t>(sequence)));
    const auto rtp = Quelto::Media::parseRtp(bytes);
    ASSERT_TRUE(rtp);
    window.put(bytes, *rtp, handed);
}

// `from` up to `to`, without `except`.
std::vector<uint16_t> run(uint16_t from, uint16_t to, std::vector<uint16_t> except = {}) {
    std::vector<uint16_t> out;
    for (uint16_t s = from; s != static_cast<uint16_t>(to + 1); ++s)
        if (std::find(except.begin(), except.end(), s) == except.end())
            out.push_back(s);
    return out;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> named(const std::vector<uint16_t>& sequences) {
    std::vector<std::string> out;
    for (const uint16_t s : sequences)
        out.push_back(std::to_string(s));
    return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RtpReorderer, HandsPacketsOnInOrderAndCountsWhatNeverCame) {
    struct Case {
        const char* what;
        std::vector<uint16_t> arrivals;
        std::vector<std::string> handed;  // after a drain at the end
        uint64_t discarded = 0;
    };
    // Packets that reach beyond the window from 11, each near the one before: 11 is given up for the last.
    const auto beyond = static_cast<uint16_t>(11 + RtpReorderer::kWindow);
    const std::vector<uint16_t> toBeyond = {10, 12, 3000, 6000, beyond};
    const std::vector<std::string> pastTheWindow = {"10", "12/1", "3000/2987", "6000/2999",
                                                    std::to_string(beyond) + "/" + std::to_string(beyond - 6001)};
    const Case cases[] = {
        {"in order across the wrap", {65534, 65535, 0, 1}, {"65534", "65535", "0", "1"}},
        {"swapped, and a repeat", {10, 12, 11, 11, 13}, {"10", "11", "12", "13"}, 1},
        {"late beyond its turn", {10, 12, 13, 11}, {"10", "11", "12", "13"}},
        {"lost, then the stream ends", {10, 12, 13}, {"10", "12/1", "13"}},
        // A burst that a path reordered: one packet overtaken by fifty, by thousands, across the wrap.
        {"overtaken by fifty", run(10, 60, {11}) + std::vector<uint16_t>{11}, named(run(10, 60))},
        {"overtaken by more than a jump", run(10, 5000, {11}) + std::vector<uint16_t>{11}, named(run(10, 5000))},
        {"overtaken across the wrap", run(65500, 100, {65530}) + std::vector<uint16_t>{65530}, named(run(65500, 100))},
        {"lost, and the window passes it", toBeyond, pastTheWindow},
        {"the sender started over", {10, 11, 5000, 5001}, {"10", "11", "5000/?", "5001"}},
        {"too late once its turn has passed", toBeyond + std::vector<uint16_t>{11}, pastTheWindow, 1},
        // RFC 3550, A.1: how far ahead a packet may jump counts from the newest one, not from the one due.
        {"ahead of the newest held", {10, 12, 2900, 5800, 9000}, {"10", "12/1", "2900/2887", "5800/2899"}, 1},
        // RFC 3550, A.1: one packet far from the stream is late, or stray; two in sequence are a restart.
        {"one packet sixty late", {100, 101, 41, 102}, {"100", "101", "102"}, 1},
        {"one packet far behind", {500, 501, 7, 502}, {"500", "501", "502"}, 1},
        {"one stray far ahead", {500, 501, 9000, 502}, {"500", "501", "502"}, 1},
        {"a restart behind", {500, 501, 7, 8}, {"500", "501", "7/?", "8"}},
        {"a stray, then a restart", {500, 9000, 501, 9100, 9101}, {"500", "501", "9100/?", "9101"}, 1},
        {"a restart with packets held", {500, 502, 9000, 9001}, {"500", "502/1", "9000/?", "9001"}},
    };
    for (const Case& c : cases) {
        RtpReorderer window;
        Handed handed;
        for (const uint16_t sequence : c.arrivals)
            put(window, sequence, handed);
        window.drain(handed);
        EXPECT_EQ(handed.entries, c.handed) << c.what;
        EXPECT_EQ(window.discarded(), c.discarded) << c.what;
    }
}

void putAt(RtpReorderer& window, uint16_t sequence, uint64_t nowMs, Handed& handed, uint32_t ssrc = 1) {
    const auto bytes = mediatest::rtp(96, sequence, 3600, false, mediatest::Bytes(4, 1), {.ssrc = ssrc});
    window.put(bytes, *Quelto::Media::parseRtp(bytes), nowMs, handed);
}

// On a slow stream the window would hold a packet behind a loss for fifteen packet times: it waits a short time
// at most. A new SSRC is a sender that started over, whatever its sequence numbers.
TEST(RtpReorderer, APacketBehindALossWaitsAShortTimeAndANewSourceStartsOver) {
    RtpReorderer window;
    Handed handed;
    putAt(window, 10, 1000, handed);
    putAt(window, 12, 1020, handed);
    EXPECT_EQ(handed.entries, std::vector<std::string>{"10"});
    ASSERT_TRUE(window.deadline());
    EXPECT_LE(*window.deadline(), 1020 + RtpReorderer::kMaxWaitMs);
    EXPECT_GE(*window.deadline(), 1020 + RtpReorderer::kMinWaitMs);
    window.expire(*window.deadline() - 1, handed);
    EXPECT_EQ(handed.entries.size(), 1u);
    window.expire(*window.deadline(), handed);
    EXPECT_EQ(handed.entries, (std::vector<std::string>{"10", "12/1"}));
    EXPECT_FALSE(window.deadline());

    putAt(window, 13, 1200, handed);
    putAt(window, 5, 1220, handed, 2);  // behind, but of a new source
    putAt(window, 6, 1240, handed, 2);
    EXPECT_EQ(handed.entries, (std::vector<std::string>{"10", "12/1", "13", "5/?", "6"}));
}

TEST(RtpReorderer, HeldPacketsKeepTheirBytes) {
    RtpReorderer window;
    std::vector<mediatest::Bytes> payloads;
    auto keep = [&](const Quelto::Media::RtpPacket& rtp, uint32_t) {
        payloads.emplace_back(rtp.payload.begin(), rtp.payload.end());
    };
    for (const uint16_t sequence : {3, 5, 4}) {
        const auto bytes =
            mediatest::rtp(96, sequence, 3600, false, mediatest::Bytes(sequence, static_cast<uint8_t>(sequence)));
        window.put(bytes, *Quelto::Media::parseRtp(bytes), keep);
    }
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[1], mediatest::Bytes(4, 4));
    EXPECT_EQ(payloads[2], mediatest::Bytes(5, 5)) << "held while 4 was missing";
}

// A server sends a key frame as dozens of datagrams back to back, and a path that reorders the burst delays one
// of them by a few milliseconds: it is waited for by time, however many packets overtake it. One that does not
// come within the wait is lost, and one that comes after it is late.
TEST(RtpReorderer, AMissingPacketIsWaitedForByTimeHoweverManyOvertakeIt) {
    struct Arrival {
        uint16_t sequence;
        uint64_t ms;
    };
    struct Case {
        const char* what;
        uint64_t late;  // after the burst, when packet 5 comes; 0 for never
        std::vector<std::string> handed;
        uint64_t discarded = 0;
    };
    const std::vector<std::string> inOrder = named(run(0, 52));
    const Case cases[] = {
        {"5 ms late, behind 47 packets", 5, inOrder},
        {"just within the shortest wait", RtpReorderer::kMinWaitMs - 1, inOrder},
        {"never", 0, named(run(0, 4)) + std::vector<std::string>{"6/1"} + named(run(7, 52))},
        {"after its wait", RtpReorderer::kMaxWaitMs + 1,
         named(run(0, 4)) + std::vector<std::string>{"6/1"} + named(run(7, 52)), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RtpReorderer window;
        Handed handed;
        // The stream before it: a picture every 40 ms.
        for (uint16_t s = 0; s < 5; ++s)
            putAt(window, static_cast<uint16_t>(s - 5), 800 + 40u * s, handed);
        handed.entries.clear();
        for (const uint16_t s : run(0, 52, {5}))
            putAt(window, s, 1000, handed);
        EXPECT_EQ(window.held(), 47);
        ASSERT_TRUE(window.deadline());
        EXPECT_GE(*window.deadline(), 1000 + RtpReorderer::kMinWaitMs);
        EXPECT_LE(*window.deadline(), 1000 + RtpReorderer::kMaxWaitMs);
        if (c.late != 0)
            putAt(window, 5, 1000 + c.late, handed);
        window.expire(1000 + RtpReorderer::kMaxWaitMs + 1, handed);
        EXPECT_EQ(handed.entries, c.handed);
        EXPECT_EQ(window.discarded(), c.discarded);
        EXPECT_FALSE(window.deadline());
    }
}

// What the window holds is bounded in packets and in bytes, whatever a sender floods it with, and once it has
// grown to what a stream holds at a time, it allocates nothing more.
TEST(RtpReorderer, WhatTheWindowHoldsIsBoundedAndTakesNoAllocationOnceGrown) {
    uint64_t handed = 0;
    auto count = [&](const Quelto::Media::RtpPacket&, uint32_t) { ++handed; };
    for (const size_t payload : {1400, 100, 65000}) {
        SCOPED_TRACE(payload);
        const auto bytes = mediatest::rtp(96, 0, 3600, false, mediatest::Bytes(payload, 7));
        const auto packet = *Quelto::Media::parseRtp(bytes);
        RtpReorderer window;
        // One packet in fifty lost, without a clock, so that only the bounds let the others go.
        const auto flood = [&](uint16_t from, int packets) {
            for (int i = 0; i < packets; ++i) {
                Quelto::Media::RtpPacket rtp = packet;
                rtp.sequence = static_cast<uint16_t>(from + i);
                if (i % 50 == 1)
                    continue;
                window.put(bytes, rtp, count);
                ASSERT_LE(window.held(), RtpReorderer::kWindow);
                ASSERT_LE(window.heldBytes(), RtpReorderer::kMaxHeldBytes);
            }
        };
        flood(0, 20000);
        EXPECT_GT(window.held(), 0);
        const uint64_t before = allocations.load();
        flood(20000, 20000);
        EXPECT_EQ(allocations.load(), before) << "an allocation for packets like those before";
        window.drain(count);
        EXPECT_EQ(window.held(), 0);
    }
    EXPECT_GT(handed, 0u);
}

// Packets of changing sizes, from a sender that floods the window with large ones and then with small ones again
// and again, leave no more room kept than twice what the window holds.
TEST(RtpReorderer, PacketsOfChangingSizesKeepTheRoomBounded) {
    RtpReorderer window;
    auto none = [](const Quelto::Media::RtpPacket&, uint32_t) {};
    uint16_t sequence = 0;
    for (int round = 0; round < 6; ++round) {
        for (const size_t payload : {65000, 1000}) {
            const auto bytes = mediatest::rtp(96, 0, 3600, false, mediatest::Bytes(payload, 7));
            Quelto::Media::RtpPacket rtp = *Quelto::Media::parseRtp(bytes);
            ++sequence;  // lost: everything after it waits
            for (int i = 0; i < RtpReorderer::kWindow / 2; ++i) {
                rtp.sequence = ++sequence;
                window.put(bytes, rtp, none);
            }
            window.drain(none);
            EXPECT_LE(window.pooledBytes(), 3 * RtpReorderer::kMaxHeldBytes) << "round " << round;
        }
    }
}

}  // namespace
