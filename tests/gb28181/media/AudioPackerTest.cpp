// Talk audio as it leaves for the device: one RTP packet per frame, the time stamp stepping 9 per sequence.
#include <gtest/gtest.h>

#include "gb28181/media/GB28181AudioPacker.h"
#include "platform/media/TestBytes.h"

namespace {

using mediatest::Bytes;
using mediatest::hex;
using Quelto::Stream::CMediaFrame;
using RPC::GB28181::CGB28181AudioRTPPacker;

CMediaFrame audio(uint32_t sequence, size_t length = 160, uint8_t type = 'A') {
    CMediaFrame frame(length == 0 ? 1 : length);
    Bytes bytes(length, 0xD5);
    frame.putBuffer(bytes.data(), bytes.size());
    frame.setType(type);
    frame.setSequence(sequence);
    return frame;
}

Bytes header(const CMediaFrame& packet) { return Bytes(packet.bytes().begin(), packet.bytes().begin() + 12); }

TEST(AudioPacker, TimeStampCountsSequenceStepsByNine) {
    CGB28181AudioRTPPacker packer;
    CMediaFrame out(8192);
    const char* expected[] = {"8088 0000 00000000 00000000", "8088 0001 00000000 00000000",
                              "8088 0002 00000009 00000000", "8088 0003 00000012 00000000"};
    for (uint32_t s = 0; s < 4; ++s) {
        ASSERT_EQ(packer.pack(audio(s), out), 0);
        EXPECT_EQ(header(out), hex(expected[s])) << "sequence " << s;
        EXPECT_EQ(out.size(), 12u + 160u);
        EXPECT_EQ(out.bytes()[12], 0xD5) << "the payload follows unchanged";
    }
}

TEST(AudioPacker, SequenceWrapStepsByOne) {
    CGB28181AudioRTPPacker packer;
    CMediaFrame out(8192);
    ASSERT_EQ(packer.pack(audio(65534), out), 0);
    ASSERT_EQ(packer.pack(audio(65535), out), 0);
    EXPECT_EQ(packer.timestamp(), 9u);
    ASSERT_EQ(packer.pack(audio(65536), out), 0);  // low 16 bits: 0
    EXPECT_EQ(packer.timestamp(), 18u);
    EXPECT_EQ(header(out), hex("8088 0000 00000012 00000000"));
    // A last sequence of 0 counts as none: the frame after the wrap does not step.
    ASSERT_EQ(packer.pack(audio(1), out), 0);
    EXPECT_EQ(packer.timestamp(), 18u);
}

TEST(AudioPacker, RefusesWhatIsNoAudioFrameAndLeavesTheTimeStamp) {
    CGB28181AudioRTPPacker packer;
    CMediaFrame out(8192);
    ASSERT_EQ(packer.pack(audio(5), out), 0);
    EXPECT_EQ(packer.pack(audio(6, 8193), out), -1) << "longer than a frame may be";
    EXPECT_EQ(packer.pack(audio(6, 0), out), -1) << "empty";
    EXPECT_EQ(packer.pack(CMediaFrame(), out), -1) << "invalid";
    EXPECT_EQ(packer.pack(audio(6, 160, 'I'), out), -1) << "video";
    CMediaFrame none;
    EXPECT_EQ(packer.pack(audio(6), none), -1) << "no output buffer";
    CMediaFrame tooSmall(100);
    EXPECT_EQ(packer.pack(audio(7), tooSmall), -1) << "no room for the payload";
    CMediaFrame roomy(CGB28181AudioRTPPacker::kHeaderSize + CGB28181AudioRTPPacker::kMaxFrame);
    EXPECT_EQ(packer.pack(audio(8, 8192), roomy), 0) << "the largest frame, given room for its header";
    EXPECT_EQ(roomy.size(), 12u + 8192u);
}

}  // namespace
