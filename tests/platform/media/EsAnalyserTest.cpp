#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "TestBytes.h"
#include "platform/media/EsAnalyser.h"

using namespace mediatest;
using namespace Quelto::Media;

namespace {

struct Sps {
    unsigned profile = 66;
    unsigned widthInMbsMinus1 = 119;
    unsigned heightInMapUnitsMinus1 = 67;
    bool frameMbsOnly = true;
    unsigned cropBottom = 4;
    bool timing = false;
    // A scaling matrix whose first list starts with this delta_scale code (high profiles only).
    std::optional<uint32_t> scalingDelta{};
};

// An SPS NAL unit, emulation-prevention bytes in place.
Bytes sps(const Sps& s) {
    BitWriter w;
    w.put(s.profile, 8).put(0, 8).put(40, 8).ue(0);
    if (s.profile >= 100) {
        w.ue(1).ue(0).ue(0).put(0, 1).put(s.scalingDelta.has_value(), 1);  // 4:2:0, 8 bits
        if (s.scalingDelta) {
            w.put(1, 1).ue(*s.scalingDelta);
            for (int i = 1; i < 16; ++i)
                w.ue(0);
            w.put(0, 7);  // the other seven lists absent
        }
    }
    w.ue(0).ue(2).ue(1).put(0, 1).ue(s.widthInMbsMinus1).ue(s.heightInMapUnitsMinus1).put(s.frameMbsOnly, 1);
    if (!s.frameMbsOnly)
        w.put(0, 1);
    w.put(1, 1);
    w.put(1, 1).ue(0).ue(0).ue(0).ue(s.cropBottom);
    w.put(s.timing, 1);
    if (s.timing)
        w.put(0, 4).put(1, 1).put(1, 32).put(50, 32).put(1, 1).put(0, 4);
    return cat({{0x67}, escape(w.rbsp())});
}

}  // namespace

TEST(EsAnalyser, SizeComesFromTheSpsAlone) {
    struct Case {
        const char* name;
        Sps sps;
        int width, height, rate;
    };
    const Case cases[] = {
        {"1080p baseline, cropped", {}, 1920, 1080, 0},
        {"1080i: field map units count two rows",
         {.heightInMapUnitsMinus1 = 33, .frameMbsOnly = false, .cropBottom = 2},
         1920,
         1080,
         0},
        {"high profile", {.profile = 100}, 1920, 1080, 0},
        // A broken camera's delta far outside -128..127 must not overflow the sum of scales.
        {"high profile, scaling delta out of range", {.profile = 100, .scalingDelta = 0xFFFFFFFD}, 1920, 1080, 0},
        {"timing behind emulation-prevention bytes", {.timing = true}, 1920, 1080, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes nal = sps(c.sps);
        const auto format = parseH264Sps(nal);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->width, c.width);
        EXPECT_EQ(format->height, c.height);
        EXPECT_EQ(format->frameRate, c.rate);
    }
    const Bytes timed = sps({.timing = true});
    const Bytes prevention{0, 0, 3};
    EXPECT_NE(std::search(timed.begin(), timed.end(), prevention.begin(), prevention.end()), timed.end())
        << "the case must really hold an emulation-prevention byte";
}

TEST(EsAnalyser, FindsTheHeaderInAFrame) {
    // An interlaced SPS followed by a field slice: the size still comes from the SPS alone.
    Bytes frame = cat({{0, 0, 0, 1},
                       sps({.heightInMapUnitsMinus1 = 33, .frameMbsOnly = false, .cropBottom = 2}),
                       hex("00000001 68CE3880 00000001 41 9A 00 11 22"),
                       Bytes(80, 0x55)});
    int width = 0, height = 0, rate = -7;
    EXPECT_EQ(analyseEsHeader(frame.data(), static_cast<int>(frame.size()), width, height, rate), 1);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(rate, -7) << "no timing: the rate is left alone";

    EXPECT_EQ(analyseEsHeader(frame.data(), 64, width, height, rate), -1);
    EXPECT_EQ(analyseEsHeader(nullptr, 100, width, height, rate), -1);
}

namespace {

// Visual object sequence, visual object, video object and a rectangular video object layer.
Bytes mpeg4Config(unsigned objectType, unsigned width, unsigned height) {
    BitWriter vo;
    vo.put(0, 1).put(1, 4).put(0, 1);  // no identifier, video, no signal type
    BitWriter vol;
    vol.put(0, 1).put(objectType, 8).put(0, 1).put(1, 4).put(0, 1).put(0, 2);  // square pixels, rectangular
    vol.put(1, 1).put(25, 16).put(1, 1).put(0, 1);                             // resolution 25, not fixed
    vol.put(1, 1).put(width, 13).put(1, 1).put(height, 13).put(1, 1).put(0, 1).put(1, 1);
    return cat({hex("000001B0 F5 000001B5"), vo.stuffed(), hex("00000100 00000120"), vol.stuffed()});
}

}  // namespace

TEST(EsAnalyser, Mpeg4VideoObjectLayer) {
    Bytes frame = cat({mpeg4Config(1, 704, 576), hex("000001B6 10"), Bytes(60, 0x33)});
    int width = 0, height = 0, rate = 0;
    EXPECT_EQ(analyseEsHeader(frame.data(), static_cast<int>(frame.size()), width, height, rate), 0);
    EXPECT_EQ(width, 704);
    EXPECT_EQ(height, 576);
    EXPECT_EQ(rate, 25);

    // Advanced simple profile: the frame header gives no size on this path, and nothing else is found.
    Bytes advanced = cat({mpeg4Config(17, 704, 576), hex("000001B6 10"), Bytes(60, 0x33)});
    EXPECT_EQ(analyseEsHeader(advanced.data(), static_cast<int>(advanced.size()), width, height, rate), -1);
    ASSERT_TRUE(parseMpeg4Vol(advanced));
    EXPECT_EQ(parseMpeg4Vol(advanced)->picture.width, 704);
    EXPECT_EQ(parseMpeg4Vol(advanced)->vopTimeIncrementResolution, 25u);
    EXPECT_EQ(parseMpeg4Vol(advanced)->picture.frameRate, 0);  // a layer gives no frame rate
}

TEST(EsAnalyser, JpegFrameHeader) {
    const Bytes jpeg = hex("FFD8 FFE0 0004 0000 FFC0 0011 08 01E0 0280 03 012200 021101 031101");
    const auto size = parseJpegSize(jpeg);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 640);
    EXPECT_EQ(size->height, 480);
    EXPECT_FALSE(parseJpegSize(hex("FFD8 FFDA 0002")));
}
