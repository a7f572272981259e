// RTP carrying a program stream becomes bare elementary frames, one access unit per time stamp.
#include <gtest/gtest.h>

#include <algorithm>

#include "MediaTestSupport.h"
#include "gb28181/media/GB28181StreamConvertor.h"
#include "platform/media/RtpReorderer.h"
#include "xenolink/Time.h"

namespace {

using namespace gbtest;
using mediatest::cat;
using mediatest::rtp;
using RPC::GB28181::CGB28181StreamConvertor;

class Convertor : public testing::Test {
protected:
    void SetUp() override {
        convertor.setChannel(7);
        ASSERT_EQ(convertor.attach(sink.proc()), 1);
    }
    void TearDown() override { convertor.detach(sink.proc(), true); }
    bool put(const Bytes& datagram) { return convertor.RTPPacketHandle(datagram); }

    CGB28181StreamConvertor convertor;
    FrameSink sink;
};

// The first key unit waits for the next time stamp while the device's markers are learnt; once it has gone by
// without a marked packet inside it, a unit leaves at its marked last packet.
TEST_F(Convertor, AUnitLeavesAtItsMarkerOnceAKeyUnitHasShownThem) {
    const Bytes first = accessUnit(keyPicture(), 9000);
    // Three datagrams of one time stamp, the last with a CSRC list, which the payload follows.
    const size_t third = first.size() / 3;
    EXPECT_TRUE(put(rtp(96, 1, 3600, false, Bytes(first.begin(), first.begin() + third))));
    EXPECT_TRUE(put(rtp(96, 2, 3600, false, Bytes(first.begin() + third, first.begin() + 2 * third))));
    EXPECT_TRUE(put(rtp(96, 3, 3600, true, Bytes(first.begin() + 2 * third, first.end()), {.csrcCount = 2})));
    EXPECT_EQ(sink.count(), 0u) << "the first key unit waits for the next time stamp";

    EXPECT_TRUE(put(rtp(96, 4, 7200, true, accessUnit(nextPicture(), 12600))));
    auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(bytesOf(frames[0]), keyPicture()) << "bare, without a private head";
    EXPECT_EQ(frames[0].getType(), 'I');
    EXPECT_EQ(frames[0].getChannel(), 7);
    EXPECT_EQ(frames[0].getTimeStamp(), 100u) << "the PTS in milliseconds";

    EXPECT_EQ(bytesOf(frames[1]), nextPicture()) << "at its marker";
    EXPECT_EQ(frames[1].getType(), 'P');
    EXPECT_EQ(frames[1].getTimeStamp(), 140u);

    EXPECT_TRUE(put(rtp(96, 5, 10800, true, accessUnit(nextPicture(), 16200))));
    frames = sink.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].getTimeStamp(), 180u);
}

TEST_F(Convertor, AnyPayloadTypeCarriesTheProgramStream) {
    // Payload type 8 would be G.711 elsewhere; here it is what the device chose for its program stream.
    EXPECT_TRUE(put(rtp(8, 1, 3600, true, accessUnit(keyPicture(), 9000))));
    EXPECT_TRUE(put(rtp(8, 2, 7200, true, accessUnit(nextPicture(), 12600))));
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(bytesOf(frames[0]), keyPicture());
}

TEST_F(Convertor, ShortDatagramsAndBrokenHeadersLeaveTheGatheredBytes) {
    EXPECT_TRUE(put(rtp(96, 1, 3600, false, accessUnit(keyPicture(), 9000))));
    // No packet at all: the stream is reported gone with one empty frame.
    EXPECT_TRUE(put(Bytes(12, 0x80)));
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_FALSE(sink.frames()[0].valid());
    // An extension whose length runs past the datagram, and an X bit without room for the extension head.
    Bytes overlong = rtp(96, 2, 7200, false, Bytes(8, 0), {.extension = Bytes(4, 0)});
    overlong[15] = 40;  // the extension now claims 40 words
    EXPECT_FALSE(put(overlong));
    Bytes headless = rtp(96, 3, 7200, false, {});
    headless[0] |= 0x10;
    headless.push_back(0);
    EXPECT_FALSE(put(headless));
    EXPECT_EQ(sink.count(), 1u) << "nothing was gathered and no unit was ended";

    // The device sends them again, readable this time.
    EXPECT_TRUE(put(rtp(96, 2, 7200, true, accessUnit(nextPicture(), 12600))));
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(bytesOf(frames[1]), keyPicture()) << "the first unit came through whole";
}

TEST_F(Convertor, PacketsOfOtherStreamsNeverBecomeFrames) {
    // A padding stream (0xBE) and a private stream (0xBD) beside the picture.
    const Bytes unit = cat({packHeader(), streamMap(), pes(0xBE, Bytes(16, 0xFF), 9000),
                            pes(0xBD, Bytes(8, 0x11), 9000), pes(0xE0, keyPicture(), 9000)});
    EXPECT_TRUE(put(rtp(96, 1, 3600, true, unit)));
    EXPECT_TRUE(put(rtp(96, 2, 7200, true, accessUnit(nextPicture(), 12600))));
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(bytesOf(frames[0]), keyPicture());
}

