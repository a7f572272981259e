// RTP carrying a program stream becomes bare elementary frames, one access unit per time stamp.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "gb28181/media/GB28181StreamConvertor.h"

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

TEST_F(Convertor, AUnitLeavesWhenTheNextTimeStampBegins) {
    const Bytes first = accessUnit(keyPicture(), 9000);
    // Three datagrams of one time stamp, the last with a CSRC list, which the payload follows.
    const size_t third = first.size() / 3;
    EXPECT_TRUE(put(rtp(96, 1, 3600, false, Bytes(first.begin(), first.begin() + third))));
    EXPECT_TRUE(put(rtp(96, 2, 3600, false, Bytes(first.begin() + third, first.begin() + 2 * third))));
    EXPECT_TRUE(put(rtp(96, 3, 3600, true, Bytes(first.begin() + 2 * third, first.end()), {.csrcCount = 2})));
    EXPECT_EQ(sink.count(), 0u) << "the marker bit does not end a unit";

    EXPECT_TRUE(put(rtp(96, 4, 7200, true, accessUnit(nextPicture(), 12600))));
    auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(bytesOf(frames[0]), keyPicture()) << "bare, without a private head";
    EXPECT_EQ(frames[0].getType(), 'I');
    EXPECT_EQ(frames[0].getChannel(), 7);
    EXPECT_EQ(frames[0].getTimeStamp(), 100u) << "the PTS in milliseconds";

    EXPECT_TRUE(put(rtp(96, 5, 10800, true, accessUnit(nextPicture(), 16200))));
    frames = sink.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(bytesOf(frames[1]), nextPicture());
    EXPECT_EQ(frames[1].getType(), 'P');
    EXPECT_EQ(frames[1].getTimeStamp(), 140u);
}

TEST_F(Convertor, AnyPayloadTypeCarriesTheProgramStream) {
    // Payload type 8 would be G.711 elsewhere; here it is what the device chose for its program stream.
    EXPECT_TRUE(put(rtp(8, 1, 3600, true, accessUnit(keyPicture(), 9000))));
    EXPECT_TRUE(put(rtp(8, 2, 7200, true, accessUnit(nextPicture(), 12600))));
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 1u);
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

    EXPECT_TRUE(put(rtp(96, 4, 7200, true, accessUnit(nextPicture(), 12600))));
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(bytesOf(frames[1]), keyPicture()) << "the first unit came through whole";
}

TEST_F(Convertor, PacketsOfOtherStreamsNeverBecomeFrames) {
    // A padding stream (0xBE) and a private stream (0xBD) beside the picture.
    const Bytes unit = cat({packHeader(), streamMap(), pes(0xBE, Bytes(16, 0xFF), 9000),
                            pes(0xBD, Bytes(8, 0x11), 9000), pes(0xE0, keyPicture(), 9000)});
    EXPECT_TRUE(put(rtp(96, 1, 3600, true, unit)));
    EXPECT_TRUE(put(rtp(96, 2, 7200, true, accessUnit(nextPicture(), 12600))));
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(bytesOf(frames[0]), keyPicture());
}

}  // namespace
