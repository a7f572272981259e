#include "base/Mpeg4StreamFramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Mpeg4TestStream.h"

using RPC::CMpeg4StreamFramer;
using xltest::Bytes;
using xltest::operator+;
using xltest::intraFrame;
using xltest::sequenceHeader;
using xltest::vop;
using Cut = CMpeg4StreamFramer::Cut;

namespace {

struct Cuts {
    std::vector<Bytes> frames;
    int failures = 0;
};

// Feeds `stream` in pieces that end at the given positions, then the rest.
Cuts feed(CMpeg4StreamFramer& framer, const Bytes& stream, std::vector<size_t> cuts) {
    Cuts run;
    cuts.push_back(stream.size());
    size_t at = 0;
    for (size_t cut : cuts) {
        const size_t count = cut - at;
        std::memcpy(framer.space().data(), stream.data() + at, count);
        at = cut;
        if (!framer.received(count, [&](std::span<const uint8_t> frame) {
                run.frames.emplace_back(frame.begin(), frame.end());
                return true;
            }))
            ++run.failures;
    }
    return run;
}

}  // namespace

TEST(CMpeg4StreamFramer, CutsJvcStreamsAtVopsAndIntraFramesAtTheirSequenceHeaderWhereverReadsEnd) {
    // The first VOP opens the stream; each later one ends the frame before it, an intra VOP at the sequence
    // header in front of it. The last frame waits for the VOP behind it.
    const Bytes p0 = vop(1, 30, 1), p1 = vop(1, 30, 2), i1 = intraFrame(3), p2 = vop(1, 50, 4), i2 = intraFrame(5),
                p3 = vop(1, 20, 6);
    const Bytes stream = p0 + p1 + i1 + p2 + i2 + p3;
    const std::vector<Bytes> expected = {p0, p1, i1, p2, i2};

    for (size_t cut = 1; cut < stream.size(); ++cut) {
        CMpeg4StreamFramer framer(Cut::jvc);
        const Cuts run = feed(framer, stream, {cut});
        ASSERT_EQ(run.frames, expected) << "a read that ends at byte " << cut;
        EXPECT_EQ(run.failures, 0);
        EXPECT_EQ(framer.held(), p3.size());
    }
    std::vector<size_t> everyByte(stream.size() - 1);
    for (size_t i = 0; i < everyByte.size(); ++i)
        everyByte[i] = i + 1;
    CMpeg4StreamFramer framer(Cut::jvc);
    EXPECT_EQ(feed(framer, stream, everyByte).frames, expected);
}

TEST(CMpeg4StreamFramer, ReportsVopsThatBreakTheJvcRulesAndGoesOnPastThem) {
    // The fault ends the handling of one read; the next goes on behind it.
    const Bytes i1 = intraFrame(1), b = vop(2, 30, 2), p1 = vop(1, 30, 3), p2 = vop(1, 30, 4);
    const Bytes stream = i1 + b + p1 + p2;
    CMpeg4StreamFramer framer(Cut::jvc);
    Cuts run = feed(framer, stream, {stream.size()});
    EXPECT_EQ(run.failures, 1) << "a B VOP";
    EXPECT_EQ(run.frames, (std::vector<Bytes>{i1 + b, p1}));

    // An intra VOP with no sequence header in front of it.
    CMpeg4StreamFramer bare(Cut::jvc);
    const Bytes noHeader = i1 + vop(1) + vop(0, 30, 7) + p1 + p2;
    run = feed(bare, noHeader, {noHeader.size()});
    EXPECT_EQ(run.failures, 1);
    ASSERT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(run.frames[0], i1);
}

TEST(CMpeg4StreamFramer, CutsOtherStreamsAtTheirUserData) {
    // Each frame: a sequence header and settings, 29 bytes in all, then user data and a VOP.
    auto frame = [](uint8_t seed) {
        return Bytes{0, 0, 1, 0xB0} + xltest::filler(25, seed) + Bytes{0, 0, 1, 0xB2} + xltest::filler(10, seed) +
               vop(seed % 2, 30, seed);
    };
    const Bytes f1 = frame(1), f2 = frame(2), f3 = frame(3);
    // A frame that opens with its user data has no header to move the cut back to.
    const Bytes plain = Bytes{0, 0, 1, 0xB2} + xltest::filler(8, 4) + vop(1, 30, 4);
    CMpeg4StreamFramer framer(Cut::userData);
    const Cuts run = feed(framer, f1 + f2 + plain + f3, {f1.size() + 3});
    EXPECT_EQ(run.failures, 0);
    EXPECT_EQ(run.frames, (std::vector<Bytes>{f1, f2, plain}));
    EXPECT_EQ(framer.held(), f3.size());
}

TEST(Mpeg4FrameInfo, ReadsTheTypeAndAnIntraFramesSizeAndRate) {
    const RPC::Mpeg4FrameInfo intra = RPC::readMpeg4FrameInfo(sequenceHeader(640, 480, 12) + vop(0));
    EXPECT_EQ(intra.type, RPC::Mpeg4FrameInfo::Type::intra);
    EXPECT_TRUE(intra.sequenceHeader);
    EXPECT_EQ(intra.width, 640);
    EXPECT_EQ(intra.height, 480);
    EXPECT_EQ(intra.frameRate, 12);

    const RPC::Mpeg4FrameInfo noHeader = RPC::readMpeg4FrameInfo(vop(0));
    EXPECT_EQ(noHeader.type, RPC::Mpeg4FrameInfo::Type::intra);
    EXPECT_FALSE(noHeader.sequenceHeader);
    EXPECT_EQ(RPC::readMpeg4FrameInfo(vop(1)).type, RPC::Mpeg4FrameInfo::Type::predicted);
    EXPECT_EQ(RPC::readMpeg4FrameInfo(vop(2)).type, RPC::Mpeg4FrameInfo::Type::unknown);
    EXPECT_EQ(RPC::readMpeg4FrameInfo(Bytes{0, 0, 1, 0xB6}).type, RPC::Mpeg4FrameInfo::Type::unknown);
    const Bytes shortHeader = Bytes{0, 0, 1, 0xB0, 1, 2} + vop(0, 2);
    EXPECT_EQ(RPC::readMpeg4FrameInfo(shortHeader).width, 0) << "too short to hold the size";
}
