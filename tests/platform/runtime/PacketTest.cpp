/*
 * Checks the shared buffer under packets and media frames: copies point to the same bytes, writes
 * append up to the capacity, and a header can be put in front without moving the payload. What a
 * frame says about itself, such as its type and sequence, belongs to each copy instead.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "xenolink/MediaFrame.h"
#include "xenolink/Packet.h"

using Quelto::Memory::CPacket;
using Quelto::Stream::CMediaFrame;

namespace {

// The view borrows the packet's bytes, so it must not outlive the last copy that holds the buffer.
std::string_view text(const CPacket& packet) {
    return {reinterpret_cast<const char*>(packet.getBuffer()), packet.size()};
}

}  // namespace

TEST(Packet, CopiesShareTheBuffer) {
    CPacket packet(16);
    EXPECT_TRUE(packet.valid());
    EXPECT_EQ(packet.size(), 0u);
    EXPECT_EQ(packet.capacity(), 16u);
    ASSERT_EQ(packet.putBuffer("abcd", 4), 4u);

    CPacket copy = packet;
    CPacket assigned;
    assigned = copy;
    EXPECT_EQ(copy.getBuffer(), packet.getBuffer());
    EXPECT_EQ(assigned.getBuffer(), packet.getBuffer());
    EXPECT_EQ(text(assigned), "abcd");

    // The buffer lives as long as any copy holds it.
    packet.reset();
    copy.reset();
    EXPECT_EQ(text(assigned), "abcd");
}

TEST(Packet, PutBufferStopsAtTheCapacity) {
    CPacket packet(8);
    EXPECT_EQ(packet.putBuffer("12345", 5), 5u);
    // Only 8 - 5 = 3 bytes still fit; the put takes those and returns how many it took, rather
    // than refusing the whole.
    EXPECT_EQ(packet.putBuffer("67890", 5), 3u);
    EXPECT_EQ(packet.putBuffer("x", 1), 0u);
    EXPECT_EQ(text(packet), "12345678");
    EXPECT_EQ(packet.putBuffer(nullptr, 4), 0u);
}

TEST(Packet, ResizeKeepsTheBufferAndResetDropsIt) {
    CPacket packet(8);
    packet.putBuffer("12345", 5);
    const uint8_t* buffer = packet.getBuffer();

    EXPECT_TRUE(packet.resize(2));
    EXPECT_EQ(text(packet), "12");
    // Nine is beyond the capacity of eight, and the refused call leaves the size at 2.
    EXPECT_FALSE(packet.resize(9));
    EXPECT_EQ(packet.size(), 2u);
    EXPECT_TRUE(packet.resize(0));
    EXPECT_TRUE(packet.valid());
    EXPECT_EQ(packet.getBuffer(), buffer);
    // Puts append at the current size, so after resize(0) they start again at the front of the
    // same buffer.
    EXPECT_EQ(packet.putBuffer("abc", 3), 3u);
    EXPECT_EQ(text(packet), "abc");

    packet.reset();
    EXPECT_FALSE(packet.valid());
    EXPECT_EQ(packet.getBuffer(), nullptr);
    EXPECT_EQ(packet.size(), 0u);
    EXPECT_EQ(packet.capacity(), 0u);
    EXPECT_EQ(packet.putBuffer("abc", 3), 0u);
    EXPECT_FALSE(packet.resize(0));

    EXPECT_FALSE(CPacket().valid());
}

TEST(Packet, HeaderGoesIntoTheHeadroomInFrontOfThePayload) {
    CPacket packet(10, 4);
    packet.putBuffer("payload", 7);
    const uint8_t* payload = packet.getBuffer();
    uint8_t* header = packet.prepend(4);
    // The four bytes lie directly before the payload, which stays where it was.
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header + 4, payload);
    std::string_view("QLAV").copy(reinterpret_cast<char*>(header), 4);
    EXPECT_EQ(text(packet), "QLAVpayload");
    // The headroom of four is used up. The capacity now counts it with the payload's room: 10 + 4
    // = 14.
    EXPECT_EQ(packet.prepend(1), nullptr);
    EXPECT_EQ(packet.capacity(), 14u);
}

TEST(MediaFrame, EachCopyKeepsItsOwnDescriptionOverTheSharedBytes) {
    CMediaFrame frame(64);
    // The length is given because the text has zeros in it.
    frame.putBuffer("\x00\x00\x00\x01", 4);
    frame.setType('I');
    frame.setChannel(2);
    frame.setSequence(7);
    frame.setStreamType(1);
    frame.setTimeStamp(40);

    CMediaFrame copy = frame;
    copy.setSequence(8);
    copy.setType('P');
    EXPECT_EQ(frame.getSequence(), 7u);
    EXPECT_EQ(frame.getType(), 'I');
    EXPECT_EQ(copy.getChannel(), 2);
    EXPECT_EQ(copy.getStreamType(), 1);
    EXPECT_EQ(copy.getTimeStamp(), 40u);
    EXPECT_EQ(copy.getBuffer(), frame.getBuffer());

    // The end-of-stream mark is an invalid frame that still says which stream ended.
    CMediaFrame end;
    end.setChannel(3);
    end.setStreamType(4);
    const CMediaFrame delivered = end;
    EXPECT_FALSE(delivered.valid());
    EXPECT_EQ(delivered.getChannel(), 3);
    EXPECT_EQ(delivered.getStreamType(), 4);
}