// A stream of pictures, each its own unit of three packets, the first a key frame; picture i has the PTS of
// 100 + 40 i ms. A convertor of its own per case.
struct ThreePacketUnits {
    std::vector<Bytes> pictures;
    std::vector<Bytes> packets;  // in sequence order, from 65530 on across the wrap
};

ThreePacketUnits threePacketUnits(size_t count) {
    ThreePacketUnits stream;
    uint16_t sequence = 65530;
    for (size_t i = 0; i < count; ++i) {
        const Bytes picture =
            i == 0 ? keyPicture() : cat({mediatest::hex("00000001 41 9A"), Bytes(30, static_cast<uint8_t>(i))});
        stream.pictures.push_back(picture);
        const Bytes unit = accessUnit(picture, 9000 + 3600 * i);
        const size_t third = unit.size() / 3;
        for (size_t part = 0; part < 3; ++part) {
            const auto from = unit.begin() + static_cast<ptrdiff_t>(part * third);
            const auto to = part == 2 ? unit.end() : from + static_cast<ptrdiff_t>(third);
            stream.packets.push_back(
                rtp(96, sequence++, static_cast<uint32_t>(3600 * (i + 1)), part == 2, Bytes(from, to)));
        }
    }
    return stream;
}

struct Host {
    Host() { convertor.attach(sink.proc()); }
    ~Host() { convertor.detach(sink.proc(), true); }
    CGB28181StreamConvertor convertor;
    FrameSink sink;
};

// The pictures that came, by their place in the stream; -1 for one that is not in it or has the wrong time.
std::vector<int> picturesOf(const Host& host, const ThreePacketUnits& stream) {
    std::vector<int> found;
    for (const CMediaFrame& frame : host.sink.frames()) {
        const auto at = std::find(stream.pictures.begin(), stream.pictures.end(), bytesOf(frame));
        const int index = at == stream.pictures.end() ? -1 : static_cast<int>(at - stream.pictures.begin());
        found.push_back(index >= 0 && frame.getTimeStamp() == 100u + 40u * static_cast<unsigned>(index) ? index : -1);
    }
    return found;
}

TEST(ConvertorOrder, PacketsOutOfOrderMakeTheSamePicturesAtTheirTimes) {
    // Packets moved within the window: the last of a unit after the first of the next (which once gave a key
    // frame the time before it, without its first byte), two swaps inside units, one five packets late.
    const std::vector<std::vector<size_t>> orders = {
        {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
        {0, 2, 1, 3, 5, 4, 6, 8, 7, 9, 10, 11, 12, 13, 14},
        {0, 1, 2, 3, 5, 6, 7, 8, 9, 4, 10, 11, 12, 13, 14},
    };
    const ThreePacketUnits stream = threePacketUnits(5);
    for (const auto& order : orders) {
        Host host;
        for (size_t index : order)
            host.convertor.RTPPacketHandle(stream.packets[index]);
        EXPECT_EQ(picturesOf(host, stream), (std::vector<int>{0, 1, 2, 3, 4})) << "the fifth at its marker";
    }
}

TEST(ConvertorOrder, APictureOfOneNalUnitThatLostAPacketGoes) {
    // Ten units, 30 packets: those after a hole are held until their wait for it is over, which the next packet
    // (here a repeat of the last) shows.
    struct Case {
        const char* what;
        std::vector<size_t> lost;
        std::vector<int> delivered;
    };
    const Case cases[] = {
        {"inside a unit", {4}, {0, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"the start of a unit: the one before ended at its marker", {6}, {0, 1, 3, 4, 5, 6, 7, 8, 9}},
        {"the end of a unit, its marked packet", {5}, {0, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"where two units meet", {5, 6}, {0, 3, 4, 5, 6, 7, 8, 9}},
        {"a whole unit and the start of the next", {6, 7, 8, 9}, {0, 1, 4, 5, 6, 7, 8, 9}},
    };
    const ThreePacketUnits stream = threePacketUnits(10);
    for (const Case& c : cases) {
        Host host;
        for (size_t i = 0; i < stream.packets.size(); ++i)
            if (std::find(c.lost.begin(), c.lost.end(), i) == c.lost.end())
                host.convertor.RTPPacketHandle(stream.packets[i]);
        Quelto::Bascor::Testing::advanceClock(Quelto::Media::RtpReorderer::kMaxWaitMs);
        host.convertor.RTPPacketHandle(stream.packets.back());
        EXPECT_EQ(picturesOf(host, stream), c.delivered) << c.what;
    }
}

}  // namespace
