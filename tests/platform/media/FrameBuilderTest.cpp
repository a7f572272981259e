#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/media/FrameBuilder.h"
#include "platform/media/QlavFrame.h"

namespace {

using Quelto::Media::calcFrameDataChecksum;
using Quelto::Media::FrameBuilder;
using Quelto::Stream::CMediaFrame;

std::vector<uint8_t> bytesFrom(uint8_t seed, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
    return bytes;
}

// The checksum summed while the bytes came is the one of the whole frame, however they were cut, across the
// buffer's growth and into the next frame.
TEST(FrameBuilder, SumsTheBytesAsTheyCome) {
    const std::vector<std::vector<size_t>> cuts = {
        {1, 1, 1, 1, 1}, {3, 4, 5, 6, 7}, {4, 1400, 4, 1401}, {1, 2, 3, 5000, 2, 1}, {9000}};
    for (const auto& pieces : cuts) {
        SCOPED_TRACE(pieces.size());
        FrameBuilder builder(16, 1 << 20, 64);
        for (int frame = 0; frame < 2; ++frame) {
            for (size_t i = 0; i < pieces.size(); ++i)
                ASSERT_TRUE(builder.append(bytesFrom(static_cast<uint8_t>(i + frame), pieces[i])));
            ASSERT_EQ(builder.size(), std::accumulate(pieces.begin(), pieces.end(), size_t{0}));
            EXPECT_EQ(builder.checksum(), calcFrameDataChecksum(builder.bytes().data(), builder.size()));
            if (frame == 0)
                builder.take();
        }
        builder.discard();
        EXPECT_EQ(builder.checksum(), 0u);
    }
}

// A frame's buffer serves again once every holder has let go, with its headroom back; one that a holder keeps
// is never written.
TEST(FrameBuilder, FillsAHandedOnBufferAgainOnceNobodyHoldsIt) {
    FrameBuilder builder(1024, 1 << 20, 64);
    const std::vector<uint8_t> first = bytesFrom(1, 700);
    builder.append(first);
    CMediaFrame held = builder.take();
    ASSERT_NE(held.prepend(64), nullptr);  // as the frame head is put in front
    const uint8_t* heldBuffer = held.getBuffer() + 64;

    builder.append(bytesFrom(2, 700));
    CMediaFrame second = builder.take();
    EXPECT_NE(second.getBuffer(), heldBuffer);
    const uint8_t* secondBuffer = second.getBuffer();
    second = CMediaFrame();  // let go at once, as most hosts do

    const std::vector<uint8_t> third = bytesFrom(3, 900);
    builder.append(third);
    CMediaFrame again = builder.take();
    EXPECT_EQ(again.getBuffer(), secondBuffer);
    EXPECT_TRUE(std::equal(third.begin(), third.end(), again.getBuffer()));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), heldBuffer));  // the held frame is as it was

    held = CMediaFrame();
    again = CMediaFrame();
    builder.append(bytesFrom(4, 10));
    CMediaFrame reused = builder.take();
    EXPECT_TRUE(reused.getBuffer() == heldBuffer || reused.getBuffer() == secondBuffer);
    EXPECT_NE(reused.prepend(64), nullptr);
}

// A key frame's buffer stays for the key frames to come, and goes once the stream's frames have stayed far
// smaller for long.
TEST(FrameBuilder, LetsABufferFarLargerThanTheFramesGo) {
    FrameBuilder builder(1024, 1 << 20, 0);
    builder.append(bytesFrom(1, 200 * 1024));
    builder.take();
    size_t capacity = 0;
    for (int i = 0; i < 2000; ++i) {
        builder.append(bytesFrom(2, 2000));
        capacity = builder.take().capacity();
    }
    EXPECT_LT(capacity, size_t{16} * 1024);
}

}  // namespace
