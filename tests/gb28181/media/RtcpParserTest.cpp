// RTCP packets as a device sends them and the receiver report we answer with, byte for byte.
#include <gtest/gtest.h>

#include "gb28181/media/RtcpParser.h"
#include "platform/media/TestBytes.h"

namespace {

using mediatest::Bytes;
using mediatest::cat;
using mediatest::hex;
using namespace Quelto::Rivosvr;

// Packets written from RFC 3550 6.4-6.6. Lengths are in words minus one.
const Bytes kSr = hex("80C80006 11223344 AAAAAAAA BBBBBBBB 00001000 00000010 00000800");
// The length 0x000C means 13 words, or 52 bytes: 4 of header, 24 of sender fields and one 24-byte
// report block. The low five bits of 0x81 give the block count, 1.
const Bytes kSrOneBlock =
    hex("81C8000C 11223344 AAAAAAAA BBBBBBBB 00001000 00000010 00000800"
        "55667788 20 000102 0000FFFF 00000011 00000022 00000033");
const Bytes kRr = hex("81C90007 01020304 11223344 00 000000 00000000 00000000 00000000 00000000");
const Bytes kSdes = hex("81CA0003 11223344 0103 414243 00 0000");  // CNAME "ABC", END, padding
const Bytes kBye = hex("81CB0003 11223344 05 6C65617665 0000");    // reason "leave"

// The flag changes two rules: a compound datagram must open with SR or RR, and a BYE ends it. A
// malformed packet stops the reading in either mode. In these cases the result is true exactly
// when at least one record was kept, so a good RR before a broken packet still counts.
TEST(RtcpParser, CompoundRulesDecideWhereReadingStops) {
    struct Case {
        const char* what;
        Bytes datagram;
        bool compound;
        bool result;
        std::vector<uint8_t> types;
    };
    // Each broken header fails in one way. 80C80010 claims 17 words, 68 bytes, where 8 are
    // present; 0x40 has version bits 01 instead of 10; 0xA0 is version 2 with the padding bit 0x20
    // set; 0xC7 is type 199; and 80C9 is two bytes of a four-byte header.
    const Case cases[] = {
        {"SR, SDES, BYE, RR: the BYE ends it", cat({kSr, kSdes, kBye, kRr}), true, true, {200, 202, 203}},
        {"the same, not compound, reads all", cat({kSr, kSdes, kBye, kRr}), false, true, {200, 202, 203, 201}},
        {"a compound must open with SR or RR", cat({kSdes, kRr}), true, false, {}},
        {"a length past the end keeps what came before", cat({kRr, hex("80C80010 11223344")}), true, true, {201}},
        {"a length past the end with nothing before", hex("80C80010 11223344"), true, false, {}},
        {"version 1 ends the reading", cat({kRr, hex("40C90001 00000000")}), true, true, {201}},
        {"the padding bit ends the reading", cat({kRr, hex("A0CA0001 00000000")}), true, true, {201}},
        {"a type below 200", hex("80C70001 00000000"), false, false, {}},
        {"a header cut short", cat({kRr, hex("80C9")}), true, true, {201}},
    };
    for (const Case& c : cases) {
        CRtcpParser parser(0);
        EXPECT_EQ(parser.ParseData(c.datagram, c.compound), c.result) << c.what;
        std::vector<uint8_t> types;
        for (const auto& record : parser.GetPackets())
            types.push_back(record.type);
        EXPECT_EQ(types, c.types) << c.what;
    }
}

// Thirty-three empty receiver reports of 8 bytes each: the one past the limit is dropped without
// turning the result to false, so a caller can't tell from the return value that records are
// missing.
TEST(RtcpParser, KeepsAtMostThirtyTwoRecords) {
    Bytes datagram;
    for (int i = 0; i < 33; ++i)
        datagram = cat({datagram, hex("80C90001 00000001")});
    CRtcpParser parser(0);
    EXPECT_TRUE(parser.ParseData(datagram, true));
    EXPECT_EQ(parser.GetPackets().size(), 32u);
}

// Reading has two stages: ParseData splits the datagram into records, and the fields are read only
// when a record is passed to its own parse. std::get throws if the variant holds another kind, so
// each access below also checks which type was filled in.
TEST(RtcpParser, FieldParsersReadEveryKind) {
    CRtcpParser parser(0);
    const Bytes datagram = cat({kSrOneBlock, kSdes, kBye});
    ASSERT_TRUE(parser.ParseData(datagram, false));
    auto records = parser.GetPackets();
    ASSERT_EQ(records.size(), 3u);
    for (auto& record : records)
        EXPECT_EQ(record.parse(record), 0);

    const auto& sr = std::get<RtcpSenderReport>(records[0].fields);
    EXPECT_EQ(sr.ssrc, 0x11223344u);
    EXPECT_EQ(sr.rtpTimestamp, 0x1000u);
    EXPECT_EQ(sr.octetCount, 0x800u);
    ASSERT_EQ(sr.blocks.size(), 1u);
    EXPECT_EQ(sr.blocks[0].ssrc, 0x55667788u);
    EXPECT_EQ(sr.blocks[0].fractionLost, 0x20);
    // The loss word 20 000102 splits into an 8-bit fraction, 0x20 or 32/256, and a 24-bit count,
    // 0x000102 or 258.
    EXPECT_EQ(sr.blocks[0].cumulativeLost, 0x000102u) << "24 bits, big-endian";
    EXPECT_EQ(sr.blocks[0].highestSequence, 0xFFFFu);
    EXPECT_EQ(sr.blocks[0].delaySinceLastSr, 0x33u);

    const auto& chunks = std::get<std::vector<RtcpSdesChunk>>(records[1].fields);
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].items.size(), 1u);
    EXPECT_EQ(chunks[0].items[0].type, kSdesCname);
    EXPECT_EQ(chunks[0].items[0].text, "ABC");

    const auto& bye = std::get<RtcpBye>(records[2].fields);
    EXPECT_EQ(bye.ssrcs, std::vector<uint32_t>{0x11223344u});
    EXPECT_EQ(bye.reason, "leave");
}

