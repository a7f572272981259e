/*
 * Builds RTP packets with the rtp helper, runs them through parseRtp and compares the result with
 * what went in. Well-formed packets must give back their fields, CSRC list, extension and payload;
 * packets whose lengths don't fit their bytes must be refused, each with its own RtpError.
 */
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "platform/media/RtpPacket.h"

using namespace mediatest;
using Quelto::Media::parseRtp;
using Quelto::Media::RtpError;

TEST(RtpPacket, ReadsHeaderFieldsAndFindsThePayload) {
    struct Case {
        const char* name;
        RtpOptions options;
        // Fixed 12 bytes, 4 per CSRC, then a 4-byte extension head and its data: one CSRC and a
        // one-word extension give 12 + 4 + 4 + 4 = 24. Padding sits at the end and doesn't count.
        size_t headerLength;
    };
    const Case cases[] = {
        {"plain", {}, 12},
        {"two CSRCs", {.csrcCount = 2}, 20},
        {"extension of two words", {.extension = hex("01020304 05060708")}, 24},
        {"CSRC, extension and padding", {.csrcCount = 1, .extension = hex("AABBCCDD"), .padding = 3}, 24},
    };
    const Bytes payload = hex("65 88 84 00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packet = rtp(96, 0xFFFE, 0x89ABCDEF, true, payload, c.options);
        const auto parsed = parseRtp(packet);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->version, 2);
        EXPECT_TRUE(parsed->marker);
        EXPECT_EQ(parsed->payloadType, 96);
        EXPECT_EQ(parsed->sequence, 0xFFFE);
        EXPECT_EQ(parsed->timestamp, 0x89ABCDEFu);
        EXPECT_EQ(parsed->ssrc, 0x11223344u);
        EXPECT_EQ(parsed->csrcCount, c.options.csrcCount);
        EXPECT_EQ(Bytes(parsed->csrcList.begin(), parsed->csrcList.end()),
                  Bytes(packet.begin() + 12, packet.begin() + 12 + 4 * c.options.csrcCount));
        EXPECT_EQ(parsed->headerLength, c.headerLength);
        EXPECT_EQ(Bytes(parsed->payload.begin(), parsed->payload.end()), payload) << "padding must not reach the media";
        EXPECT_EQ(Bytes(parsed->extension.begin(), parsed->extension.end()), c.options.extension);
    }
}

TEST(RtpPacket, RefusesPacketsThatRunPastTheirEnd) {
    Bytes extensionPastEnd = rtp(96, 1, 1, false, {}, {.extension = hex("01020304")});
    // Low byte of the extension's length, counted in 32-bit words: 12 header bytes, 2 of profile,
    // then the length at 14 and 15.
    extensionPastEnd[15] = 2;  // claims two words, carries one
    Bytes headOnly = rtp(96, 1, 1, false, {});
    headOnly[0] |= 0x10;  // X set, nothing follows
    Bytes paddingTooLong = rtp(96, 1, 1, false, hex("0102"), {.padding = 1});
    // The last byte is the padding count; 9 is more than the 3 bytes behind the header.
    paddingTooLong.back() = 9;
    Bytes paddingZero = rtp(96, 1, 1, false, hex("0102"), {.padding = 1});
    // The count includes its own byte, so 0 can't be valid while the padding bit is set.
    paddingZero.back() = 0;
    Bytes csrcPastEnd = rtp(96, 1, 1, false, {});
    // Three CSRCs need 24 bytes, but the packet ends at 12.
    csrcPastEnd[0] |= 0x03;

    const std::pair<Bytes, RtpError> cases[] = {
        {hex("80 60 00 01 00 00 00 01 00 00 00"), RtpError::tooShort},
        {csrcPastEnd, RtpError::tooShort},
        {headOnly, RtpError::extensionHead},
        {extensionPastEnd, RtpError::extensionLength},
        {paddingTooLong, RtpError::padding},
        {paddingZero, RtpError::padding},
    };
    for (const auto& [packet, why] : cases) {
        // Reset for each case, so a refusal that sets no error fails the comparison below.
        RtpError error = RtpError::none;
        EXPECT_FALSE(parseRtp(packet, &error));
        EXPECT_EQ(error, why);
    }
}
