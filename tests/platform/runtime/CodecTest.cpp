/*
 * Holds the hashes, Base64, triple DES and GB2312 conversion to fixed inputs with known outputs,
 * and checks that two random fills succeed and differ. The helpers carry keys, blocks and digests
 * between printed hex and bytes, so expected values can stand as text. A running hash is read in
 * two ways: hex leaves the computation open for more updates, while after final the tests begin
 * again with init or a new object.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/Base64.h"
#include "platform/runtime/Digest.h"
#include "platform/runtime/Gb2312.h"
#include "platform/runtime/Random.h"
#include "platform/runtime/TripleDes.h"

using namespace Quelto::Utils;

namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Takes two digits at a time, so "0123" gives 0x01 and 0x23; an odd digit at the end is dropped,
// and std::stoi throws if a pair does not begin with a number.
std::vector<uint8_t> fromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

template <size_t N>
std::string toHex(const std::array<uint8_t, N>& digest) {
    std::string out;
    // Two digits and the closing zero that snprintf writes.
    char digits[3];
    for (const uint8_t b : digest) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

}  // namespace

TEST(Md5, MatchesTheTestSuiteOfRfc1321) {
    struct Case {
        const char* message;
        const char* digest;
    };
    // Padding adds at least nine bytes, so the 62 letters and digits already run into a second
    // 64-byte block, and the 80 digits do so by themselves. Each message is hashed both in one
    // call and through update and final.
    for (const Case& c : {
             Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
             Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
             Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
             Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
             Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
             Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
             Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                  "57edf4a22be3c955ac49da2e2107b67a"},
         }) {
        EXPECT_EQ(CMd5::hexOf(c.message), c.digest);
        CMd5 md5;
        md5.update(c.message, std::strlen(c.message));
        EXPECT_EQ(toHex(md5.final()), c.digest);
    }
}

TEST(Md5, ReadingTheDigestDoesNotEndTheComputation) {
    CMd5 md5;
    md5.update("message ");
    EXPECT_EQ(md5.hex(), CMd5::hexOf("message "));
    md5.update("digest");
    EXPECT_EQ(md5.hex(), "f96b697d7cb7938d525a2f31aaf161d0");
    md5.init();
    EXPECT_EQ(md5.hex(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Sha1, MatchesTheExamplesOfFips180) {
    CSha1 sha1;
    sha1.update("abc");
    EXPECT_EQ(sha1.hex(), "a9993e364706816aba3e25717850c26c9cd0d89d");

    sha1.init();
    // 56 bytes leave no room in the first 64-byte block for the padding and the length, so a
    // second block is needed.
    sha1.update("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    EXPECT_EQ(toHex(sha1.final()), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

    sha1.init();
    // A million bytes in pieces of 1000, which is 15 blocks and 40 bytes over: most pieces start
    // inside a block, so the unfinished part has to carry over between updates.
    const std::string thousand(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        sha1.update(thousand);
    EXPECT_EQ(sha1.hex(), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Base64, MatchesTheTestVectorsOfRfc4648) {
    struct Case {
        const char* data;
        const char* text;
    };
    for (const Case& c : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                          Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}}) {
        EXPECT_EQ(base64Encode(std::string_view(c.data)), c.text);
        EXPECT_EQ(base64Decode(c.text), bytes(c.data)) << c.text;
    }
    // Bytes that are not text, with a zero in front that would cut the data short if it were
    // handled as a C string.
    const std::vector<uint8_t> binary = {0x00, 0xFF, 0xFE, 0x80, 0x7F};
    EXPECT_EQ(base64Decode(base64Encode(binary)), binary);
    EXPECT_EQ(base64Encode(std::string_view("admin:12345")), "YWRtaW46MTIzNDU=");
}

TEST(Base64, DecodesWhatDevicesSendAndRefusesTheRest) {
    EXPECT_EQ(base64Decode("Zm9v\r\nYmFy\n"), bytes("foobar"));
    EXPECT_EQ(base64Decode("Zm9vYg"), bytes("foob"));  // padding left out
    // In turn: a foreign character, a lone character that holds only six bits, the same after a
    // full group, data after the padding, one padding sign too many, and a space and a dash inside
    // the text.
    for (const char* bad : {"Zm9v!", "Z", "Zm9vY", "Zg==Zg==", "Zg===", "Zm 9v-"})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
}

TEST(TripleDes, EncryptsTwoKeyEcbWithoutPadding) {
    // With K1 = K2 the cipher is single DES: the textbook vector, twice, shows ECB.
    const auto sameKeys = fromHex("133457799BBCDFF1133457799BBCDFF1");
    const auto plain = fromHex("0123456789ABCDEF0123456789ABCDEF");
    std::vector<uint8_t> out(plain.size());
    ASSERT_TRUE(CTripleDes(sameKeys, CTripleDes::kEcbTwoKey).encrypt(out.data(), plain.data(), plain.size()));
    EXPECT_EQ(out, fromHex("85E813540F0AB40585E813540F0AB405"));

    // E(K1) D(K2) E(K1), worked through single DES: 56CC09E7CFDC4CEF, 7A19412C67F4CA60, 1A4D672DCA6CB335.
    const auto twoKeys = fromHex("0123456789ABCDEFFEDCBA9876543210");
    const CTripleDes des(twoKeys, CTripleDes::kEcbTwoKey);
    std::array<uint8_t, 8> block{};
    ASSERT_TRUE(des.encrypt(block.data(), plain.data(), 8));
    EXPECT_EQ(toHex(block), "1a4d672dca6cb335");

    // 12 bytes are one block and a half. The two objects below are built without complaint as
    // well; what they cannot do shows only when encrypt returns false.
    EXPECT_FALSE(des.encrypt(out.data(), plain.data(), 12));  // not whole blocks
    EXPECT_FALSE(CTripleDes(fromHex("0123456789ABCDEF"), 1).encrypt(out.data(), plain.data(), 8));
    EXPECT_FALSE(CTripleDes(twoKeys, 2).encrypt(out.data(), plain.data(), 8));
}

TEST(Gb2312, ConvertsBothWaysAndFailsNegative) {
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 Cam1";  // "中文 Cam1"
    const std::string gb = "\xD6\xD0\xCE\xC4 Cam1";
    char out[32] = {};
    // The result counts bytes without the closing zero: 2 + 2 + 5 = 9 here, and 3 + 3 + 5 = 11 on
    // the way back.
    EXPECT_EQ(utf8TGb2312(utf8, out), static_cast<int>(gb.size()));
    EXPECT_EQ(std::string(out), gb);
    EXPECT_EQ(Gb2312TUtf8(gb, out), static_cast<int>(utf8.size()));
    EXPECT_EQ(std::string(out), utf8);

    EXPECT_LT(utf8TGb2312("\xF0\x9F\x98\x80", out), 0);  // an emoji has no GB2312 form
    EXPECT_LT(utf8TGb2312("\xE4\xB8", out), 0);          // a cut character
    EXPECT_LT(Gb2312TUtf8("\xD6", out), 0);

    // Too small: the whole characters that fit, ended by a zero.
    char small[5];
    // The first character takes three of the five bytes; the second would need three more besides
    // the zero, so it is left out whole.
    EXPECT_LT(Gb2312TUtf8(gb, small), 0);
    EXPECT_EQ(std::string(small), "\xE4\xB8\xAD");
}

TEST(Random, FillsFromTheSystem) {
    std::array<uint8_t, 20> first{};
    std::array<uint8_t, 20> second{};
    ASSERT_TRUE(randomBytes(first));
    ASSERT_TRUE(randomBytes(second));
    // Two honest fills of 20 bytes agree with a chance of 1 in 2^160, whereas a source that left
    // the arrays at zero would fail here.
    EXPECT_NE(first, second);
}
