// Talk audio as it leaves for the device: one RTP packet per frame, timed by its samples.
#include <gtest/gtest.h>

#include "gb28181/media/GB28181AudioPacker.h"
#include "platform/media/TestBytes.h"

namespace {

using mediatest::Bytes;
using mediatest::hex;
using Quelto::Stream::CMediaFrame;
using RPC::GB28181::CGB28181AudioRTPPacker;

CMediaFrame audio(uint32_t sequence, size_t length = 160, uint8_t type = 'A') {
    // The buffer has at least one byte even for length 0, which gives a frame that has storage but
    // no content. That is a different case from the default-constructed CMediaFrame, and both are
    // tested below.
    CMediaFrame frame(length == 0 ? 1 : length);
    Bytes bytes(length, 0xD5);
    frame.putBuffer(bytes.data(), bytes.size());
    frame.setType(type);
    frame.setSequence(sequence);
    return frame;
}

// Needs a packed frame of at least 12 bytes, so call it only after pack() has succeeded.
Bytes header(const CMediaFrame& packet) { return Bytes(packet.bytes().begin(), packet.bytes().begin() + 12); }

TEST(AudioPacker, TimeStampGrowsByTheSamplesOfEachPacket) {
    // G.711 carries one sample a byte at 8 kHz: 20 ms is 160 samples (RFC 3551, 4.5.14). The time stamp is
    // that of a packet's first sample, whatever the sequence numbers do, across their wrap too.
    struct Case {
        // Wider than the 16 bits RTP has for it: only the low half is sent, so 65536 goes out as
        // 0000.
        uint32_t sequence;
        size_t samples;
        const char* header;
    };
    // Each time stamp is the sum of the samples before it: 0, 160 (a0), 320 (140), 400 (190), 640
    // (280). The short 80-sample packet shows that the step follows the length and is not a fixed
    // 160.
    const Case cases[] = {
        {65534, 160, "8088 fffe 00000000 00000000"}, {65535, 160, "8088 ffff 000000a0 00000000"},
        {65536, 80, "8088 0000 00000140 00000000"},  {1, 240, "8088 0001 00000190 00000000"},
        {2, 160, "8088 0002 00000280 00000000"},
    };
    // One packer serves all cases, since the running time stamp lives in it; the order of the
    // cases therefore matters.
    CGB28181AudioRTPPacker packer;
    CMediaFrame out(8192);
    for (const Case& c : cases) {
        ASSERT_EQ(packer.pack(audio(c.sequence, c.samples), out), 0);
        EXPECT_EQ(header(out), hex(c.header)) << "sequence " << c.sequence;
        EXPECT_EQ(out.size(), 12u + c.samples);
        EXPECT_EQ(out.bytes()[12], 0xD5) << "the payload follows unchanged";
    }
    EXPECT_EQ(packer.timestamp(), 800u) << "the time stamp the next packet gets";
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
    // 100 bytes would hold the 12-byte header but not the 160 bytes of audio after it.
    EXPECT_EQ(packer.pack(audio(7), tooSmall), -1) << "no room for the payload";
    // Read before the last pack below, which would move it on: 160 comes from the one frame
    // accepted so far.
    EXPECT_EQ(packer.timestamp(), 160u) << "only what was packed counts";
    // The largest frame needs 12 + 8192 = 8204 bytes, so `out` with its 8192 would be too small
    // here.
    CMediaFrame roomy(CGB28181AudioRTPPacker::kHeaderSize + CGB28181AudioRTPPacker::kMaxFrame);
    EXPECT_EQ(packer.pack(audio(8, 8192), roomy), 0) << "the largest frame, given room for its header";
    EXPECT_EQ(roomy.size(), 12u + 8192u);
}

}  // namespace
