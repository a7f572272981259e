#include "soap/SOAPMessage.h"
#include "soap/SecurityPrimitives.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Quelto::SOAPFramework;

namespace {

constexpr const char* kWsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kWsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const NamespaceTable kTable{{"tds", "http://www.onvif.org/ver10/device/wsdl"}, {"wsse", kWsse}, {"wsu", kWsu}};

std::string hex(const Sha1Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Nonce bytes 0, 1, ..., 19 and the clock at 2014-05-21T08:00:00Z.
struct FixedEntropy : ::testing::Test {
    void SetUp() override {
        setEntropySources(
            [](std::span<std::uint8_t> out) {
                for (std::size_t i = 0; i < out.size(); ++i)
                    out[i] = static_cast<std::uint8_t>(i);
            },
            [] { return std::int64_t{1400659200}; });
    }
    void TearDown() override { setEntropySources(nullptr, nullptr); }

    static std::string serialized(CSOAPMessage& message) {
        std::string text;
        message.serialize(text);
        return text;
    }
};

}  // namespace

TEST(SecurityPrimitives, DigestAndEncodingFollowTheirStandards) {
    EXPECT_EQ(hex(sha1(bytes(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(sha1(bytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(sha1(bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(hex(sha1(bytes(std::string(1000000, 'a')))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

    const struct {
        const char* in;
        const char* out;
    } rfc4648[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto& c : rfc4648)
        EXPECT_EQ(base64Encode(bytes(c.in)), c.out);

    // The password digest of the UsernameToken profile, on a published example.
    const std::uint8_t nonce[] = {0x2c, 0xaa, 0x88, 0xe8, 0x6f, 0xc0, 0x8a, 0x42,
                                  0x82, 0x42, 0xb3, 0x74, 0xce, 0xa6, 0x45, 0x96};
    EXPECT_EQ(base64Encode(nonce), "LKqI6G/AikKCQrN0zqZFlg==");
    std::string input(reinterpret_cast<const char*>(nonce), sizeof nonce);
    input += "2010-09-16T07:50:45Z";
    input += "userpassword";
    EXPECT_EQ(base64Encode(sha1(bytes(input))), "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
}

TEST_F(FixedEntropy, WritesTheUsernameToken) {
    CSOAPMessage request(true, 2, 0);
    ASSERT_EQ(request.setNamespaces(kTable), 0);
    ASSERT_TRUE(request.addSecurityHeader("admin", "secret", true, 0, nullptr, 0));
    ASSERT_TRUE(request.selectPart(kPartBody));
    ASSERT_EQ(request.setText("/tds:GetSystemDateAndTime", nullptr), 0);
    EXPECT_EQ(serialized(request),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>"
              "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
              "xmlns:sc=\"http://www.w3.org/2003/05/soap-encoding\" "
              "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
              "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
              "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
              "<s:Header><wsse:Security><wsu:Timestamp><wsu:Created>2014-05-21T08:00:00Z</wsu:Created>"
              "<wsu:Expires>2014-05-21T08:00:00Z</wsu:Expires></wsu:Timestamp><wsse:UsernameToken>"
              "<wsse:Username>admin</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
              "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">2TOWPYr16l+WOW9Ak8fsCZGZdO8="
              "</wsse:Password><wsse:Nonce>AAECAwQFBgcICQoLDA0ODxAREhM=</wsse:Nonce>"
              "<wsu:Created>2014-05-21T08:00:00Z</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>"
              "<s:Body><tds:GetSystemDateAndTime/></s:Body></s:Envelope>");
}

TEST_F(FixedEntropy, AppliesTheDevicesClockOffset) {
    CSOAPMessage request(true, 2, 0);
    ASSERT_EQ(request.setNamespaces(kTable), 0);
    ASSERT_TRUE(request.addSecurityHeader("admin", "secret", true, -3600, "T1", 0));
    ASSERT_TRUE(request.selectPart(kPartHeader));
    EXPECT_STREQ(request.getString("/wsse:Security/wsu:Timestamp/wsu:Created"), "2014-05-21T07:00:00Z");
    EXPECT_STREQ(request.getString("/wsse:Security/wsu:Timestamp/@wsu:Id"), "T1");
    EXPECT_STREQ(request.getString("/wsse:Security/wsse:UsernameToken/@wsu:Id"), "T1");
    EXPECT_STREQ(request.getString("/wsse:Security/wsse:UsernameToken/wsu:Created"), "2014-05-21T07:00:00Z");
    EXPECT_STREQ(request.getString("/wsse:Security/wsse:UsernameToken/wsse:Password"), "oPWOZAilBwO3fANLrjBPjn47Q28=");
}

TEST_F(FixedEntropy, PasswordForms) {
    CSOAPMessage plain(true, 2, 0);
    ASSERT_EQ(plain.setNamespaces(kTable), 0);
    ASSERT_TRUE(plain.addSecurityHeader("admin", "secret", false, 0, nullptr, 1));
    ASSERT_TRUE(plain.selectPart(kPartHeader));
    EXPECT_EQ(plain.getCount("/wsse:Security/wsu:Timestamp"), kNoMatch);
    EXPECT_STREQ(plain.getString("/wsse:Security/wsse:UsernameToken/wsse:Password"), "secret");
    EXPECT_STREQ(plain.getString("./@Type"),
                 "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText");
    EXPECT_STREQ(plain.getString("/wsse:Security/wsse:UsernameToken/wsse:Nonce"), "AAECAwQFBgcICQoLDA0ODxAREhM=");

    CSOAPMessage unknown(true, 2, 0);
    ASSERT_EQ(unknown.setNamespaces(kTable), 0);
    EXPECT_FALSE(unknown.addSecurityHeader("admin", "secret", false, 0, nullptr, 2));
    ASSERT_TRUE(unknown.selectPart(kPartHeader));
    EXPECT_STREQ(unknown.getChildName("/wsse:Security/wsse:UsernameToken", 1), "wsse:Username");
    EXPECT_EQ(unknown.getChildName("/wsse:Security/wsse:UsernameToken", 2), nullptr);

    CSOAPMessage noPassword(true, 2, 0);
    ASSERT_EQ(noPassword.setNamespaces(kTable), 0);
    ASSERT_TRUE(noPassword.addSecurityHeader("admin", nullptr, false, 0, nullptr, 0));
    ASSERT_TRUE(noPassword.selectPart(kPartHeader));
    EXPECT_STREQ(noPassword.getString("/wsse:Security/wsse:UsernameToken/wsse:Password"), "");
}

TEST_F(FixedEntropy, NeedsAHeaderAndRenewsInPlace) {
    CSOAPMessage headless(false, 2, 0);
    ASSERT_EQ(headless.setNamespaces(kTable), 0);
    const std::string before = serialized(headless);
    EXPECT_FALSE(headless.addSecurityHeader("admin", "secret", true, 0, nullptr, 0));
    EXPECT_EQ(headless.getLastResult(), kNoHeader);
    EXPECT_EQ(serialized(headless), before);

    CSOAPMessage twice(true, 2, 0);
    ASSERT_EQ(twice.setNamespaces(kTable), 0);
    ASSERT_TRUE(twice.addSecurityHeader("admin", "secret", true, 0, nullptr, 0));
    ASSERT_TRUE(twice.addSecurityHeader("other", "secret", true, 0, nullptr, 0));
    ASSERT_TRUE(twice.selectPart(kPartHeader));
    EXPECT_EQ(twice.getCount("/wsse:Security"), 1);
    EXPECT_EQ(twice.getCount("/wsse:Security/wsse:UsernameToken"), 1);
    EXPECT_EQ(twice.getCount("/wsse:Security/wsu:Timestamp"), 1);
    EXPECT_STREQ(twice.getString("/wsse:Security/wsse:UsernameToken/wsse:Username"), "other");
}

// The nonce is random bytes, not a generator seeded from the clock: requests built at the same moment, on
// several threads, all differ.
TEST(SOAPSecurity, NoncesAreUnpredictable) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::vector<std::string>> nonces(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&nonces, t] {
            for (int i = 0; i < kEach; ++i) {
                CSOAPMessage request(true, 2, 0);
                request.setNamespaces(kTable);
                request.addSecurityHeader("admin", "secret", false, 0, nullptr, 0);
                request.selectPart(kPartHeader);
                nonces[t].push_back(request.getString("/wsse:Security/wsse:UsernameToken/wsse:Nonce"));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> distinct;
    for (const auto& list : nonces) {
        for (const std::string& nonce : list) {
            EXPECT_EQ(nonce.size(), 28u);
            distinct.insert(nonce);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
}
