#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Utility.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(ResolutionName, NamesTheKnownSizesOnly) {
    const struct {
        int width, height;
        const char* name;
    } cases[] = {
        {640, 480, "VGA"},
        {800, 592, "SVGA"},
        {800, 600, "800x600"},
        {1280, 720, "720P"},
        {1920, 1080, "1080P"},
        {960, 720, "DV720P"},
        {240, 192, "ND1"},
        {1600, 1024, "WSXGA"},
        {480, 320, "480x320"},
        {0, 0, "0x0"},
        {-1000000, -1000000, "-1000000x-1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RPC::resolutionName(c.width, c.height), c.name) << c.width << "x" << c.height;
}

TEST(NormalizeCodecName, KnowsTheListedSpellingsOnly) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"H.264", "H.264"}, {"H264", "H.264"}, {"h.264", "H.264"}, {"h264", "H.264"},  {"MPEG4", "MPEG4"},
        {"mpeg4", "MPEG4"}, {"JPEG", "JPEG"},  {"jpeg", "JPEG"},   {"MJPEG", "MJPEG"}, {"mjpeg", "MJPEG"},
        {"Mpeg4", ""},      {"H265", ""},      {"H.264 ", ""},     {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RPC::normalizeCodecName(c.text), c.name) << c.text;
}

TEST(MakeCnonce, DiffersWithinASecondAndLeavesRandAlone) {
    std::srand(77);
    const int expected = std::rand();
    std::srand(77);

    const auto first = RPC::makeCnonce();
    const auto second = RPC::makeCnonce();
    EXPECT_NE(first, second);
    // Callers read it as a zero-terminated text and must get all of it.
    EXPECT_EQ(std::count(first.begin(), first.end(), 0), 0);
    EXPECT_EQ(std::count(second.begin(), second.end(), 0), 0);
    // The host's generator is not reseeded.
    EXPECT_EQ(std::rand(), expected);
}

TEST(CountSubstring, CountsOverlappingHitsAndPrintsEach) {
    CaptureStdout();
    EXPECT_EQ(RPC::countSubstring("aaaa", "aa"), 3);
    EXPECT_EQ(GetCapturedStdout(), "position:1.  count:1\nposition:2.  count:2\nposition:3.  count:3\n");
    EXPECT_EQ(RPC::countSubstring("abc", "x"), 0);
    EXPECT_EQ(RPC::countSubstring("abc", ""), 0);
}

TEST(Clamp, BoundsGridIndexes) {
    EXPECT_EQ(RPC::clampMax32(31), 31);
    EXPECT_EQ(RPC::clampMax32(33), 32);
    EXPECT_EQ(RPC::clampMax59(59), 59);
    EXPECT_EQ(RPC::clampMax59(255), 59);
}

TEST(FormatString, CutsToTheBufferAndEndsWithZero) {
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(RPC::formatString(buffer, sizeof buffer, "%s:%d", "abcdef", 42), 7);
    EXPECT_STREQ(buffer, "abcdef:");
    EXPECT_EQ(RPC::formatString(buffer, sizeof buffer, "%d", 5), 1);
    EXPECT_STREQ(buffer, "5");
    EXPECT_EQ(RPC::formatString(buffer, 0, "%d", 5), 0);
    EXPECT_STREQ(buffer, "5");
}
