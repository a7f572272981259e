/*
 * Checks how a QLAV frame is laid out and summed, from the bare checksum functions up to whole
 * frames. QlavFrameHeader gathers its blocks through chained add calls, then either wraps a packet
 * that already holds the payload or writes head, payload and trailer into an empty one. The
 * payload checksum is taken when its block is added, so the payload must be complete by then.
 * Expected bytes and lengths are written out by hand, so a change to the layout fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "TestBytes.h"
#include "platform/media/QlavFrame.h"

using namespace mediatest;
using namespace Quelto::Media;

// The data checksum is the sum of the payload's little-endian words, the last one padded with zeros, modulo
// 2^32, for every length and alignment.
TEST(QlavFrame, DataChecksumOfLongPayloads) {
    // Enough for the farthest read, offset 3 plus length 4093, which ends at 4096.
    std::vector<uint8_t> bytes(5000);
    // The i >> 5 term shifts the pattern every 32 bytes, so neighbouring blocks differ and a block
    // read twice or skipped changes the sum.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0xF7 - i * 13 + (i >> 5));
    for (const size_t offset : {0, 1, 3}) {
        // 63, 64 and 65 lie around a 64-byte block; 1400 is whole words, while 4093 leaves one
        // byte over.
        for (const size_t length : {63, 64, 65, 127, 1400, 4093}) {
            uint32_t expected = 0;
            for (size_t i = 0; i < length; ++i)
                expected += uint32_t{bytes[offset + i]} << (8 * (i % 4));
            EXPECT_EQ(calcFrameDataChecksum(bytes.data() + offset, length), expected) << offset << " " << length;
            // The copy that sums as it goes, in the form this processor takes and in the 16-byte one: every
            // byte lands, and only the whole words count.
            for (const auto copySumming : {copySummingWords, Detail::copySummingWords16}) {
                // One byte more than needed, as a guard that shows a write past the end.
                std::vector<uint8_t> copy(length + 1, 0xAA);
                // Masking the low two bits drops the unfinished word: 63 becomes 60 and 4093
                // becomes 4092.
                EXPECT_EQ(copySumming(copy.data(), bytes.data() + offset, length),
                          calcFrameDataChecksum(bytes.data() + offset, length & ~size_t{3}))
                    << offset << " " << length;
                EXPECT_TRUE(std::equal(copy.begin(), copy.end() - 1, bytes.begin() + offset))
                    << offset << " " << length;
                EXPECT_EQ(copy.back(), 0xAA);
            }
        }
    }
}

TEST(QlavFrame, ChecksumsAndDate) {
    const Bytes three = hex("010203");
    const Bytes five = hex("01000000FF");
    EXPECT_EQ(calcFrameDataChecksum(three.data(), three.size()), 0x30201u);
    // The first word is 1 and the lone FF is padded to 0xFF, which add up to 0x100.
    EXPECT_EQ(calcFrameDataChecksum(five.data(), five.size()), 0x100u);
    EXPECT_EQ(calcFrameDataChecksum(nullptr, 0), 0u);
    // The year is stored as 14, counted from 2000.
    EXPECT_EQ(packQlavDateTime(2014, 5, 21, 13, 45, 30), 14u << 26 | 5u << 22 | 21u << 17 | 13u << 12 | 45u << 6 | 30u);
}

TEST(QlavFrame, WrapsAKeyFrameInPlaceByteForByte) {
    // Channel 3, sequence 7, 21 May 2014 13:45:30, stamp 0x1234, 320 x 240 H.264 at 25 frames a second.
    Quelto::Memory::CPacket frame(3 + QlavFrameHeader::kTrailerSize, QlavFrameHeader::kMaxSize);
    // The payload goes in before the head is built, because addChecksum reads it from the packet.
    frame.putBuffer("\x01\x02\x03", 3);
    QlavFrameHeader head(QlavFrameType::iFrame, 3, 7, packQlavDateTime(2014, 5, 21, 13, 45, 30), 0x1234);
    head.addPictureSize(320, 240).addVideo(50, QlavVideoCodec::h264, 25).addChecksum(frame.bytes());
    ASSERT_TRUE(head.wrap(frame));

    const Bytes expected =
        hex("514C4156 FD 00 03 00 07000000 37000000 5EDB6A39 3412 14 A8"  // head: length 55, 20 bytes of blocks
            "82 000000 4001 F000"                                         // picture size
            "81 32 02 19"                                                 // attribute 50, H.264, 25
            "88 01020300 000000"                                          // payload checksum
            "010203"
            "716C6176 37000000");
    // The length 55 is 24 bytes of head, 20 of blocks, 3 of payload and 8 of trailer.
    EXPECT_EQ(Bytes(frame.bytes().begin(), frame.bytes().end()), expected);
}

TEST(QlavFrame, LengthsOfEachProducerShape) {
    const Bytes payload(1000, 0x5A);
    const Bytes audio(320, 0xD5);
    struct Case {
        QlavFrameHeader head;
        const Bytes& payload;
        // Payload plus 32 bytes of head and trailer, plus the blocks: 20, 8 and 12 bytes, giving
        // 1052, 1040 and 364.
        uint32_t total;
    };
    QlavFrameHeader iFrame(QlavFrameType::iFrame, 0, 0, 0, 0);
    iFrame.addPictureSize(704, 576).addVideo(50, QlavVideoCodec::h264, 25).addChecksum(payload);
    QlavFrameHeader pFrame(QlavFrameType::pFrame, 0, 1, 0, 0);
    pFrame.addChecksum(payload);
    QlavFrameHeader audioFrame(QlavFrameType::audio, 0, 0, 0, 0);
    audioFrame.addAudio(14, 2).addChecksum(audio);
    for (Case c : {Case{iFrame, payload, 1052}, Case{pFrame, payload, 1040}, Case{audioFrame, audio, 364}}) {
        Quelto::Memory::CPacket out(c.total);
        ASSERT_TRUE(c.head.write(out, c.payload));
        const auto bytes = out.bytes();
        ASSERT_EQ(bytes.size(), c.total);
        const auto le32 = [&](size_t at) {
            return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                   uint32_t{bytes[at + 3]} << 24;
        };
        EXPECT_EQ(le32(12), c.total);
        EXPECT_EQ(le32(bytes.size() - 4), c.total);
        EXPECT_EQ(bytes[22], c.total - 32 - c.payload.size());
        // Covers the 23 bytes before it, so the block length in byte 22 must be set first.
        EXPECT_EQ(calcFrameHeadChecksum(bytes.data(), 23), bytes[23]);
    }
    // No headroom: the frame stays as it was.
    Quelto::Memory::CPacket bare(16);
    bare.putBuffer("abc", 3);
    EXPECT_FALSE(QlavFrameHeader(QlavFrameType::pFrame, 0, 0, 0, 0).wrap(bare));
    EXPECT_EQ(bare.size(), 3u);
}
