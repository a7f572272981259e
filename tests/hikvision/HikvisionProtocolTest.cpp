// The protocol's records byte by byte, the private frame around re-wrapped data, the search reply reader, the
// move table of the PTZ and the HMAC of the challenge login.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "hikvision/HikvisionProtocol.h"

namespace {

using namespace RPC::HIKVISION;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string hexOf(std::span<const uint8_t> bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

uint32_t be32At(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(HikvisionProtocol, HmacMd5GivesTheDigestsOfRfc2202) {
    struct Case {
        Bytes key, message;
        const char* digest;
    };
    const Case cases[] = {
        {Bytes(16, 0x0b), bytesOf("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
        {bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
        {Bytes(16, 0xaa), Bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "697eaf0aca3a3aea3a75164746ffaa79"},
        {Bytes(16, 0x0c), bytesOf("Test With Truncation"), "56461ef2342edc00f9bab995690efd4c"},
        {Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(hmacMd5(c.message, c.key)), c.digest);
}

TEST(HikvisionProtocol, HeadersCarryLengthMagicCommandClientAndUser) {
    const Bytes stream = streamRequest(0x7F000001, 0x00C0FFEE, 3, 1);
    ASSERT_EQ(stream.size(), 40u);
    EXPECT_EQ(hexOf(stream),
              "00000028"
              "5a00000000000000"
              "00030000"
              "7f000001"
              "00c0ffee"
              "0000000000000000"
              "00000003"
              "00000001");

    const Bytes login = loginRequest(kLogin, 0xC0A80105, bytesOf(std::string(40, 'u')), bytesOf(std::string(20, 'p')));
    ASSERT_EQ(login.size(), 84u);
    EXPECT_EQ(hexOf(std::span(login).first(36)),
              "00000054"
              "5a00000000000000"
              "00010000"
              "04012e05"
              "00000000"
              "c0a80105"
              "0000000000000000");
    EXPECT_EQ(Bytes(login.begin() + 36, login.begin() + 68), Bytes(32, 'u'));
    EXPECT_EQ(Bytes(login.begin() + 68, login.end()), Bytes(16, 'p'));

    const Bytes shortFields = loginRequest(kLoginEncrypted, 0, bytesOf("ab"), {});
    EXPECT_EQ(be32At(shortFields, 12), kLoginEncrypted);
    EXPECT_EQ(Bytes(shortFields.begin() + 38, shortFields.end()), Bytes(46, 0));

    EXPECT_EQ(be32At(requestHeader(kLogout, 0, 0, 5), 0), 32u);
    EXPECT_EQ(playbackRequest(1, 2, std::string(40, 'f')).size(), 64u);
    EXPECT_EQ(hexOf(playbackStart(1, 2)).substr(64), "00000000");
    const Bytes ptz = ptzRequest(1, 2, 1, ~28, 0);
    EXPECT_EQ(static_cast<int32_t>(be32At(ptz, 36)), -29);

    const Bytes search = searchRequest(1, 2, 4, {2014, 5, 1, 0, 0, 0}, {2014, 5, 1, 23, 59, 59});
    ASSERT_EQ(search.size(), 112u);
    EXPECT_EQ(be32At(search, 0), 112u);
    EXPECT_EQ(be32At(search, 32), 4u);
    EXPECT_EQ(be32At(search, 36), 255u);
    EXPECT_EQ(Bytes(search.begin() + 40, search.begin() + 64), Bytes(24, 0));
    EXPECT_EQ(be32At(search, 64), 2014u);
    EXPECT_EQ(be32At(search, 88 + 12), 23u);
}

TEST(HikvisionProtocol, LoginRecordAndSdkVersionAreReadFromTheReply) {
    Bytes reply(108, 0);
    reply[11] = 1;
    const uint32_t sdk = 0x04010000 | (5u << 10) | (12u << 6) | 28u;  // 2005-12-28, V4.1
    for (int i = 0; i < 4; ++i) {
        reply[12 + i] = static_cast<uint8_t>(sdk >> (24 - 8 * i));
        reply[16 + i] = static_cast<uint8_t>(0x01020304u >> (24 - 8 * i));
    }
    const std::string name = "DS-9016HFI";  // longer than its field
    std::copy(name.begin(), name.begin() + 8, reply.begin() + 20);
    reply[68] = 195;
    reply[69] = 16;
    reply[70] = 33;
    reply[74] = 2;
    const LoginRecord r = parseLoginRecord(reply);
    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.userId, 0x01020304u);
    EXPECT_EQ(r.deviceName, "DS-9016H");
    EXPECT_EQ(r.deviceType, 195);
    EXPECT_EQ(r.channelCount, 16);
    EXPECT_EQ(r.startChannel, 33);
    EXPECT_EQ(r.protocol, 2);
    const SdkVersion v = decodeSdkVersion(r.sdkVersion);
    EXPECT_EQ(std::tie(v.year, v.month, v.day, v.major, v.minor), std::make_tuple(2005, 12, 28, 4, 1));
    EXPECT_TRUE(v.notLaterThan(2005, 12, 28));
    EXPECT_FALSE(decodeSdkVersion(sdk + 1).notLaterThan(2005, 12, 28));
    // A short reply reads as zero-filled.
    EXPECT_EQ(parseLoginRecord(Bytes(10, 0xFF)).status, 0xFFFF0000u);
}

TEST(HikvisionProtocol, ChallengeKeyEndsAtItsFirstZeroByte) {
    const auto reply = [](std::string_view text) {
        std::string r(16, '\0');
        r += text;
        r += std::string("\0junk", 5);
        return Bytes(r.begin(), r.end());
    };
    EXPECT_EQ(challengeKey(reply("c2VjcmV0")), bytesOf("secret"));
    EXPECT_EQ(challengeKey(reply("YWJjAGRlZg==")), bytesOf("abc"));  // "abc\0def"
    EXPECT_TRUE(challengeKey(reply("not base64!")).empty());
    EXPECT_TRUE(challengeKey(Bytes(16, 0)).empty());
}

TEST(HikvisionProtocol, RewrapHeadMarksEveryFiftiethFrameAndCarriesTheLengths) {
    for (uint32_t counter : {0u, 1u, 49u, 50u, 51u, 100u}) {
        const RewrapHead h = rewrapHead(3, counter, 0, 10);
        const bool key = counter % 50 == 0;
        EXPECT_EQ(h.key, key) << counter;
        EXPECT_EQ(h.head[4], key ? 0xFD : 0xFC) << counter;
        EXPECT_EQ(h.head[8] | h.head[9] << 8, static_cast<int>(counter));
    }
    const uint32_t when = 0x12345678;
    const RewrapHead h = rewrapHead(7, 2, when, 1000);
    EXPECT_EQ(std::string(h.head.begin(), h.head.begin() + 4), "QLAV");
    EXPECT_EQ(h.head[6], 7);
    EXPECT_EQ(h.head[12] | h.head[13] << 8 | h.head[14] << 16 | h.head[15] << 24, 1080);
    EXPECT_EQ(h.head[16] | h.head[17] << 8 | h.head[18] << 16 | uint32_t{h.head[19]} << 24, when);
    EXPECT_EQ(h.head[22], 8);
    EXPECT_EQ(h.head[23], static_cast<uint8_t>(std::accumulate(h.head.begin(), h.head.begin() + 23, 0)));
    EXPECT_EQ(hexOf(std::span(h.head).subspan(24)), "9200010028000000");
    EXPECT_EQ(hexOf(h.trailer), "716c617638040000");  // "qlav", 1080
}

TEST(HikvisionProtocol, ContinuousMovesChooseCommandAndSpeed) {
    struct Case {
        float pan, tilt, zoom;
        int command, speed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 0, 0, 24, 4},  {-0.3f, 0, 0, 23, 2},     {0, 0.25f, 0, 21, 2},
        {0, -1, 0, 22, 8},    {0.5f, 0.75f, 0, 26, 6},  {0.5f, -0.75f, 0, 28, 6},
        {-1, 0.1f, 0, 25, 8}, {-0.2f, -0.4f, 0, 27, 3}, {0, 0, 0.5f, 11, 0},
        {0, 0, -0.5f, 12, 0}, {0, 0, 0, 0, 0},          {0.5f, 0, 1, 24, 4},
        {nan, 0, 0, 0, 0},    {nan, nan, nan, 0, 0},    {1e30f, 0, 0, 24, 8000000},
    };
    for (const Case& c : cases) {
        const PtzMove m = continuousMove(c.pan, c.tilt, c.zoom);
        EXPECT_EQ(m.command, c.command) << c.pan << " " << c.tilt << " " << c.zoom;
        EXPECT_EQ(m.speed, c.speed) << c.pan << " " << c.tilt << " " << c.zoom;
    }
}

// A search reply: the reply head, two words, then groups of files, the last group empty.
Bytes searchReply(const std::vector<std::vector<std::string>>& groups, bool emptyGroupAfter = true) {
    Bytes reply(24, 0);
    const auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            reply.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
    };
    uint32_t time = 1000;
    for (const auto& group : groups) {
        word(0);
        word(0);
        word(static_cast<uint32_t>(group.size()));
        for (const std::string& name : group) {
            Bytes field(32, 0);
            std::copy_n(name.begin(), std::min<size_t>(name.size(), 32), field.begin());
            reply.insert(reply.end(), field.begin(), field.end());
            word(time);
            word(time + 60);
            word(4096);
            time += 60;
        }
    }
    if (emptyGroupAfter) {
        word(0);
        word(0);
        word(0);
    }
    return reply;
}

TEST(HikvisionProtocol, SearchReplyGivesItsFilesUpToTheMaximum) {
    const Bytes five = searchReply({{"a", "b"}, {"c", "d"}, {"e"}});
    const auto all = parseSearchReply(five, 10);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].name, "a");
    EXPECT_EQ(all[4].name, "e");
    EXPECT_EQ(all[1].start, 1060u);
    EXPECT_EQ(all[1].end, 1120u);
    EXPECT_EQ(all[1].size, 4096u);
    ASSERT_EQ(parseSearchReply(five, 3).size(), 3u);
    EXPECT_EQ(parseSearchReply(five, 3)[2].name, "c");
    EXPECT_TRUE(parseSearchReply(five, 0).empty());

    // One file without the empty group after it is an 80-byte reply, which holds none.
    EXPECT_EQ(searchReply({{"a"}}, false).size(), 80u);
    EXPECT_TRUE(parseSearchReply(searchReply({{"a"}}, false), 10).empty());
    EXPECT_EQ(parseSearchReply(searchReply({{"a"}}), 10).size(), 1u);
    // A name fills at most 31 characters.
    EXPECT_EQ(parseSearchReply(searchReply({{std::string(40, 'n')}}), 1)[0].name, std::string(31, 'n'));
    // A group that claims more files than the reply holds gives those that are there.
    Bytes lying = searchReply({{"a", "b"}});
    lying[24 + 11] = 0xFF;
    lying[24 + 10] = 0xFF;
    EXPECT_EQ(parseSearchReply(lying, 100000).size(), 2u);
}

TEST(HikvisionProtocol, SearchTimesAreReadAsSixNumbers) {
    EXPECT_EQ(parseSearchTime("2014-05-01T00:00:00"), (TimeFields{2014, 5, 1, 0, 0, 0}));
    EXPECT_EQ(parseSearchTime("2014-5-1T8:05:09"), (TimeFields{2014, 5, 1, 8, 5, 9}));
    EXPECT_EQ(parseSearchTime("2014-05-01"), (TimeFields{2014, 5, 1, 0, 0, 0}));
    EXPECT_EQ(parseSearchTime("junk"), (TimeFields{}));
    EXPECT_FALSE(parseSearchTime(""));
}

}  // namespace
