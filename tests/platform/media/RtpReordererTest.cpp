// The order window that RTP media goes through, over RTSP and in the program streams of GB/T 28181 and KZPL
// media: what it hands on, in which order, what it counts lost, and how long a packet waits behind a loss (a few
// of the stream's packet intervals, within 20 to 100 ms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestBytes.h"
#include "platform/media/RtpReorderer.h"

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

TEST(RtpReorderer, HandsPacketsOnInOrderAndCountsWhatNeverCame) {
    struct Case {
        const char* what;
        std::vector<uint16_t> arrivals;
        std::vector<std::string> handed;  // after a drain at the end
        uint64_t discarded = 0;
    };
    const Case cases[] = {
        {"in order across the wrap", {65534, 65535, 0, 1}, {"65534", "65535", "0", "1"}},
        {"swapped, and a repeat", {10, 12, 11, 11, 13}, {"10", "11", "12", "13"}, 1},
        {"late beyond its turn", {10, 12, 13, 11}, {"10", "11", "12", "13"}},
        {"lost, then the stream ends", {10, 12, 13}, {"10", "12/1", "13"}},
        {"lost, and the window passes it", {10, 12, 29}, {"10", "12/1", "29/16"}},
        {"the sender started over", {10, 11, 5000, 5001}, {"10", "11", "5000/?", "5001"}},
        {"too late once its turn has passed", {10, 12, 29, 11}, {"10", "12/1", "29/16"}, 1},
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

}  // namespace
