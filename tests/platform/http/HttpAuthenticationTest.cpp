#include "platform/http/HttpAuthentication.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "platform/http/Url.h"

using namespace Quelto::Webtrel;

namespace {

std::string md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

DigestChallenge challengeOf(const std::string& header) {
    const std::vector<AuthChallenge> all = parseAuthChallenges(header);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? DigestChallenge{} : digestChallenge(all[0]).value_or(DigestChallenge{});
}

}  // namespace

TEST(HttpAuthentication, ReadsChallengesQuotedOrBare) {
    const auto challenges = parseAuthChallenges(
        "Digest realm=\"IP Camera(C1)\", qop=\"auth,auth-int\",nonce=abc123 , stale=FALSE,"
        " opaque=\"a\\\"b\", Basic realm=\"cam\", NTLM");
    ASSERT_EQ(challenges.size(), 3u);
    EXPECT_TRUE(challenges[0].is("digest"));
    EXPECT_EQ(challenges[0].param("REALM")->value, "IP Camera(C1)");
    EXPECT_EQ(challenges[0].param("nonce")->value, "abc123");
    EXPECT_EQ(challenges[0].param("stale")->value, "FALSE");
    EXPECT_EQ(challenges[0].param("opaque")->value, "a\"b");
    EXPECT_EQ(challenges[1].scheme, "Basic");
    EXPECT_EQ(challenges[1].param("realm")->value, "cam");
    EXPECT_TRUE(challenges[2].is("NTLM"));
    EXPECT_TRUE(challenges[2].params.empty());

    // Cameras that leave out the commas, and a value that the text ends inside.
    const auto loose = parseAuthChallenges("Digest realm=cam nonce=\"n1\" qop=auth opaque=\"cut");
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(loose[0].param("realm")->value, "cam");
    EXPECT_EQ(loose[0].param("nonce")->value, "n1");
    EXPECT_EQ(loose[0].param("qop")->value, "auth");
    EXPECT_TRUE(loose[0].param("opaque")->unterminated);
    EXPECT_EQ(loose[0].param("opaque")->value, "");

    const DigestChallenge digest = challengeOf("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int, auth\"");
    EXPECT_EQ(digest.qopOptions, (std::vector<std::string>{"auth-int", "auth"}));
    EXPECT_EQ(digest.chosenQop(), "auth");
    EXPECT_EQ(challengeOf("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"").chosenQop(), "");
    EXPECT_EQ(challengeOf("Digest realm=\"r\", nonce=\"n\"").chosenQop(), "");
    EXPECT_TRUE(challengeOf("Digest realm=\"r\", algorithm=md5").supported());
    EXPECT_FALSE(challengeOf("Digest realm=\"r\", algorithm=SHA-256").supported());
    EXPECT_FALSE(digestChallenge(parseAuthChallenges("Basic realm=\"r\"")[0]).has_value());
}

TEST(HttpAuthentication, AnswersDigestAsRfc2617Computes) {
    // The example of RFC 2617, 3.5.
    const DigestChallenge rfc = challengeOf(
        "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
        "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
    const DigestAnswer answer =
        answerDigest(rfc, "Mufasa", "Circle Of Life", "GET", "/dir/index.html", "00000001", "0a4f113b");
    EXPECT_EQ(answer.qop, "auth");
    EXPECT_EQ(answer.response, "6629fae49393a05397450978507c4ef1");

    // Without qop, the response covers HA1, nonce and HA2 only (RFC 2069).
    const DigestChallenge old = challengeOf("Digest realm=\"cam\", nonce=\"n0\"");
    const DigestAnswer plain = answerDigest(old, "admin", "12345", "GET", "/a?b=1", "00000001", "c");
    EXPECT_EQ(plain.qop, "");
    EXPECT_EQ(plain.nc, "");
    EXPECT_EQ(plain.cnonce, "");
    EXPECT_EQ(plain.response, md5(md5("admin:cam:12345") + ":n0:" + md5("GET:/a?b=1")));
}

TEST(HttpAuthentication, SpellsCredentialsAsRfc2617Does) {
    const DigestChallenge challenge = challengeOf("Digest realm=\"cam\", nonce=\"n0\", qop=\"auth\", opaque=\"o\"");
    const std::string line = digestCredentials(challenge, "ad\"min", "pw", "GET", "/x", 10);
    const std::string prefix = "Digest username=\"ad\\\"min\", realm=\"cam\", nonce=\"n0\", uri=\"/x\", response=\"";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    EXPECT_NE(line.find("\", qop=auth, nc=0000000a, cnonce=\""), std::string::npos);
    EXPECT_TRUE(line.ends_with(", opaque=\"o\"")) << line;

    EXPECT_EQ(basicCredentials("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(basicCredentials("admin", ""), "Basic YWRtaW46");

    const std::string a = makeClientNonce();
    EXPECT_EQ(a.size(), 28u);  // all 20 bytes, zero bytes included
    EXPECT_NE(a, makeClientNonce());
}

TEST(Url, SplitsOnlyTheAuthority) {
    const struct {
        const char* text;
        const char* host;
        int port;  // -1: refused
        const char* target;
        const char* user;
        const char* password;
    } cases[] = {
        {"http://10.0.0.5:8080/cgi-bin/x.cgi", "10.0.0.5", 8080, "/cgi-bin/x.cgi", "", ""},
        {"HTTP://10.0.0.5", "10.0.0.5", 80, "/", "", ""},
        {"http://10.0.0.5?x=1", "10.0.0.5", 80, "/?x=1", "", ""},
        {"rtsp://10.0.0.5/live/ch1:a@b;c&d", "10.0.0.5", 554, "/live/ch1:a@b;c&d", "", ""},
        {"rtsp://admin:p%40ss:w@rd@10.0.0.5:8554/0/admin:x/main", "10.0.0.5", 8554, "/0/admin:x/main", "admin",
         "p@ss:w@rd"},
        {"http://10.0.0.5:/x", "10.0.0.5", 80, "/x", "", ""},
        {"http://10.0.0.5:99999/x", "", -1, "", "", ""},
        {"http://10.0.0.5:8a/x", "", -1, "", "", ""},
        {"http:///x", "", -1, "", "", ""},
        {"10.0.0.5/x", "", -1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        const auto url = splitUrl(text, text.rfind("rtsp", 0) == 0 ? 554 : 80);
        ASSERT_EQ(url.has_value(), c.port >= 0);
        if (!url)
            continue;
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->target, c.target);
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->password, c.password);
    }
}