// ParseData checks the packet's length but not whether its count fits the body; that shows only
// when the record's fields are parsed.
TEST(RtcpParser, AReportCountBeyondTheBodyKeepsTheBlocksRead) {
    Bytes claimsTwo = kSrOneBlock;
    // The count goes from 1 to 2 while the length stays at 52 bytes, so the second block has no
    // bytes left. Parsing returns -1, but the first block stays in the fields.
    claimsTwo[0] = 0x82;
    CRtcpParser parser(0);
    ASSERT_TRUE(parser.ParseData(claimsTwo, true));
    auto& record = parser.GetPackets()[0];
    EXPECT_EQ(record.parse(record), -1);
    EXPECT_EQ(std::get<RtcpSenderReport>(record.fields).blocks.size(), 1u);

    // SDES chunks of two with an item that runs past the packet: the parser stops inside it.
    CRtcpParser sdes(0);
    // After the chunk's SSRC comes a CNAME item claiming 0xFF bytes with only two left. Unlike the
    // short sender report, this parses with 0: the chunk is kept and the torn item left out.
    ASSERT_TRUE(sdes.ParseData(hex("82CA0002 11223344 01FF4142"), false));
    auto& chunkRecord = sdes.GetPackets()[0];
    EXPECT_EQ(chunkRecord.parse(chunkRecord), 0);
    EXPECT_TRUE(std::get<std::vector<RtcpSdesChunk>>(chunkRecord.fields)[0].items.empty());
}

// The 52 bytes are a 32-byte receiver report (header, own SSRC, one 24-byte block) followed by a
// 20-byte SDES. The constructor's argument is the source that the block is about, not the sender
// of the report.
TEST(RtcpParser, TheReceiverReportIsFiftyTwoBytesAboutTheSource) {
    CRtcpParser parser(0xCAFEBABE);
    uint8_t out[1504] = {};
    ASSERT_EQ(parser.BuildReport(out), CRtcpParser::kReportSize);
    const uint32_t own = parser.ownSsrc();
    EXPECT_LE(own, 0x7FFFu);
    // With the own SSRC at most 0x7FFF, its upper two bytes are zero and the lower two hold all of
    // it.
    const Bytes ownBytes = {0, 0, static_cast<uint8_t>(own >> 8), static_cast<uint8_t>(own)};
    const Bytes expected = cat({hex("81C90007"), ownBytes, hex("CAFEBABE"), Bytes(20, 0),  // RR, one block
                                hex("81CA0004"), ownBytes, hex("0107"), Bytes{'P', 'r', 'i', 'v', 'a', 't', 'e'},
                                hex("00 0000")});  // SDES: CNAME, END, padding
    EXPECT_EQ(Bytes(out, out + CRtcpParser::kReportSize), expected);

    // Forty bytes would hold the 32-byte receiver report but not the SDES after it; the result is
    // 0, not the size of a partial report.
    uint8_t small[40] = {};
    EXPECT_EQ(parser.BuildReport(small), 0u) << "no room for the SDES";
}

}  // namespace
